// The root scene: the object "main_controler" with the global state, the root controller, the
// effect pool and the sound controller, the root camera and the fade mask; and the registry of
// the two scenes loaded on top of it.
#pragma once

#include <string>

#include "platform/runtime.h"

namespace kw {

class general;
class main_cont;
class anim_cont;
class sound;

struct app {
    runtime* rt = nullptr;
    obj_ref main_controler;
    general* gen = nullptr;
    main_cont* main = nullptr;
    anim_cont* anim = nullptr;
    sound* snd = nullptr;
};

// Loads the assets and the root scene and starts every root controller, in the order the game
// expects: general first, then the root controller, the effect pool and the sound controller.
// Answers false with a message naming the file and the problem when an asset is broken.
bool start_app(runtime& rt, const std::string& asset_dir, app& out, std::string& err);

// Going to (true) or returning from (false) the background: every live behaviour hears it.
void send_background(runtime& rt, bool paused);

}  // namespace kw
