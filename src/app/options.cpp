// The option table and its two readers: a command line and the page's address.
#include "app/options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/prefs.h"
#include "platform/data_paths.h"
#include "platform/storage.h"

namespace kw {

namespace {

// Turns a command line or a page's address into game_options. Both readers use one table, where
// each option's name, frontends and help stand beside the function that checks its text and stores
// it. parse_options takes the arguments in their order and then loads the input script and the
// replay they name; parse_address goes through the table's order and loads neither. Both stop at
// the first problem with false and the reason in err, and what was stored before it stays in the
// options. Numbers must use up their whole text, so "12x" is refused.
bool parse_int(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= lo && out <= hi;
}

// strtod reports overflow through errno alone and does not clear it on success, hence the reset
// before the call. The end check refuses trailing text, and isfinite refuses "inf" and "nan",
// which strtod accepts.
bool parse_double(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(out);
}

using reader = bool (*)(const std::string& v, game_options& o, std::string& err);

// A row of the table with what it does to the options.
struct row_reader {
    option_row row;
    // Returns true once the value is stored, or false with the reason in err. The table's lambdas
    // capture nothing, which is what lets them convert to this plain pointer.
    reader read;  // for a switch, called with an empty value
};

// The frontends' values serve as bits: a row's mask joins them with |, and a reader tests its own
// with &. This holds as long as each frontend has a bit of its own.
constexpr unsigned SIM = static_cast<unsigned>(frontend::sim), WINDOW = static_cast<unsigned>(frontend::window),
                   SHOT = static_cast<unsigned>(frontend::shot), PAGE = static_cast<unsigned>(frontend::page);
constexpr unsigned ALL = SIM | WINDOW | SHOT | PAGE;

// Built at the first call and never changed after, so the pointers find_row hands out stay good.
// The order of the rows matters to parse_address, which names the first problem in this order.
const std::vector<row_reader>& rows() {
    static const std::vector<row_reader> table = {
        {{"--bot", nullptr, ALL, "the autopilot plays the run"},
         [](const std::string&, game_options& o, std::string&) { return o.bot = true; }},
        {{"--crowd", nullptr, ALL, "every tick of a run starts with every wave, creature and effect slot filled"},
         [](const std::string&, game_options& o, std::string&) { return o.crowd = true; }},
        {{"--stage", "S", ALL, "enter a run on kanagawa, moonlight, redfuji or night at once"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (!stage_from_name(v, o.stage)) {
                 err = "--stage must be kanagawa, moonlight, redfuji or night, not \"" + v + "\"";
                 return false;
             }
             // The assignment's own value, true, is the result. The flag is set after the name is
             // accepted, and read_replay_file later refuses a replay when it is set.
             return o.has_stage = true;
         }},
        {{"--character", "N", ALL, "the chosen character, 0 to 4 (the saved one otherwise)"},
         [](const std::string& v, game_options& o, std::string& err) {
             int64_t n = 0;
             if (!parse_int(v, 0, 4, n)) {
                 err = "--character must be 0 to 4, not \"" + v + "\"";
                 return false;
             }
             o.character = static_cast<int>(n);
             return true;
         }},
        {{"--seed", "N", ALL, "seed of the game's random source (1)"},
         [](const std::string& v, game_options& o, std::string& err) {
             int64_t n = 0;
             // The bound is that of int64_t, so the upper half of the uint64_t range cannot be
             // given. A minus sign fails the range and a plus sign fails the parse.
             if (!parse_int(v, 0, INT64_MAX, n)) {
                 err = "--seed must be a whole number of 0 or more, not \"" + v + "\"";
                 return false;
             }
             o.seed = static_cast<uint64_t>(n);
             return true;
         }},
        {{"--ticks", "N", SIM | SHOT, "root ticks to run, 1/60 s of game time each (600)"},
         [](const std::string& v, game_options& o, std::string& err) {
             int64_t n = 0;
             // The upper limit of 100000000 ticks at 1/60 s is about 1.67 million seconds, or 19
             // days of game time.
             if (!parse_int(v, 1, 100000000, n)) {
                 err = "--ticks must be 1 to 100000000, not \"" + v + "\"";
                 return false;
             }
             o.ticks = n;
             return true;
         }},
        {{"--screen", "WxH", SIM | WINDOW | SHOT, "screen in pixels (1080x1920; the window: its first size)"},
         [](const std::string& v, game_options& o, std::string& err) {
             size_t x = v.find('x');
             int64_t w = 0, h = 0;
             // The missing "x" is tested first, because the substr calls need a real position.
             // "1080x1920" splits into 1080 and 1920; in "100x200x300" the second part is
             // "200x300", which parse_int refuses.
             if (x == std::string::npos || !parse_int(v.substr(0, x), 100, 16384, w) ||
                 !parse_int(v.substr(x + 1), 100, 16384, h)) {
                 err = "--screen must be WxH in pixels, each 100 to 16384, not \"" + v + "\"";
                 return false;
             }
             o.screen_w = static_cast<int>(w);
             o.screen_h = static_cast<int>(h);
             return true;
         }},
        {{"--frame-dt", "S", SIM | SHOT, "seconds per displayed frame, 0.001 to 1 (1/60)"},
         [](const std::string& v, game_options& o, std::string& err) {
             double d = 0;
             if (!parse_double(v, d) || !frame_dt_in_range(d)) {
                 err = "--frame-dt must be seconds from 0.001 to 1, not \"" + v + "\"";
                 return false;
             }
             o.frame_dt = d;
             return true;
         }},
        {{"--lang", "CODE", ALL, "device language: ja, en, zh-Hant, zh-Hans, ko, fr or another code"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (!language_code_ok(v)) {
                 err = "--lang must be a language code such as ja, en, zh-Hant, not \"" + v + "\"";
                 return false;
             }
             o.lang = v;
             return true;
         }},
        {{"--pref", "NAME=VALUE", ALL,
          "a preference as the settings panel sets it (language=fr, reduced_motion=1, speed=85, captions=1, "
          "vibration=0); repeatable"},
         [](const std::string& v, game_options& o, std::string& err) {
             // The first "=" splits the text, so a value may itself hold one.
             const size_t eq = v.find('=');
             if (eq == std::string::npos) {
                 err = "--pref must be NAME=VALUE, such as speed=85, not \"" + v + "\"";
                 return false;
             }
             // A scratch object for trying the pair, so that a bad one is refused here. What is
             // kept is the text, in the order given, repeated names included.
             player_prefs check;
             if (!set_pref_text(check, v.substr(0, eq), v.substr(eq + 1), err)) return false;
             o.prefs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
             return true;
         }},
        {{"--data-dir", "DIR", SIM | WINDOW | SHOT, "the persistent data folder"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (v.empty()) {
                 err = "--data-dir needs a folder";
                 return false;
             }
             o.data_dir = v;
             return true;
         }},
        {{"--input", "FILE", SIM | SHOT, "scripted input, JSON Lines (docs/sim.md)"},
         [](const std::string& v, game_options& o, std::string&) {
             // Just the name is kept here. An empty one is accepted and read_input then treats it
             // as no script.
             o.input_file = v;
             return true;
         }},
        {{"--record", "FILE", SIM, "the replay of the first run finished (docs/replay.md)"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (v.empty()) {
                 err = "--record needs a file";
                 return false;
             }
             o.record_file = v;
             return true;
         }},
        {{"--replay", "FILE", SIM | SHOT | WINDOW, "plays a replay (.kwreplay) in place of a stage (docs/replay.md)"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (v.empty()) {
                 err = "--replay needs a file";
                 return false;
             }
             // The file is opened after all the arguments are read, so a --stage that comes later
             // on the line still counts against it.
             o.replay_file = v;
             return true;
         }},
        {{"--trace", "FILE", SIM, "the trace; - for standard output"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (v.empty()) {
                 err = "--trace needs a file or -";
                 return false;
             }
             o.trace = v;
             return true;
         }},
        {{"--assets", "DIR", SIM | WINDOW | SHOT, "asset folder (the one beside the program)"},
         [](const std::string& v, game_options& o, std::string&) {
             o.asset_dir = v;
             return true;
         }},
        {{"--out", "F.png", SHOT, "the picture of the frame after the last tick"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (v.empty()) {
                 err = "--out needs a file";
                 return false;
             }
             o.out_file = v;
             return true;
         }},
        // the installed game's own spelling of the shot: kelpora-wave --shot F.png
        {{"--shot", "F.png", SHOT, "the same as --out"},
         [](const std::string& v, game_options& o, std::string& err) {
             if (v.empty()) {
                 err = "--shot needs a file";
                 return false;
             }
             // Shares its field with --out: when both are given, the later one on the line wins.
             o.out_file = v;
             return true;
         }},
    };
    return table;
}

// The whole argument must equal the name, so "--seed=5" finds no row: a value has to be an
// argument of its own. Null when there is no such option.
const row_reader* find_row(std::string_view name) {
    for (const row_reader& r : rows())
        if (name == r.row.name) return &r;
    return nullptr;
}

// Runs before any option is read, so that --assets can replace the folder. The other fields keep
// what the caller passed in.
void start_defaults(game_options& o) { o.asset_dir = default_asset_dir(); }

// Reads the input script the options name (the simulator's and the shot's).
bool read_input(game_options& o, std::string& err) {
    if (o.input_file.empty()) return true;
    std::string text, e2;
    if (!read_sim_input(o.input_file, text, err)) return false;
    if (!parse_sim_input(text, o.events, e2)) {
        err = "--input " + o.input_file + ": " + e2;
        return false;
    }
    return true;
}

// Reads and checks the replay the options name: a file that cannot be used names itself in one line.
bool read_replay_file(frontend who, game_options& o, std::string& err) {
    if (o.replay_file.empty()) return true;
    if (o.has_stage) {
        err = "--replay plays its own stage: give no --stage with it";
        return false;
    }
    io_error ioe;
    std::optional<std::string> bytes = read_regular_file(o.replay_file, REPLAY_MAX_BYTES + 1, ioe);
    if (!bytes) {
        err = "--replay " + o.replay_file + ": " + (ioe.kind == file_error::too_large ? std::string("replay: larger than a replay ever is") : ioe.text);
        return false;
    }
    replay r;
    replay_error re;
    if (!decode_replay(*bytes, r, re)) {
        // the window opens on its title and says there, in the player's words, why nothing plays
        if (who == frontend::window) {
            // Success without a replay: `watch` is left as it was and the reason goes into
            // replay_refused. A file that cannot be read at all has already failed above, for the
            // window too.
            o.replay_refused = re;
            return true;
        }
        err = "--replay " + o.replay_file + ": " + re.text;
        return false;
    }
    o.watch = std::move(r);
    return true;
}

// %XX and + as a browser's URLSearchParams decodes them
std::string url_decode(std::string_view s) {
    std::string out;
    // Decoding never lengthens the text, so this is room enough.
    out.reserve(s.size());
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it
            // falls to the last branch and stays as written.
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Names are kept with their dashes whichever reader filled the list, so ask for "--seed", not
// "seed".
bool game_options::given(std::string_view name) const {
    return std::find(given_names.begin(), given_names.end(), name) != given_names.end();
}

bool frame_dt_in_range(double seconds) {
    // the double test first: a double beyond the float's range has no float to convert to
    if (!(seconds > 0 && seconds < 2)) return false;
    // The bounds are tested on the rounded float, so a double just outside one passes if its float
    // is within. NaN has already failed the comparisons above.
    const float dt = static_cast<float>(seconds);
    return dt >= SIM_FRAME_DT_MIN && dt <= SIM_FRAME_DT_MAX;
}

// Checks the form alone: 1 to 35 ASCII letters, digits, "-" or "_". A code for no real language
// passes.
bool language_code_ok(std::string_view v) {
    return !v.empty() && v.size() <= 35 &&
           v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
               std::string_view::npos;
}

// The rows without their readers, in the same order, copied once at the first call.
const std::vector<option_row>& option_table() {
    static const std::vector<option_row> table = [] {
        std::vector<option_row> t;
        for (const row_reader& r : rows()) t.push_back(r.row);
        return t;
    }();
    return table;
}

// `args` must leave out the program's name, since args[0] is read as an option. An option given
// twice is read twice, and for those with a single field the last value stands.
bool parse_options(frontend who, const std::vector<std::string>& args, game_options& o, std::string& err) {
    start_defaults(o);
    const unsigned me = static_cast<unsigned>(who);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const row_reader* r = find_row(a);
        if (!r || !(r->row.frontends & me)) {
            // the simulator's options mean nothing to the window: refused by name, not ignored
            if (r && who != frontend::sim && (r->row.frontends & SIM))
                err = a + " is an option of the simulator (./kelpora sim)";
            else
                err = "unknown option \"" + a + "\"";
            return false;
        }
        std::string v;
        if (r->row.value) {
            if (i + 1 >= args.size()) {
                err = a + " needs a value";
                return false;
            }
            // The next argument is the value whatever it looks like: "--stage --bot" tries "--bot"
            // as a stage and fails there.
            v = args[++i];
        }
        if (!r->read(v, o, err)) return false;
        o.given_names.push_back(a);
    }
    // Files come last, when all options are known. A script that fails keeps the replay from being
    // read, so err holds the first problem.
    return read_input(o, err) && read_replay_file(who, o, err);
}

// Parameters that match no option of the page are passed over, where the command line would refuse
// them.
bool parse_address(std::string_view query, game_options& o, std::string& err) {
    start_defaults(o);
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    // the parameters in the address's order, decoded
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<bool> has_value;
    for (size_t pos = 0; pos <= query.size();) {
        size_t amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view part = query.substr(pos, amp - pos);
        pos = amp + 1;
        if (part.empty()) continue;
        size_t eq = part.find('=');
        // Split first and decoded after, so that an encoded "&" or "=" stays part of its text:
        // "pref=speed%3D85" gives the name "pref" and the value "speed=85".
        params.emplace_back(url_decode(part.substr(0, eq)),
                            eq == std::string_view::npos ? std::string() : url_decode(part.substr(eq + 1)));
    }
    // in the table's order, so that the first problem named is the same whatever the address's order
    for (const row_reader& r : rows()) {
        if (!(r.row.frontends & PAGE)) continue;
        const std::string key = std::string(r.row.name).substr(2);
        // a preference is set as often as the address names one; any other option once
        const bool every = key == "pref";
        bool seen = false;
        for (const auto& [name, value] : params) {
            // For an option other than pref the first value in the address counts and repeats are
            // skipped, the reverse of the command line.
            if (name != key || (seen && !every)) continue;
            seen = true;
            if (!r.read(value, o, err)) {
                // the address names its options without the dashes
                for (size_t at = err.find("--"); at != std::string::npos; at = err.find("--", at)) err.erase(at, 2);
                // With the dashes gone, a bad character reads: in the address: character must be 0
                // to 4, not "9".
                err = "in the address: " + err;
                return false;
            }
        }
        // Recorded once, however many times a preference was named.
        if (seen) o.given_names.push_back(r.row.name);
    }
    return true;
}

}  // namespace kw
