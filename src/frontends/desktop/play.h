// The desktop frontend: the game in an SDL2 window with GL, OpenAL sound, the mouse or real
// fingers as touches and Escape as the back key (docs/render.md).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kw {

// `kelpora-wave [--stage S] [--character N] [--lang L] [--screen WxH] [--seed N] [--bot]
// [--crowd] [--data-dir D] [--assets D]`: plays until the window closes or the game quits.
// `kelpora-wave --shot F.png [--ticks T] [...]` renders one frame off screen instead
// (frontends/shot/shot.h). Returns the exit code.
int desktop_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

}  // namespace kw
