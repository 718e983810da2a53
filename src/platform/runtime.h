// Our runtime: every service the game uses, in one place. Backends fill the device state and
// move pixels and samples; the headless backend is this same runtime with no output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/camera.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "platform/sprite.h"
#include "platform/storage.h"
#include "platform/templates.h"
#include "platform/tween.h"

namespace kw {

// Button handlers by name, as the scenes wire them; a tap on a button calls its handler.
class ui_state {
public:
    using handler = std::function<void(int arg)>;
    bool input_enabled = true;  // the global switch of button and control events
    void set_handler(std::string name, obj_ref owner, handler h);
    // Calls the handler as a tap would. Answers false when no live handler has that name or
    // input is switched off.
    bool press(std::string_view name, int arg = 0);
    bool has_handler(std::string_view name) const;

private:
    struct entry {
        std::string name;
        obj_ref owner;  // the handler goes with its owner's scene
        handler h;
    };
    std::vector<entry> handlers_;
};

struct runtime {
    world objects;
    sprite_library sprites;
    template_library templates;
    tween_manager tweens;
    random_source rng;
    dev_log log;
    storage data;
    device_state device;
    camera main_camera;
    audio_system audio;
    scene_manager scenes;
    ui_state ui;
    float time_scale = 1;  // 0 pauses tweens and skeletal animations
    std::string asset_dir;

    // Loads sprites, skeletons and templates from an asset folder; err names the file and the problem.
    bool load_assets(const std::string& dir, std::string& err);

    // One displayed frame: every behaviour's update, then tweens, animations, audio and the
    // destruction of what was unloaded.
    void frame(float frame_dt);

    // Frames run so far.
    uint64_t frames = 0;
    // Set while a tween or animation step could run; tests read it.
    float last_frame_dt = 0;

private:
    std::vector<behaviour*> scratch_;
};

}  // namespace kw
