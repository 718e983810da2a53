// The desktop frontend: the game in an SDL2 window with GL, OpenAL sound, the mouse or real
// fingers as touches and Escape as the back key; and the off-screen screenshot of a frame.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/gl/png_file.h"

namespace kw {

// `kelpora_play [--stage S] [--character N] [--lang L] [--screen WxH] [--seed N] [--data-dir D]
// [--assets D]`: plays until the window closes or the game quits. Returns the exit code.
int play_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

// `kelpora_shot --ticks T --out F.png [the same options, --frame-dt S, --input F]`: runs the
// game off screen for T ticks and writes the frame after them. Returns the exit code.
int shot_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

// The window icon: a vermilion sun over a Prussian-blue wave on paper, size x size pixels,
// straight alpha.
rgba_image make_icon(int size);

}  // namespace kw
