// The frame of our runtime.
#include "platform/runtime.h"

#include "platform/asset_audit.h"
#include "platform/data_paths.h"
#include "platform/file_read.h"
#include "platform/load_time.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace kw {

KW_LOAD_TIME_BEGIN
bool runtime::load_assets(const std::string& dir, std::string& err) {
    asset_dir = dir;
    if (!sprites.load_manifest(dir + "/sprites/manifest.json", err)) return false;
    if (!load_baked_sprites(baked_folder() + "/atlas/sprites.json", err)) return false;
    if (!templates.load(dir + "/templates", dir + "/skeletons", sprites, err)) return false;
    if (!materials.load(dir + "/materials", err)) return false;
    if (!load_fonts(err)) return false;
    audio.set_root(dir);
    return true;
}

bool runtime::load_fonts(std::string& err) {
    // a baked folder of art alone (the tests' own) leaves the fonts to the build's bake
    std::error_code ec;
    std::string dir = baked_folder() + "/fonts";
    if (!std::filesystem::is_directory(dir, ec)) dir = default_baked_dir() + "/fonts";
    if (!text.load(dir, err)) return false;
    if (!text.loaded()) log.write("no glyph atlases in " + dir + ": the labels show blanks");
    return true;
}

std::string runtime::baked_folder() const { return baked_dir.empty() ? default_baked_dir() : baked_dir; }

bool runtime::load_baked_sprites(const std::string& path, std::string& err) {
    std::string text;
    if (!read_whole_file(path, text)) return true;  // nothing baked yet: the manifest's sizes stand
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.contains("sprites") || !j["sprites"].is_array()) {
            err = path + ": needs a \"sprites\" list";
            return false;
        }
        int pages = j.contains("pages") && j["pages"].is_array() ? static_cast<int>(j["pages"].size()) : 0;
        asset_miss_quiet probing;  // the bake may hold drawings the game does not use
        for (const auto& e : j["sprites"]) {
            std::string name = e.at("name").get<std::string>();
            std::string sheet = e.value("sheet", std::string());
            // the library hands out const pointers to the sprites that templates and the game hold;
            // the baked values are written into those same records
            sprite* s = const_cast<sprite*>(sheet.empty() ? sprites.resource(name) : sprites.in_sheet(sheet, name));
            if (!s) continue;  // drawn but not used by the game
            const auto &size = e.at("size"), &pivot = e.at("pivot"), &uv = e.at("uv");
            int page = e.at("page").get<int>();
            if (size.size() != 2 || pivot.size() != 2 || uv.size() != 4 || page < 0 || page >= pages) {
                err = path + ": sprite \"" + name + "\" has a bad size, pivot, uv or page";
                return false;
            }
            s->size = {size[0].get<float>(), size[1].get<float>()};
            s->pivot = {pivot[0].get<float>(), pivot[1].get<float>()};
            s->texture = page;
            s->u0 = uv[0].get<float>(), s->v0 = uv[1].get<float>(), s->u1 = uv[2].get<float>(), s->v1 = uv[3].get<float>();
            s->trim_x0 = s->trim_y0 = 0;
            s->trim_x1 = s->trim_y1 = 1;
            if (e.contains("trim")) {
                // pixels cut from the left, top, right and bottom of a drawing of "pixels"
                const auto& t = e.at("trim");
                if (t.size() != 4 || !e.contains("pixels") || e.at("pixels").size() != 2) {
                    err = path + ": sprite \"" + name + "\" has a bad trim";
                    return false;
                }
                const auto& px = e.at("pixels");
                const float w = px[0].get<float>(), h = px[1].get<float>();
                const float l = t[0].get<float>(), top = t[1].get<float>(), r = t[2].get<float>(), b = t[3].get<float>();
                if (!(w > 0 && h > 0 && l >= 0 && top >= 0 && r >= 0 && b >= 0 && l + r < w && top + b < h)) {
                    err = path + ": sprite \"" + name + "\" has a bad trim";
                    return false;
                }
                s->trim_x0 = l / w, s->trim_x1 = 1 - r / w;
                s->trim_y0 = b / h, s->trim_y1 = 1 - top / h;
            }
        }
    } catch (const nlohmann::json::exception& e) {
        err = path + ": " + e.what();
        return false;
    }
    return true;
}
KW_LOAD_TIME_END

void ui_state::set_handler(std::string name, obj_ref owner, handler h) {
    for (auto& e : handlers_)
        if (e.name == name) {
            e.owner = owner;
            e.h = std::move(h);
            return;
        }
    handlers_.push_back({std::move(name), owner, std::move(h)});
}

bool ui_state::press(std::string_view name, int arg) {
    if (!input_enabled) return false;
    for (auto& e : handlers_)
        if (e.name == name) {
            if (!e.owner.alive() || !e.h) return false;
            handler h = e.h;  // the handler may replace itself
            if (on_press) on_press(name, arg);
            h(arg);
            return true;
        }
    return false;
}

bool ui_state::has_handler(std::string_view name) const {
    for (auto& e : handlers_)
        if (e.name == name && e.owner.alive()) return true;
    return false;
}

runtime::~runtime() { objects.destroy_all(); }

void runtime::frame(float frame_dt) {
    ++frames;
    last_frame_dt = frame_dt;
    taps.update(*this);
    scratch_.clear();
    for (behaviour* b : objects.behaviours()) scratch_.push_back({b, b->serial});
    for (const frame_entry& e : scratch_) {
        // A behaviour destroyed earlier in this frame is no longer registered; one added since
        // the frame began may sit at a destroyed one's address and is told apart by its serial.
        // The pointer is read only once it is known to be registered, hence alive.
        behaviour* b = e.b;
        const auto& live = objects.behaviours();
        if (std::find(live.begin(), live.end(), b) == live.end() || b->serial != e.serial) continue;
        if (!objects.active_in_hierarchy(b->owner)) continue;
        if (!b->started) {
            b->started = true;
            b->start();
        }
        b->update(frame_dt);
    }
    float scaled = frame_dt * time_scale;
    tweens.update(scaled, frame_dt);
    objects.for_each_skeleton([&](skeleton_player& s) { s.update(scaled); });
    audio.update(frame_dt);
    objects.flush_destroyed();
    text.update_labels(objects, device.lang);
}

}  // namespace kw
