// The off-screen shot: the game run without a display (SDL's offscreen video driver) for a number
// of ticks, fed a simulator input script if given, and the frame after the last tick drawn by
// the window's renderer into an off-screen target of the screen's size and written as a PNG.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kw {

struct shot_command {
    const char* name;  // what its messages begin with: "kelpora shot", "kelpora-wave"
    bool need_ticks;   // ./kelpora shot asks for --ticks; the game's own --shot runs the default 600
};

// `--out F.png --ticks T [--stage S] [--character N] [--screen WxH] [--frame-dt S] [--input F]
// [--seed N] [--lang L] [--bot] [--crowd] [--data-dir D] [--assets D]` (--shot F.png is --out).
// Returns the exit code: 0 written, 2 bad input, 1 the shot could not be made.
int shot_main(const shot_command& cmd, const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

}  // namespace kw
