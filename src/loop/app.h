// The root scene: the object "main_controler" with the global state, the root controller, the
// effect pool and the sound controller, the root camera and the fade mask; and the registry of
// the two scenes loaded on top of it.
#pragma once

#include <functional>
#include <string>

#include "platform/runtime.h"

namespace kw {

class general;
class main_cont;
class anim_cont;
class sound;
class key_controls;
class prefs_store;
class replay_desk;

struct app {
    runtime* rt = nullptr;
    obj_ref main_controler;
    general* gen = nullptr;
    main_cont* main = nullptr;
    anim_cont* anim = nullptr;
    sound* snd = nullptr;
    key_controls* keys = nullptr;
    prefs_store* prefs = nullptr;
    replay_desk* replays = nullptr;  // recording every run, watching a replay
};

// What a frontend plugs in while the app starts; answering false (with err) stops the start.
using app_hook = std::function<bool(app& a, std::string& err)>;

// Loads the assets and the root scene and starts every root controller, in the order the game
// expects: general first, then the root controller, the effect pool and the sound controller.
// before_sound runs just before the sound controller loads its clips (the clip provider goes in
// there). Answers false with a message naming the file and the problem when an asset is broken.
bool start_app(runtime& rt, const std::string& asset_dir, app& out, std::string& err,
               const app_hook& before_sound = nullptr);

// Going to (true) or returning from (false) the background: every live behaviour hears it.
void send_background(runtime& rt, bool paused);

}  // namespace kw
