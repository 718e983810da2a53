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
#include "platform/file_groups.h"
#include "platform/log.h"
#include "platform/material.h"
#include "platform/object.h"
#include "platform/opener.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "platform/sprite.h"
#include "platform/storage.h"
#include "platform/templates.h"
#include "platform/text.h"
#include "platform/tween.h"
#include "platform/ui_input.h"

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
    // Told of every press that reached a live handler, before the handler runs (replays record
    // them); may be empty.
    std::function<void(std::string_view name, int arg)> on_press;

private:
    struct entry {
        std::string name;
        obj_ref owner;  // the handler goes with its owner's scene
        handler h;
    };
    std::vector<entry> handlers_;
};

struct runtime {
    runtime() = default;
    // Destroys the objects first: their components (audio sources, controllers) reach into the
    // other services as they go.
    ~runtime();
    runtime(const runtime&) = delete;
    runtime& operator=(const runtime&) = delete;

    world objects;
    sprite_library sprites;
    template_library templates;
    material_library materials;
    tween_manager tweens;
    random_source rng;
    dev_log log;
    storage data;
    device_state device;
    camera main_camera;
    audio_system audio;
    scene_manager scenes;
    ui_state ui;
    // The glyph atlases and the layout of the labels (every dirty label once a frame), and the
    // taps on the interface's buttons (read from the first finger before the behaviours run).
    text_system text;
    ui_input taps;
    // Links, the screen capture and the share sheet: recorded here, carried out by a frontend.
    outside_services outside;
    // Groups of files still on their way (the browser fetches the stages' art during the title).
    file_groups files;
    float time_scale = 1;  // 0 pauses tweens and skeletal animations
    std::string asset_dir;
    // Folder of the baked art (atlas/sprites.json and its pages); empty: the build's own bake.
    std::string baked_dir;

    // Loads sprites, skeletons, templates and materials from an asset folder; err names the file
    // and the problem.
    // The baked atlas, when there is one, gives the manifest's sprites their sizes, pivots and
    // texture places; a sprite without a drawing keeps size 0 and texture -1 and draws as nothing.
    bool load_assets(const std::string& dir, std::string& err);
    // Applies a baked sprites.json to the loaded manifest. A missing file changes nothing;
    // a broken one answers false with the file and the problem in err.
    bool load_baked_sprites(const std::string& sprites_json, std::string& err);
    // The baked folder in use: baked_dir, or the build's own.
    std::string baked_folder() const;
    // The glyph atlases of <baked>/fonts (or the build's own when that folder has none). Missing
    // atlases leave the labels blank with a log line; a broken one answers false.
    bool load_fonts(std::string& err);

    // One displayed frame: the taps on the interface, every behaviour's update, then tweens,
    // animations, audio, the destruction of what was unloaded and the layout of changed labels.
    void frame(float frame_dt);

    // Frames run so far.
    uint64_t frames = 0;
    // Set while a tween or animation step could run; tests read it.
    float last_frame_dt = 0;

private:
    struct frame_entry {
        behaviour* b;
        uint64_t serial;
    };
    std::vector<frame_entry> scratch_;
};

}  // namespace kw
