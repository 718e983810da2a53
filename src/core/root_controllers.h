// The controllers on "main_controler" that a scene's controllers are handed when the scene is
// built: the global game object, the sound controller, the effect pool and the player's
// preferences.
#pragma once

#include "platform/object.h"

namespace kw {

class general;
class sound;
class anim_cont;
class prefs_store;
class replay_desk;

struct root_controllers {
    obj_ref main_controler;  // its controllers are gone once it is
    general* gen = nullptr;
    sound* snd = nullptr;
    anim_cont* anim = nullptr;
    prefs_store* prefs = nullptr;
    replay_desk* replays = nullptr;  // recording and watching runs (src/replay)
};

}  // namespace kw
