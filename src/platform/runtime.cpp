// The frame of our runtime.
#include "platform/runtime.h"

#include <algorithm>

namespace kw {

bool runtime::load_assets(const std::string& dir, std::string& err) {
    asset_dir = dir;
    if (!sprites.load_manifest(dir + "/sprites/manifest.json", err)) return false;
    if (!templates.load(dir + "/templates", dir + "/skeletons", sprites, err)) return false;
    audio.set_root(dir);
    return true;
}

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

void runtime::frame(float frame_dt) {
    ++frames;
    last_frame_dt = frame_dt;
    scratch_.assign(objects.behaviours().begin(), objects.behaviours().end());
    for (behaviour* b : scratch_) {
        // a behaviour destroyed earlier in this frame is no longer registered
        const auto& live = objects.behaviours();
        if (std::find(live.begin(), live.end(), b) == live.end()) continue;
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
}

}  // namespace kw
