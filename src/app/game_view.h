// What the frontends read of the game (the page's state view, a run's frames to measure) and
// the few things they ask of it, so that a frontend needs no header of the game's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace kw {

struct app;
struct runtime;

struct game_status {
    const char* mode = "";     // the mode machine's state by name ("TITLE", "PLAY1")
    const char* stage = "";    // the stage by name
    const char* pstatus = "";  // the surfer's state by name
    int cnt = 0;               // ticks of the mode under way
    int score = 0;             // the run's total
    int character = 0;         // the saved character
    bool in_run = false;       // a run under way, before its result
    // What the player can do now, for the page and the tools that watch it: "title" once the
    // title takes taps, "play" during a run, "result" while the result board is up; "" on the way
    // between them (the title's first ticks and its zoom into the stage, the fade to the title).
    const char* screen = "";
    std::string notice;        // the notice on screen, "" when none
};
game_status status_of(runtime& rt, const app& a);

// What the game's touch reader last read, for the page's test hook.
struct seen_touch {
    int64_t first_tick = -1;  // the tick the finger was first read down
    int64_t last_tick = -1;   // the last tick it was read down
    Vector2 first_world{};    // where it was read in its first tick, world units
    Vector2 last_world{};
    int fingers = 0;
};
// Keeps `seen` up to date after every root tick (the root controller's after_tick).
void watch_touches(app& a, seen_touch& seen);
// Root ticks run so far.
int64_t ticks_run(const app& a);

// Whether the game's own reader takes `text` as the data folder's file `name`: the save record and
// its backup as the save store reads them, the settings as settings_load does. A file the game
// has no reader for is taken as it is.
bool data_file_readable(std::string_view name, std::string_view text);

// The screenshot share, as the result board's button starts it.
void start_share(runtime& rt);

}  // namespace kw
