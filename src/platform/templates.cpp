// Template and skeleton files: parsing with checks that name the file and the place, and instantiation.
#include "platform/templates.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/log.h"

namespace kw {

namespace fs = std::filesystem;
using nlohmann::json;

struct template_library::node {
    std::string name;
    bool active = true;
    Vector3 position{}, scale{1, 1, 1}, rotation{};
    bool has_sprite = false, has_image = false;
    const sprite* image = nullptr;
    Color color = WHITE;
    int order = 0;
    const skeleton_data* skeleton = nullptr;
    std::string skeleton_anim;
    bool skeleton_loop = true;
    std::vector<node> children;
};

namespace {

bool vec3(const json& j, const char* key, Vector3& out, const std::string& where, std::string& err, float z_default) {
    if (!j.contains(key)) return true;
    const json& a = j[key];
    if (a.is_number()) {  // a single number is a rotation about z
        out = {0, 0, a.get<float>()};
        return true;
    }
    if (!a.is_array() || a.size() < 2 || a.size() > 3) {
        err = where + ": \"" + key + "\" must be 2 or 3 numbers";
        return false;
    }
    for (auto& e : a)
        if (!e.is_number()) {
            err = where + ": \"" + key + "\" must be numbers";
            return false;
        }
    out = {a[0].get<float>(), a[1].get<float>(), a.size() == 3 ? a[2].get<float>() : z_default};
    return true;
}

bool color(const json& j, Color& out, const std::string& where, std::string& err) {
    if (!j.contains("color")) return true;
    const json& a = j["color"];
    if (!a.is_array() || a.size() < 3 || a.size() > 4) {
        err = where + ": \"color\" must be 3 or 4 numbers";
        return false;
    }
    for (auto& e : a)
        if (!e.is_number()) {
            err = where + ": \"color\" must be numbers";
            return false;
        }
    out = {a[0].get<float>(), a[1].get<float>(), a[2].get<float>(), a.size() == 4 ? a[3].get<float>() : 1.f};
    return true;
}

std::unique_ptr<skeleton_data> parse_skeleton(const json& j, const std::string& name, const std::string& where,
                                              std::string& err) {
    auto d = std::make_unique<skeleton_data>();
    d->name = name;
    if (!j.is_object()) {
        err = where + ": a skeleton must be an object";
        return nullptr;
    }
    if (j.contains("bones")) {
        for (auto& b : j["bones"]) {
            skeleton_bone bone;
            if (!b.contains("name") || !b["name"].is_string()) {
                err = where + ": a bone needs a \"name\"";
                return nullptr;
            }
            bone.name = b["name"].get<std::string>();
            if (b.contains("parent") && !b["parent"].is_null()) {
                int p = d->find_bone(b["parent"].get<std::string>());
                if (p < 0) {
                    err = where + ": bone \"" + bone.name + "\" has an unknown parent (parents come first)";
                    return nullptr;
                }
                bone.parent = p;
            }
            bone.position = {b.value("x", 0.f), b.value("y", 0.f)};
            bone.rotation = b.value("rotation", 0.f);
            bone.scale = {b.value("scale_x", 1.f), b.value("scale_y", 1.f)};
            d->bones.push_back(bone);
        }
    }
    if (j.contains("animations")) {
        if (!j["animations"].is_object()) {
            err = where + ": \"animations\" must be an object of named animations";
            return nullptr;
        }
        for (auto& [an, a] : j["animations"].items()) {
            skeleton_animation anim;
            anim.name = an;
            anim.duration = a.is_object() ? a.value("duration", 1.f) : 1.f;
            if (!(anim.duration > 0)) {
                err = where + ": animation \"" + an + "\" needs a positive \"duration\"";
                return nullptr;
            }
            d->animations.push_back(anim);
        }
    }
    return d;
}

bool read_json_file(const fs::path& p, json& out, std::string& err) {
    std::ifstream in(p);
    if (!in) {
        err = p.string() + ": cannot be opened";
        return false;
    }
    try {
        out = json::parse(in);
    } catch (const json::exception& e) {
        err = p.string() + ": " + e.what();
        return false;
    }
    return true;
}

std::vector<fs::path> json_files(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return out;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".json") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

bool template_library::parse_node(const json& j, node& out, const std::string& where, std::string& err) const {
    if (!j.is_object()) {
        err = where + ": an object must be a JSON object";
        return false;
    }
    out.name = j.value("name", std::string());
    out.active = j.value("active", true);
    std::string here = where + " \"" + out.name + "\"";
    if (!vec3(j, "position", out.position, here, err, 0) || !vec3(j, "scale", out.scale, here, err, 1) ||
        !vec3(j, "rotation", out.rotation, here, err, 0))
        return false;
    for (const char* kind : {"sprite", "image"}) {
        if (!j.contains(kind)) continue;
        const json& s = j[kind];
        if (!s.is_object()) {
            err = here + ": \"" + kind + "\" must be an object";
            return false;
        }
        const sprite* img = nullptr;
        if (s.contains("resource")) {
            std::string r = s["resource"].get<std::string>();
            img = sprites_->resource(r);
            if (!img) {
                err = here + ": unknown sprite resource \"" + r + "\"";
                return false;
            }
        } else if (s.contains("sheet")) {
            std::string sh = s["sheet"].get<std::string>(), nm = s.value("name", std::string());
            img = sprites_->in_sheet(sh, nm);
            if (!img && !nm.empty()) {
                err = here + ": no sprite \"" + nm + "\" in sheet \"" + sh + "\"";
                return false;
            }
        }
        Color c = WHITE;
        if (!color(s, c, here, err)) return false;
        if (std::string(kind) == "sprite") {
            out.has_sprite = true;
            out.order = s.value("order", 0);
        } else {
            out.has_image = true;
        }
        out.image = img;
        out.color = c;
    }
    if (j.contains("skeleton")) {
        const json& s = j["skeleton"];
        std::string sn = s.is_string() ? s.get<std::string>() : s.value("data", std::string());
        out.skeleton = skeleton(sn);
        if (!out.skeleton) {
            err = here + ": unknown skeleton \"" + sn + "\"";
            return false;
        }
        if (s.is_object()) {
            out.skeleton_anim = s.value("animation", std::string());
            out.skeleton_loop = s.value("loop", true);
        }
    }
    if (j.contains("children")) {
        if (!j["children"].is_array()) {
            err = here + ": \"children\" must be a list";
            return false;
        }
        for (auto& c : j["children"]) {
            node n;
            if (!parse_node(c, n, where, err)) return false;
            out.children.push_back(std::move(n));
        }
    }
    return true;
}

bool template_library::load(const std::string& templates_dir, const std::string& skeletons_dir,
                            const sprite_library& sprites, std::string& err) {
    sprites_ = &sprites;
    skeletons_.clear();
    templates_.clear();
    for (auto& p : json_files(skeletons_dir)) {
        json j;
        if (!read_json_file(p, j, err)) return false;
        auto d = parse_skeleton(j, p.stem().string(), p.string(), err);
        if (!d) return false;
        skeletons_.push_back(std::move(d));
    }
    for (auto& p : json_files(templates_dir)) {
        json j;
        if (!read_json_file(p, j, err)) return false;
        auto n = std::make_shared<node>();
        if (!parse_node(j, *n, p.string(), err)) return false;
        if (n->name.empty()) n->name = p.stem().string();
        templates_.emplace_back(p.stem().string(), std::move(n));
    }
    return true;
}

bool template_library::add(std::string_view name, const std::string& json_text, std::string& err) {
    json j;
    try {
        j = json::parse(json_text);
    } catch (const json::exception& e) {
        err = std::string(name) + ": " + e.what();
        return false;
    }
    auto n = std::make_shared<node>();
    if (!parse_node(j, *n, std::string(name), err)) return false;
    if (n->name.empty()) n->name = std::string(name);
    for (auto& t : templates_)
        if (t.first == name) {
            t.second = std::move(n);
            return true;
        }
    templates_.emplace_back(std::string(name), std::move(n));
    return true;
}

bool template_library::has(std::string_view name) const {
    for (auto& t : templates_)
        if (t.first == name) return true;
    return false;
}

const skeleton_data* template_library::skeleton(std::string_view name) const {
    for (auto& s : skeletons_)
        if (s->name == name) return s.get();
    return nullptr;
}

std::vector<std::string> template_library::template_names() const {
    std::vector<std::string> out;
    for (auto& t : templates_) out.push_back(t.first);
    return out;
}

std::vector<const skeleton_data*> template_library::skeletons() const {
    std::vector<const skeleton_data*> out;
    for (auto& s : skeletons_) out.push_back(s.get());
    return out;
}

obj_ref template_library::build(world& w, const node& n, obj_ref parent) const {
    obj_ref o = w.create(n.name, parent);
    game_object& g = *o.get();
    g.active = n.active;
    g.local_position = n.position;
    g.local_scale = n.scale;
    g.local_rotation = n.rotation;
    if (n.has_sprite) {
        g.renderer.enabled = true;
        g.renderer.image = n.image;
        g.renderer.color = n.color;
        g.renderer.sorting_order = n.order;
    }
    if (n.has_image) {
        g.image.enabled = true;
        g.image.image = n.image;
        g.image.color = n.color;
    }
    if (n.skeleton) {
        g.skeleton = std::make_unique<skeleton_player>(n.skeleton);
        if (!n.skeleton_anim.empty()) g.skeleton->set_animation(0, n.skeleton_anim, n.skeleton_loop);
    }
    for (auto& c : n.children) build(w, c, o);
    return o;
}

obj_ref template_library::instantiate(world& w, std::string_view name, obj_ref parent, dev_log* log) const {
    for (auto& t : templates_)
        if (t.first == name) return build(w, *t.second, parent);
    if (log) log->write("unknown template: " + std::string(name));
    return {};
}

}  // namespace kw
