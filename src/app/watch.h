// The frontends' frame: one displayed frame of the game, or, while a replay plays, the replay's
// recorded frames that the displayed time (at the watch speed) has made due, with the player's
// own touches, keys and pad kept from the game. Escape or the back key ends the replay, Space
// switches 1x / 2x / 4x.
#pragma once

namespace kw {

struct runtime;
struct app;

void app_frame(runtime& rt, app& a, float frame_dt);

}  // namespace kw
