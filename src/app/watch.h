// The frontends' frame: one displayed frame of the game, or, while a replay plays, the replay's
// recorded frames that the displayed time (at the watch speed) has made due, with the player's
// own touches, keys and pad kept from the game. Escape or the back key ends the replay, Space
// switches 1x / 2x / 4x.
#pragma once

namespace kw {

struct runtime;
struct app;

// One displayed frame of frame_dt seconds.
void app_frame(runtime& rt, app& a, float frame_dt);

// The shape the frontend fits the game's picture to: its own (w x h, unchanged), or while a
// replay plays, the shape of the screen the replay's layout was chosen for, so that a run played
// on a 9:16 screen shows whole between bars on a taller phone.
void replay_picture_shape(const app& a, int& w, int& h);

// The window's and the page's frame times as the game takes them: whole steps of 1/240 s that
// follow the display's own times (the difference carried, never lost), and exactly 1/60 s while
// the display keeps to its 60 a second within 6 ms, so that a run's frames take a byte or so a
// second in its replay.
class frame_pacer {
public:
    static constexpr float STEP = 1.0f / 240.0f;
    static constexpr float STEADY_BAND = 1.5f * STEP;  // around four steps, four are taken
    float pace(float real_dt);

private:
    float owed_ = 0;
};

}  // namespace kw
