// The game's start options, one table for every frontend: the simulator's command line
// (docs/sim.md), the desktop window's, the off-screen shot's and the browser page's address
// (?stage=night&bot). Each option is parsed here once, with the same words for the same mistake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/input_script.h"
#include "core/records.h"
#include "replay/replay.h"

namespace kw {

// The seconds a displayed frame may last. The game steps in float, so the range holds for the
// value after conversion: 1e-300 is 0 there, and refused.
constexpr float SIM_FRAME_DT_MIN = 1.0f / 1000, SIM_FRAME_DT_MAX = 1.0f;
bool frame_dt_in_range(double seconds);

// Who reads the options. An option that is not this frontend's is refused by name (the page
// ignores it, as it ignores any parameter of the address that is not an option).
enum class frontend : unsigned { sim = 1, window = 2, shot = 4, page = 8 };

struct game_options {
    bool has_stage = false;
    stagename stage = kanagawa;
    int character = -1;  // -1: keep the saved character
    uint64_t seed = 1;
    int64_t ticks = 600;
    int screen_w = 1080, screen_h = 1920;
    double frame_dt = 1.0 / 60.0;
    std::string lang = "en";
    std::string data_dir;  // empty: the frontend's own (a fresh temporary folder, the player's folder)
    std::string input_file;
    bool bot = false;
    bool crowd = false;  // every tick of a run starts with every wave, creature and effect slot filled
    std::string trace;   // empty: no trace; "-": standard output
    std::string asset_dir;
    std::string out_file;           // the shot's picture (--out, or --shot of the game's own command)
    std::vector<sim_event> events;  // sorted by tick, from --input
    // --pref NAME=VALUE in their order, each checked (core/prefs.h): set before start as the
    // settings panel would, for this session (the preferences file is not written)
    std::vector<std::pair<std::string, std::string>> prefs;
    // --record FILE: the replay of the first run finished is written there (the simulator)
    std::string record_file;
    // --replay FILE: the replay read from it, played in place of a stage (docs/replay.md)
    std::string replay_file;
    std::optional<replay> watch;
    // The window's --replay file read whole but refused (damaged, another build's): the game
    // starts on its title and shows why (app/replay_open.h).
    std::optional<replay_error> replay_refused;

    // Whether the option (by its name, "--screen") was given.
    bool given(std::string_view name) const;
    std::vector<std::string> given_names;
};

// One option of the table.
struct option_row {
    const char* name;      // "--stage"
    const char* value;     // what follows it ("S"), nullptr for a switch
    unsigned frontends;    // bits of frontend
    const char* meaning;   // one line for the help
};
const std::vector<option_row>& option_table();

// Parses a command line (without the program name) for a frontend. On a problem answers false
// with one line in err that names the option; the simulator's wording is docs/sim.md's.
bool parse_options(frontend who, const std::vector<std::string>& args, game_options& out, std::string& err);

// Parses the page's address query ("?stage=night&character=2&bot"): the page's options by their
// names without the dashes; a switch counts when its name is present; the first of a repeated
// name counts, except pref, which is taken every time in order; other parameters are ignored. A bad value answers false with "in the address: "
// and the problem, the option named without its dashes.
bool parse_address(std::string_view query, game_options& out, std::string& err);

// Whether a language code would pass --lang (letters, digits, - and _, 1 to 35 of them).
bool language_code_ok(std::string_view code);

}  // namespace kw
