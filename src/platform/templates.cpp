// Template and skeleton files: parsing with checks that name the file and the place, and instantiation.
#include "platform/templates.h"

#include <algorithm>
#include <filesystem>

#include "platform/asset_audit.h"
#include "platform/file_read.h"
#include "platform/load_time.h"
#include "platform/log.h"

namespace kw {

namespace fs = std::filesystem;
using nlohmann::json;

// Parses JSON files into trees of nodes and copies such a tree into game objects whenever a
// template is instantiated. The skeleton folder is read before the template folder, because a
// node's skeleton name is resolved at parse time among the skeletons already held, and its sprite
// names through the library pointer that load keeps. Nodes therefore carry plain pointers to
// sprites and skeletons, and both must outlive the templates. The parsing steps report failure by
// returning false with a message in err, which callers hand straight up. Building does no checks
// of its own and relies on the parsing having made them.
struct template_library::node {
    std::string name;
    bool active = true;
    Vector3 position{}, scale{1, 1, 1}, rotation{};
    // One image and one color below serve both the sprite renderer and the image.
    bool has_sprite = false, has_image = false;
    // Not owned. It stays null for a block that names neither a resource nor a sheet.
    const sprite* image = nullptr;
    Color color = WHITE;
    int order = 0;
    // Borrowed from skeletons_. That vector holds unique_ptrs, so the address stays the same while
    // more skeletons are added.
    const skeleton_data* skeleton = nullptr;
    std::string skeleton_anim;
    bool skeleton_loop = true;
    bool has_label = false;  // text label ("label": {text, color, font_size, align, rect})
    text_label label;
    std::vector<node> children;
};

// Reading the templates: once, at start-up.
KW_LOAD_TIME_BEGIN

namespace {

// Typed reads of optional keys: a missing key keeps the default, a key of the wrong type is an
// error that names the key (the JSON library would throw instead).
bool opt_string(const json& j, const char* key, std::string& out, const std::string& here, std::string& err) {
    if (!j.contains(key)) return true;
    if (!j[key].is_string()) {
        err = here + ": \"" + key + "\" must be a string";
        return false;
    }
    out = j[key].get<std::string>();
    return true;
}

bool opt_bool(const json& j, const char* key, bool& out, const std::string& here, std::string& err) {
    if (!j.contains(key)) return true;
    // The numbers 0 and 1 are refused too; only JSON true and false pass.
    if (!j[key].is_boolean()) {
        err = here + ": \"" + key + "\" must be true or false";
        return false;
    }
    out = j[key].get<bool>();
    return true;
}

bool opt_int(const json& j, const char* key, int& out, const std::string& here, std::string& err) {
    if (!j.contains(key)) return true;
    // The JSON library stores 2.0 as a floating-point value, so it is refused here; the number has
    // to be written as 2.
    if (!j[key].is_number_integer()) {
        err = here + ": \"" + key + "\" must be a whole number";
        return false;
    }
    out = j[key].get<int>();
    return true;
}

// Two or three numbers; a rotation may also be one number, the angle about z in degrees.
bool vec3(const json& j, const char* key, Vector3& out, const std::string& where, std::string& err, float z_default,
          bool single_is_z) {
    if (!j.contains(key)) return true;
    const json& a = j[key];
    // With single_is_z, "rotation": 90 becomes {0, 0, 90}. Position and scale pass false, so a
    // lone number is an error for them.
    if (single_is_z && a.is_number()) {
        out = {0, 0, a.get<float>()};
        return true;
    }
    if (!a.is_array() || a.size() < 2 || a.size() > 3) {
        err = where + ": \"" + key + "\" must be 2 or 3 numbers";
        return false;
    }
    // Checked element by element before reading, because get<float> on a string would throw and
    // the message would lose the key.
    for (auto& e : a)
        if (!e.is_number()) {
            err = where + ": \"" + key + "\" must be numbers";
            return false;
        }
    // The default for z depends on the field: callers pass 0 for position and rotation and 1 for
    // scale, so a scale of [2, 3] gives {2, 3, 1} and leaves the depth unscaled.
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
    // The components are taken as they stand, without scaling; a missing fourth one becomes 1, so
    // [1, 0, 0] gives {1, 0, 0, 1}.
    out = {a[0].get<float>(), a[1].get<float>(), a[2].get<float>(), a.size() == 4 ? a[3].get<float>() : 1.f};
    return true;
}

// The skeleton format and its checks live with the player (skeleton.cpp, docs/skeleton.md).
std::unique_ptr<skeleton_data> parse_skeleton(const json& j, const std::string& name, const std::string& where,
                                              const sprite_library& sprites, std::string& err) {
    return parse_skeleton_json(j, name, where, &sprites, err);
}

// ---- text labels (the text layout's block) ----
bool parse_label(const json& s, text_label& out, const std::string& at, std::string& err) {
    // The order must match the text_align enumeration, because the index found here is cast to it
    // below: "middle_center" is entry 4 and becomes the enumerator of value 4.
    static const char* const aligns[] = {"upper_left",  "upper_center",  "upper_right",
                                         "middle_left", "middle_center", "middle_right",
                                         "lower_left",  "lower_center",  "lower_right"};
    if (!s.is_object()) {
        err = at + " must be an object";
        return false;
    }
    // The presence of the block is enough to enable the label; keys it leaves out keep the
    // defaults of text_label.
    out.enabled = true;
    if (!opt_string(s, "text", out.text, at, err) || !color(s, out.color, at, err)) return false;
    if (s.contains("font_size")) {
        if (!s["font_size"].is_number() || !(s["font_size"].get<float>() > 0)) {
            err = at + ": \"font_size\" must be a positive number";
            return false;
        }
        out.font_size = s["font_size"].get<float>();
    }
    if (s.contains("align")) {
        std::string a;
        if (!opt_string(s, "align", a, at, err)) return false;
        // Comparing a std::string with n compares the characters; two plain char pointers would
        // compare addresses.
        auto it = std::find_if(std::begin(aligns), std::end(aligns), [&](const char* n) { return a == n; });
        if (it == std::end(aligns)) {
            err = at + ": unknown \"align\" \"" + a + "\" (upper_left ... lower_right)";
            return false;
        }
        out.align = static_cast<text_align>(it - std::begin(aligns));
    }
    if (s.contains("rect")) {
        const json& r = s["rect"];
        // Zero is accepted. A width of 0 reaches the text layout as "no limit", so such a label
        // breaks only at its line feeds.
        if (!r.is_array() || r.size() != 2 || !r[0].is_number() || !r[1].is_number() || r[0].get<float>() < 0 ||
            r[1].get<float>() < 0) {
            err = at + ": \"rect\" must be 2 numbers, width and height";
            return false;
        }
        out.rect_size = {r[0].get<float>(), r[1].get<float>()};
    }
    if (!opt_int(s, "order", out.sorting_order, at, err)) return false;
    // build copies this flag along with the label, so the first update_labels that reaches the new
    // object lays its text out.
    out.dirty = true;
    return true;
}
// ---- end of text labels ----

bool read_json_file(const fs::path& p, json& out, std::string& err) {
    std::string text;
    if (!read_whole_file(p.string(), text)) {
        err = p.string() + ": cannot be opened";
        return false;
    }
    // json::parse throws on malformed text. Catching it here turns that into the usual false, with
    // the parser's own message behind the file's path.
    try {
        out = json::parse(text);
    } catch (const json::exception& e) {
        err = p.string() + ": " + e.what();
        return false;
    }
    return true;
}

// An empty name or a folder that does not exist gives an empty list, not an error, so load
// succeeds without either folder. Subfolders are not entered.
std::vector<fs::path> json_files(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return out;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".json") out.push_back(e.path());
    // A directory is listed in no particular order. Sorting makes the order of the templates, and
    // which bad file is reported first, the same on each run.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Fills one node and calls itself for the children. `where` stays the same all the way down while
// `place` grows by one name per level, as in "pf_door/handle". On failure `out` is left half
// filled; load and add then drop the whole tree instead of storing it.
bool template_library::parse_node(const json& j, node& out, const std::string& where, const std::string& place,
                                  std::string& err) const {
    std::string here = where + ": \"" + place + "\"";
    if (!j.is_object()) {
        err = here + ": an object must be a JSON object";
        return false;
    }
    if (!opt_string(j, "name", out.name, here, err) || !opt_bool(j, "active", out.active, here, err)) return false;
    if (!vec3(j, "position", out.position, here, err, 0, false) || !vec3(j, "scale", out.scale, here, err, 1, false) ||
        !vec3(j, "rotation", out.rotation, here, err, 0, true))
        return false;
    // Both blocks have the same keys apart from "order", so one pass per kind reads them, the
    // sprite first.
    for (const char* kind : {"sprite", "image"}) {
        if (!j.contains(kind)) continue;
        const json& s = j[kind];
        std::string at = here + ": \"" + kind + "\"";
        if (!s.is_object()) {
            err = at + " must be an object";
            return false;
        }
        const sprite* img = nullptr;
        if (s.contains("resource")) {
            std::string r;
            if (!opt_string(s, "resource", r, at, err)) return false;
            // sprites_ is null until load has run, so a template given to add before that fails
            // here if it names a resource.
            img = sprites_ ? sprites_->resource(r) : nullptr;
            if (!img) {
                err = here + ": unknown sprite resource \"" + r + "\"";
                return false;
            }
        } else if (s.contains("sheet")) {
            std::string sh, nm;
            if (!opt_string(s, "sheet", sh, at, err) || !opt_string(s, "name", nm, at, err)) return false;
            img = sprites_ ? sprites_->in_sheet(sh, nm) : nullptr;
            // A sheet without a "name" may find nothing and still passes with a null image; only a
            // name that was given and is not found is an error.
            if (!img && !nm.empty()) {
                err = here + ": no sprite \"" + nm + "\" in sheet \"" + sh + "\"";
                return false;
            }
        }
        Color c = WHITE;
        if (!color(s, c, at, err)) return false;
        // `kind` is a char pointer, so it is wrapped in a string to compare the text and not the
        // address.
        if (std::string(kind) == "sprite") {
            out.has_sprite = true;
            if (!opt_int(s, "order", out.order, at, err)) return false;
        } else {
            out.has_image = true;
        }
        out.image = img;
        out.color = c;
    }
    if (j.contains("skeleton")) {
        const json& s = j["skeleton"];
        std::string at = here + ": \"skeleton\"";
        std::string sn;
        // The short form gives only the skeleton's name: the animation stays empty, so build
        // starts none.
        if (s.is_string()) {
            sn = s.get<std::string>();
        } else if (s.is_object()) {
            if (!opt_string(s, "data", sn, at, err) || !opt_string(s, "animation", out.skeleton_anim, at, err) ||
                !opt_bool(s, "loop", out.skeleton_loop, at, err))
                return false;
        } else {
            err = at + " must be a skeleton name or an object";
            return false;
        }
        out.skeleton = skeleton(sn);
        if (!out.skeleton) {
            err = here + ": unknown skeleton \"" + sn + "\"";
            return false;
        }
        // an animation the skeleton lacks would silently show the bind pose
        if (!out.skeleton_anim.empty() && !out.skeleton->find_animation(out.skeleton_anim)) {
            err = here + ": skeleton \"" + sn + "\" has no animation \"" + out.skeleton_anim + "\"";
            return false;
        }
    }
    if (j.contains("label")) {  // text label (the text layout's block)
        out.has_label = true;
        if (!parse_label(j["label"], out.label, here + ": \"label\"", err)) return false;
    }
    if (j.contains("children")) {
        if (!j["children"].is_array()) {
            err = here + ": \"children\" must be a list";
            return false;
        }
        size_t index = 0;
        for (auto& c : j["children"]) {
            node n;
            std::string child_name;
            // The name is looked up before the child is parsed, so that an error inside the child
            // can already show its path. A child with a missing, empty or non-string name is shown
            // by its index: the second child of "pf_door" becomes "pf_door/[1]".
            if (c.is_object() && c.contains("name") && c["name"].is_string()) child_name = c["name"].get<std::string>();
            std::string child_place = place + "/" + (child_name.empty() ? "[" + std::to_string(index) + "]" : child_name);
            if (!parse_node(c, n, where, child_place, err)) return false;
            out.children.push_back(std::move(n));
            ++index;
        }
    }
    return true;
}

// Parses the root object of a template. Messages use the name inside the JSON if there is one, and
// otherwise the name passed in.
bool template_library::parse_template(const json& j, node& out, const std::string& where, const std::string& name,
                                      std::string& err) const {
    std::string place = name;
    if (j.is_object() && j.contains("name") && j["name"].is_string() && !j["name"].get<std::string>().empty())
        place = j["name"].get<std::string>();
    try {
        if (!parse_node(j, out, where, place, err)) return false;
    } catch (const json::exception& e) {  // a check missed above still names the file
        err = where + ": \"" + place + "\": " + e.what();
        return false;
    }
    // A root without a name takes the template's own, so the object built from it is not nameless.
    if (out.name.empty()) out.name = name;
    return true;
}

// Starts from empty lists and stops at the first bad file; what was read before that file stays in
// the lists.
bool template_library::load(const std::string& templates_dir, const std::string& skeletons_dir,
                            const sprite_library& sprites, std::string& err) {
    // Kept as a pointer, since a later add resolves sprite names through it too; `sprites` must
    // live as long as this library uses it.
    sprites_ = &sprites;
    skeletons_.clear();
    templates_.clear();
    for (auto& p : json_files(skeletons_dir)) {
        json j;
        if (!read_json_file(p, j, err)) return false;
        std::unique_ptr<skeleton_data> d;
        try {
            d = parse_skeleton(j, p.stem().string(), p.string(), sprites, err);
        } catch (const json::exception& e) {
            err = p.string() + ": " + e.what();
            return false;
        }
        // A null result is the parser's sign of failure.
        if (!d) return false;
        skeletons_.push_back(std::move(d));
    }
    for (auto& p : json_files(templates_dir)) {
        json j;
        if (!read_json_file(p, j, err)) return false;
        // The header only declares node. A shared_ptr fixes its deleter when it is made, here
        // where node is complete, so other source files can destroy the library without seeing the
        // struct.
        auto n = std::make_shared<node>();
        if (!parse_template(j, *n, p.string(), p.stem().string(), err)) return false;
        // Lookups go by the file's stem. A "name" inside the JSON only names the object that is
        // built.
        templates_.emplace_back(p.stem().string(), std::move(n));
    }
    return true;
}

// The text is parsed completely before the list is touched, so a bad text leaves an existing
// template of that name as it was.
bool template_library::add(std::string_view name, const std::string& json_text, std::string& err) {
    json j;
    try {
        j = json::parse(json_text);
    } catch (const json::exception& e) {
        err = std::string(name) + ": " + e.what();
        return false;
    }
    auto n = std::make_shared<node>();
    if (!parse_template(j, *n, std::string(name), std::string(name), err)) return false;
    for (auto& t : templates_)
        if (t.first == name) {
            // The replacement keeps the old one's place in the list, so a name never appears twice
            // through add.
            t.second = std::move(n);
            return true;
        }
    templates_.emplace_back(std::string(name), std::move(n));
    return true;
}

KW_LOAD_TIME_END

bool template_library::has(std::string_view name) const {
    for (auto& t : templates_)
        if (t.first == name) return true;
    return false;
}

// Compares the name held in the parsed data and answers the first match, or null. The library
// keeps ownership, and the next load ends the pointer's validity.
const skeleton_data* template_library::skeleton(std::string_view name) const {
    for (auto& s : skeletons_)
        if (s->name == name) return s.get();
    return nullptr;
}

// The order is that of the sorted files, followed by the names that add appended.
std::vector<std::string> template_library::template_names() const {
    std::vector<std::string> out;
    for (auto& t : templates_) out.push_back(t.first);
    return out;
}

// The pointers are borrowed and are valid until the next load clears the skeletons.
std::vector<const skeleton_data*> template_library::skeletons() const {
    std::vector<const skeleton_data*> out;
    for (auto& s : skeletons_) out.push_back(s.get());
    return out;
}

// Makes the object first and its children afterwards, because a child needs the handle of its
// parent. The recursion goes as deep as the template is nested.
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
        // Each object gets a player of its own, while the skeleton data behind it is shared by all
        // objects built from the template.
        g.skeleton = std::make_unique<skeleton_player>(n.skeleton);
        if (!n.skeleton_anim.empty()) g.skeleton->set_animation(0, n.skeleton_anim, n.skeleton_loop);
    }
    // A full copy, so changing the text of one object affects neither the template nor its other
    // copies.
    if (n.has_label) g.label = std::make_unique<text_label>(n.label);  // text label (the text layout's block)
    for (auto& c : n.children) build(w, c, o);
    return o;
}

obj_ref template_library::instantiate(world& w, std::string_view name, obj_ref parent, dev_log* log) const {
    for (auto& t : templates_)
        if (t.first == name) return build(w, *t.second, parent);
    // The miss is reported to the asset audit even when no log was passed.
    asset_miss(asset_kind::template_object, {}, name);
    if (log) log->write("unknown template: " + std::string(name));
    return {};
}

}  // namespace kw
