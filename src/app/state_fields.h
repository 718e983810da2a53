// What the simulator's trace and the page's state show of the game, written from the field
// tables of state_fields.cpp.
#pragma once

#include <cstdint>

#include "app/json_writer.h"

namespace kw {

struct app;

// The trace's line of one root tick (docs/sim.md): the records, the wave field and its creatures
// while a run's scene is loaded, the title while its scene is built, the effects, the tick's
// sounds and log lines. Ends with a newline.
void write_trace_line(json_writer& w, int64_t tick, const app& a);

// The game's own fields of the page's state: the mode, stage, surfer's state and mode tick as
// the trace names them, the run's total "score", the saved "character" and carousel page
// "menu_pic", and the "notice" on screen.
void write_status_fields(json_writer& w, const app& a);

}  // namespace kw
