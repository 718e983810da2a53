// Replays that come from outside the game at its start: the page's fragment ("#replay=...") and
// the window's --replay file. Either is checked whole first; one that cannot be played leaves the
// game on the title with a short notice in the player's language (and a log line), never a stop.
#pragma once

#include <string>
#include <string_view>

#include "replay/replay.h"

namespace kw {

struct app;

// After start_game: plays the replay the page's fragment carries. False (the title, the notice)
// when the fragment carries none that can be played; a fragment that asks for no replay is
// left alone (false, quietly).
bool watch_replay_link(app& a, std::string_view fragment);

// What the page's state view says of replays.
struct replay_view {
    bool playing = false;
    int speed = 1;
};
replay_view replay_view_of(const app& a);

// After start_game: the window's --replay file that its options refused (opt.replay_refused): the
// notice on the title and the log line naming the file.
void refuse_replay_file(app& a, const replay_error& why, const std::string& path);

}  // namespace kw
