// Scene registry, loading and deferred unloading.
#include "platform/scene.h"

#include "platform/asset_audit.h"
#include "platform/runtime.h"

namespace kw {

// Keeps a list of scene builders by name, each entry also holding the root object of its latest
// load. A name must be registered before it can be loaded, and registering it again swaps the
// builder but leaves the root as it was. Loading hands a fresh root to the builder at once, while
// unloading only queues the root for destruction.
void scene_manager::register_scene(std::string name, builder b) {
    for (auto& e : scenes_)
        if (e.name == name) {
            e.build = std::move(b);
            return;
        }
    scenes_.push_back({std::move(name), std::move(b), {}});
}

bool scene_manager::has(std::string_view name) const {
    for (auto& e : scenes_)
        if (e.name == name) return true;
    return false;
}

obj_ref scene_manager::load(runtime& rt, std::string_view name) {
    for (auto& e : scenes_)
        if (e.name == name) {
            // A reload first destroys the live instance, because an entry has room for one root.
            if (e.root.alive()) rt.objects.destroy(e.root);
            e.root = rt.objects.create(name);
            ++loads;
            if (e.build) e.build(rt, e.root);
            return e.root;
        }
    asset_miss(asset_kind::scene, {}, name);
    rt.log.write("unknown scene: " + std::string(name));
    return {};
}

void scene_manager::unload(runtime& rt, std::string_view name) {
    for (auto& e : scenes_)
        if (e.name == name && e.root.alive()) {
            rt.objects.destroy_later(e.root);
            ++unloads;
        }
}

obj_ref scene_manager::root_of(std::string_view name) const {
    for (auto& e : scenes_)
        if (e.name == name) return e.root;
    return {};
}

std::vector<std::string> scene_manager::names() const {
    std::vector<std::string> out;
    for (auto& e : scenes_) out.push_back(e.name);
    return out;
}

}  // namespace kw
