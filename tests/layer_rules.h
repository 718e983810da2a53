// The rules of the layers of src/ (docs/layers.md), read from the #include lines:
//   - the runtime (src/platform and its backends) includes no game header;
//   - a game folder includes no backend header (the renderer, the window, the browser, the
//     synthesizer, the headless backend; nor SDL, GL, EGL, OpenAL or Emscripten themselves);
//   - a frontend (src/frontends) includes no game header: it goes through src/app;
//   - nothing under src/ includes tools/;
//   - no two game folders include each other, directly or round a longer loop.
#pragma once

#include <string>
#include <vector>

namespace kw::layers {

// The game's folders under src/.
extern const std::vector<std::string> GAME_FOLDERS;

struct include_line {
    std::string file;    // relative to the scanned folder: "loop/app.cpp"
    int line = 0;
    std::string target;  // what it includes: "core/general.h", "SDL.h"
    bool angle = false;  // <...> rather than "..."
};

// Every #include of the .h and .cpp files under `src` (sorted by file and line).
std::vector<include_line> read_includes(const std::string& src);

// One broken rule: "platform/runtime.cpp:12 includes core/general.h: the runtime includes a game header".
std::vector<std::string> check_layers(const std::vector<include_line>& includes);

// Each loop among the game folders, with one include of each of its steps:
// "waves -> player -> waves (waves/wave_controler.cpp:8 includes player/play_cont.h; ...)".
std::vector<std::string> check_folder_cycles(const std::vector<include_line>& includes);

}  // namespace kw::layers
