// The scene files' reader. A scene file (assets/scenes/*.json) lists a scene's objects in the
// template format (assets/templates), plus three keys of its own:
//   "canvas": {"order": N}                    the object is an interface canvas (ui_canvas)
//   "button": {"handler": "name", "arg": N}   a tap calls the scene's handler of that name
//   "ruby": true                              the object's label shows furigana (ruby_text)
#pragma once

#include <string>
#include <string_view>

#include "platform/object.h"

namespace kw {

struct runtime;

// The object that carries the ui_button of a button group: the object itself or its first
// descendant with one.
obj_ref button_of(const runtime& rt, obj_ref group);

// Reads a scene file and builds its objects under scene_root. False with err naming the file
// and the place when the file is broken; nothing is built then.
bool build_play_objects(runtime& rt, const std::string& path, obj_ref scene_root, std::string& err);

// Builds a scene's objects from its file (a broken file is logged naming the scene, and the scene
// goes on without them), then makes sure the three objects every scene controller needs by name
// exist whatever the file gave: the play field "root", the camera and the interface canvas.
void build_scene_frame(runtime& rt, obj_ref scene_root, const std::string& file, const char* scene,
                       const char* camera_name, const char* canvas_name);

// First object of that name in the subtree below o (depth first).
obj_ref find_below(const runtime& rt, obj_ref o, std::string_view name);

}  // namespace kw
