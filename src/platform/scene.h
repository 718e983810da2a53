// Scenes loaded on top of the root scene by name, built by the game's registered builders,
// and unloaded at the end of the frame (the loop does not wait for it).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace kw {

struct runtime;

class scene_manager {
public:
    using builder = std::function<void(runtime&, obj_ref scene_root)>;
    void register_scene(std::string name, builder b);
    bool has(std::string_view name) const;
    // Creates the scene's root object (named after the scene) and runs its builder.
    obj_ref load(runtime& rt, std::string_view name);
    // Destroys the scene's objects at the end of the current frame.
    void unload(runtime& rt, std::string_view name);
    obj_ref root_of(std::string_view name) const;
    bool loaded(std::string_view name) const { return root_of(name).alive(); }
    std::vector<std::string> names() const;
    int loads = 0, unloads = 0;

private:
    struct entry {
        std::string name;
        builder build;
        obj_ref root;
    };
    std::vector<entry> scenes_;
};

}  // namespace kw
