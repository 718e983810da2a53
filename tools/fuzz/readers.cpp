// The readers of outside data under fuzzing, and the files they are seeded from.
#include "tools/fuzz/readers.h"

#include <cstdio>
#include <cstdlib>

#include "core/general.h"
#include "core/marks.h"
#include "core/prefs.h"
#include "replay/replay.h"
#include "replay/replay_share.h"

namespace kw::fuzz {

namespace {

[[noreturn]] void broken(const char* reader, const std::string& what) {
    std::fprintf(stderr, "fuzz %s: %s\n", reader, what.c_str());
    std::abort();
}

// ---- the save file (save01) ---------------------------------------------------------------------

// A record unlike the defaults in every field, as a player's save looks after a while.
save_data played_record() {
    save_data s;
    s.volume_se = 1;
    s.volume_bgm = 2;
    s.character = 3;
    s.menu_pic = 2;
    for (int i = 0; i < 16; ++i) {
        s.hiscore[i] = i < STAGE_COUNT ? 120 * (i + 1) + 7 : 0;
        s.play_count[i] = i < STAGE_COUNT ? 9 + 4 * i : 0;
        s.check_howto[i] = i < 6;
    }
    s.review_dialog = true;
    return s;
}

bool read_save(std::string_view bytes) {
    // a record no reader would make, to see that a refused file leaves it untouched
    save_data r;
    r.menu_pic = -12345;
    const save_data before = r;
    std::string err;
    if (!save_from_xml(bytes, r, err)) {
        if (err.empty()) broken("save", "refused without a reason");
        if (!(r == before)) broken("save", "a refused file changed the record");
        return false;
    }
    // the game writes what it read at the next save, and must read that back the same
    const std::string again = save_to_xml(r);
    save_data back;
    if (!save_from_xml(again, back, err)) broken("save", "the game's own writing of a read record is refused: " + err);
    if (!(back == r)) broken("save", "the game's own writing of a read record reads back differently");
    return true;
}

std::vector<std::string> save_seeds() {
    return {save_to_xml(save_data{}), save_to_xml(played_record())};
}

// ---- settings.json ------------------------------------------------------------------------------

bool read_settings(std::string_view bytes) {
    game_settings s;
    std::vector<std::string> notes;
    const bool ok = settings_from_json(std::string(bytes), s, notes);
    if (!ok && !(s == game_settings{})) broken("settings", "an unreadable file left values other than the defaults");
    if (!ok && notes.size() != 1) broken("settings", "an unreadable file did not get exactly one note");
    return ok;
}

// The file the game writes on its first start (settings_load), and one with every value set.
constexpr const char* FIRST_START_SETTINGS = R"({
  "support_mail": "",
  "developer_page": "",
  "apps": [
    {
      "name": "plumo",
      "preview": "pf_ad_plumo",
      "store_link": ""
    },
    {
      "name": "verto",
      "preview": "pf_ad_verto",
      "store_link": ""
    }
  ],
  "language": ""
}
)";

constexpr const char* FILLED_SETTINGS = R"({
  "support_mail": "help+wave@example.com",
  "developer_page": "https://example.com/developer",
  "apps": [
    {"name": "Plumo", "preview": "pf_ad_plumo", "store_link": "https://example.com/store/plumo"},
    {"name": "Verto", "preview": "pf_ad_verto", "store_link": "market://details?id=example.verto"}
  ],
  "language": "zh-Hant"
}
)";

std::vector<std::string> settings_seeds() { return {FIRST_START_SETTINGS, FILLED_SETTINGS}; }

// ---- prefs.json ---------------------------------------------------------------------------------

bool read_prefs(std::string_view bytes) {
    player_prefs p;
    std::vector<std::string> notes;
    const bool ok = prefs_from_json(std::string(bytes), p, notes);
    if (!ok && !(p == player_prefs{})) broken("prefs", "an unreadable file left values other than the defaults");
    if (!ok && notes.size() != 1) broken("prefs", "an unreadable file did not get exactly one note");
    if (!ok) return false;
    // what was read is what the game writes at the next change, and must read back the same
    player_prefs back;
    std::vector<std::string> again;
    if (!prefs_from_json(prefs_to_json(p), back, again) || !(back == p) || !again.empty())
        broken("prefs", "the game's own writing of read preferences reads back differently");
    return true;
}

std::vector<std::string> prefs_seeds() {
    player_prefs every;
    every.language = "zh-Hans";
    every.reduced_motion = true;
    every.speed = 70;
    every.captions = true;
    every.vibration = false;
    return {prefs_to_json(player_prefs{}), prefs_to_json(every)};
}

// ---- marks.json (the gentler speeds' bests, the lessons finished) ----------------------------------

bool read_marks(std::string_view bytes) {
    player_marks m;
    std::vector<std::string> notes;
    const bool ok = marks_from_json(std::string(bytes), m, notes);
    if (!ok && !(m == player_marks{})) broken("marks", "an unreadable file left values other than the defaults");
    for (const auto& best : m.gentle_best)
        for (int b : best)
            if (b < 0 || b > general::SCOREMAX) broken("marks", "a best outside the score figure's range was kept");
    // what was read is written back the same at the next save
    player_marks back;
    std::vector<std::string> again;
    if (!marks_from_json(marks_to_json(m), back, again) || !(back == m) || !again.empty())
        broken("marks", "the game's own writing of a read file reads back differently");
    return ok;
}

std::vector<std::string> marks_seeds() {
    player_marks m;
    *m.best_at(85, redfuji) = 321;
    *m.best_at(70, night) = 9999;
    m.lesson_done[kanagawa] = true;
    return {marks_to_json(player_marks{}), marks_to_json(m)};
}

// ---- replays (.kwreplay, the kept last and best runs, a link's or a file's) ---------------------------

bool read_replay(std::string_view bytes) {
    replay r;
    r.score = -77;
    replay_error err;
    if (!decode_replay(bytes, r, err)) {
        if (err.kind == replay_refusal::none || err.text.rfind("replay: ", 0) != 0 || err.text.find('\n') != std::string::npos)
            broken("replay", "refused without one line of reason: " + err.text);
        if (r.score != -77) broken("replay", "a refused replay changed the record");
        return false;
    }
    // what was read, written again, reads back to the same bytes once more
    const std::string again = encode_replay(r);
    replay back;
    if (!decode_replay(again, back, err)) broken("replay", "the game's own writing of a read replay is refused: " + err.text);
    if (encode_replay(back) != again) broken("replay", "the game's own writing of a read replay reads back differently");
    return true;
}

std::vector<std::string> replay_seeds() {
    replay r;
    r.build_id = replay_build_id();
    r.stage = moonlight;
    r.character = 2;
    r.speed = 85;
    r.rng[0] = 0x9e3779b97f4a7c15ull;
    r.rng[1] = 7;
    r.root_carry = 0.0166f;
    r.frames = {{40, 1.0f / 60}, {2, 1.0f / 30}, {10, 1.0f / 60}};
    r.ticks = 50;
    replay_tick t;
    t.screen_w = 1080;
    t.screen_h = 1920;
    r.inputs.push_back(t);
    for (int i = 10; i < 30; ++i) {
        t.at = i;
        t.touch_count = 1;
        t.phase = i == 10 ? touch_phase::began : touch_phase::moved;
        t.pixels = {500.0f + static_cast<float>(i) * 3.37f, 1500.5f};
        r.inputs.push_back(t);
    }
    t.at = 40;
    t.touch_count = 0;
    t.pad = {true, 0.5f, 0, PAD_A};
    r.inputs.push_back(t);
    r.keys = {{32, {key::arrow_right, true}}, {36, {key::arrow_right, false}}};
    r.presses = {{5, false, "push_pause_on", 0}, {44, true, "push_pause_off", 0}};
    r.backgrounds = {{20, false, true}, {21, false, false}};
    r.result = player_status::RESULT;
    r.score = 57;
    r.run_ticks = 45;
    replay quit = r;
    quit.quit = true;
    quit.stage = night;
    return {encode_replay(r), encode_replay(quit)};
}

// ---- a page's address carrying a replay ("#replay=<base64url>") ---------------------------------------

bool read_replay_link(std::string_view fragment) {
    std::string bytes, err;
    if (!bytes_from_fragment(fragment, bytes, err)) {
        if (err.rfind("replay link: ", 0) != 0 || err.find('\n') != std::string::npos)
            broken("replay_link", "refused without one line of reason: " + err);
        return false;
    }
    if (bytes.size() > REPLAY_MAX_BYTES) broken("replay_link", "more bytes than any replay holds");
    // the bytes go on to the replay's own reader, as the page's start hands them
    return read_replay(bytes);
}

std::vector<std::string> replay_link_seeds() {
    std::vector<std::string> out;
    for (const std::string& r : replay_seeds()) out.push_back("#" + replay_fragment(r));
    return out;
}

// ---- the list -------------------------------------------------------------------------------------

constexpr reader READERS[] = {
    {"save", read_save, save_seeds},
    {"settings", read_settings, settings_seeds},
    {"prefs", read_prefs, prefs_seeds},
    {"marks", read_marks, marks_seeds},
    {"replay", read_replay, replay_seeds},
    {"replay_link", read_replay_link, replay_link_seeds},
};

}  // namespace

std::span<const reader> readers() { return READERS; }

const reader* find_reader(std::string_view name) {
    for (const reader& r : READERS)
        if (name == r.name) return &r;
    return nullptr;
}

}  // namespace kw::fuzz
