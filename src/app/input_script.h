// The simulator's input script (docs/sim.md): one event a line, JSON, in root ticks. The
// simulator and the shot feed it to the game through the tick hooks (app/hooks.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/keypad.h"
#include "platform/types.h"

namespace kw {

struct sim_event {
    int64_t tick = 0;
    enum kind_t { touch_ev, press_ev, background_ev, key_ev, pad_ev } kind = touch_ev;
    touch_phase phase = touch_phase::began;
    Vector2 world{};  // touch position in world units
    std::string press;
    int arg = 0;
    bool background = false;
    key k = key::none;  // a key line: the key (none for a name the game does not know) and its way
    bool down = false;
    pad_state pad;      // a pad line: the pad's whole state from this tick on
};

// The longest input script read, in bytes.
constexpr uint64_t SIM_INPUT_MAX_BYTES = uint64_t{64} << 20;
// Reads the input script: a regular file of at most `limit` bytes. A folder, pipe or device, or
// a longer file, is refused with one line in err that names the file; no more than limit + 1
// bytes are read.
bool read_sim_input(const std::string& path, std::string& text, std::string& err,
                    uint64_t limit = SIM_INPUT_MAX_BYTES);
// Parses the JSON Lines input script. A problem is named with its line in err.
bool parse_sim_input(const std::string& text, std::vector<sim_event>& out, std::string& err);

}  // namespace kw
