// The soak: the checks on the game's state, the driving of runs through the title and the result
// board, the crash line, and the figures.
#include "tools/soak/soak.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/headless/headless.h"
#include "player/autopilot.h"
#include "sound/sound.h"
#include "waves/wave_controler.h"

#ifndef KELPORA_DEFAULT_ASSET_DIR
#define KELPORA_DEFAULT_ASSET_DIR "assets"
#endif

namespace kw::soak {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

// ---- options ------------------------------------------------------------------------------------

bool parse_options(const std::vector<std::string>& args, options& o, std::string& err) {
    o.asset_dir = KELPORA_DEFAULT_ASSET_DIR;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--hours" && a != "--seed" && a != "--assets" && a != "--inject") {
            err = "unknown option \"" + a + "\" (--hours H, --seed N, --assets DIR)";
            return false;
        }
        if (i + 1 >= args.size()) {
            err = a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        if (a == "--hours") {
            char* end = nullptr;
            errno = 0;
            const double h = std::strtod(v.c_str(), &end);
            if (v.empty() || errno != 0 || end != v.c_str() + v.size() || !std::isfinite(h) || h <= 0 || h > 10000) {
                err = "--hours must be a number of hours above 0 and at most 10000, not \"" + v + "\"";
                return false;
            }
            o.hours = h;
        } else if (a == "--seed") {
            uint64_t n = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) {
                err = "--seed must be a whole number of 0 or more, not \"" + v + "\"";
                return false;
            }
            o.seed = n;
        } else if (a == "--assets") {
            if (v.empty()) {
                err = "--assets needs a folder";
                return false;
            }
            o.asset_dir = v;
        } else {
            // --inject KIND:TICK, for the tool's own tests: the fault goes into the game's state
            // before that tick of the soak
            const size_t colon = v.find(':');
            const std::string kind = v.substr(0, colon);
            int64_t t = 0;
            const char* b = colon == std::string::npos ? nullptr : v.data() + colon + 1;
            const char* e = v.data() + v.size();
            auto r = b ? std::from_chars(b, e, t) : std::from_chars_result{e, std::errc::invalid_argument};
            const bool tick_ok = b && b != e && r.ec == std::errc() && r.ptr == e && t >= 1;
            fault f = fault::none;
            if (kind == "nan") f = fault::nan;
            else if (kind == "slots") f = fault::slots;
            else if (kind == "crash") f = fault::crash;
            if (f == fault::none || !tick_ok) {
                err = "--inject must be nan, slots or crash, a colon and a tick of 1 or more, not \"" + v + "\"";
                return false;
            }
            o.inject = f;
            o.inject_tick = t;
        }
    }
    return true;
}

// ---- the checks ---------------------------------------------------------------------------------

namespace {

// Notes the first non-finite number; its name is put together only for the report.
struct finite_scan {
    std::string bad;
    bool ok() const { return bad.empty(); }

    template <class Name>
    bool num(float v, Name&& name) {
        if (std::isfinite(v)) return true;
        if (bad.empty()) {
            std::ostringstream s;
            s << "non-finite " << name() << " (" << v << ")";
            bad = s.str();
        }
        return false;
    }
    template <class Name>
    bool vec(Vector2 v, Name&& name) {
        return num(v.x, [&] { return name() + ".x"; }) && num(v.y, [&] { return name() + ".y"; });
    }
    template <class Name>
    bool vec(Vector3 v, Name&& name) {
        return num(v.x, [&] { return name() + ".x"; }) && num(v.y, [&] { return name() + ".y"; }) &&
               num(v.z, [&] { return name() + ".z"; });
    }
    bool num(float v, const char* name) { return num(v, [name] { return std::string(name); }); }
    bool vec(Vector2 v, const char* name) { return vec(v, [name] { return std::string(name); }); }
    bool vec(Vector3 v, const char* name) { return vec(v, [name] { return std::string(name); }); }
};

std::string object_path(const runtime& rt, obj_ref o) {
    std::string p;
    for (obj_ref at = o; at.alive(); at = rt.objects.parent_of(at)) p = "/" + at.get()->name + p;
    return p;
}

void scan_object(const runtime& rt, obj_ref o, finite_scan& f) {
    const game_object* g = o.get();
    if (!g || !f.ok()) return;
    auto named = [&](const char* what) { return [&rt, o, what] { return "object " + object_path(rt, o) + " " + what; }; };
    if (!f.vec(g->local_position, named("local_position")) || !f.vec(g->local_scale, named("local_scale")) ||
        !f.vec(g->local_rotation, named("local_rotation")))
        return;
    if (g->mesh)
        for (size_t k = 0; k < g->mesh->vertices.size(); ++k)
            if (!f.vec(g->mesh->vertices[k],
                       [&] { return "object " + object_path(rt, o) + " mesh vertex " + std::to_string(k); }))
                return;
    rt.objects.for_each_child(o, [&](obj_ref c) { scan_object(rt, c, f); });
}

const wave_controler* wave_field(const runtime& rt) {
    const game_object* pc = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
    return pc ? pc->get_component<wave_controler>() : nullptr;
}

}  // namespace

std::string check_finite(const app& a) {
    finite_scan f;
    const playdata& p = a.gen->pdata;
    f.vec(p.ch_pos, "pdata.ch_pos") && f.vec(p.ch_spd, "pdata.ch_spd") && f.vec(p.ch_pos_sub, "pdata.ch_pos_sub") &&
        f.vec(p.ch_spd_sub, "pdata.ch_spd_sub") && f.num(p.ch_flip, "pdata.ch_flip") &&
        f.num(p.ch_angle, "pdata.ch_angle") && f.vec(p.ch_hit_pos, "pdata.ch_hit_pos") &&
        f.vec(p.touch_pos_analog_origin, "pdata.touch_pos_analog_origin") &&
        f.num(p.cont_lr_analog, "pdata.cont_lr_analog") && f.num(p.fade_alpha, "pdata.fade_alpha");
    for (size_t i = 0; i < p.touch_pos_now.size() && f.ok(); ++i)
        f.vec(p.touch_pos_now[i], [i] { return "pdata.touch_pos_now[" + std::to_string(i) + "]"; });
    if (f.ok()) f.num(a.rt->main_camera.half_height, "camera.half_height");

    if (const wave_controler* wc = wave_field(*a.rt); wc && f.ok()) {
        f.num(wc->speed_now, "waves.speed_now") && f.num(wc->nextwave_cnt, "waves.nextwave_cnt") &&
            f.num(wc->wave_flip, "waves.wave_flip");
        for (size_t i = 0; i < wc->linepos.size() && f.ok(); ++i)
            f.vec(wc->linepos[i], [i] { return "waves.linepos[" + std::to_string(i) + "]"; });
        for (int i = 0; i < wave_controler::W_ALOT && f.ok(); ++i) {
            const wave_info& w = wc->waved[i];
            if (!w.active) continue;
            auto at = [i](const char* what) { return [i, what] { return "wave slot " + std::to_string(i) + " " + what; }; };
            f.num(w.flip, at("flip")) && f.num(w.wpos, at("wpos")) && f.num(w.base_y, at("base_y"));
        }
        for (int i = 0; i < creature_table::NPCMAX && f.ok(); ++i) {
            const npc_info& c = wc->creatures.npc[i];
            if (c.type == npctype::NONE) continue;
            auto at = [i, &c](const char* what) {
                return [i, &c, what] {
                    return "creature slot " + std::to_string(i) + " (" + name_of(c.type) + ") " + what;
                };
            };
            f.num(c.flip, at("flip")) && f.num(c.dx, at("dx")) && f.num(c.dy, at("dy")) && f.vec(c.spd, at("spd"));
        }
    }
    const anim_cont& ac = *a.anim;
    for (int i = 0; i < anim_cont::EFFECT_MAX && f.ok(); ++i) {
        const effect& e = ac.effdata[i];
        if (e.type == efftype::NONE) continue;
        auto at = [i, &e](const char* what) {
            return [i, &e, what] { return "effect slot " + std::to_string(i) + " (" + name_of(e.type) + ") " + what; };
        };
        f.num(e.time, at("time")) && f.num(e.flip, at("flip")) && f.num(e.scale, at("scale")) &&
            f.num(e.angle, at("angle")) && f.vec(e.pos, at("pos")) && f.vec(e.speed, at("speed"));
    }
    if (f.ok()) a.rt->objects.for_each_root([&](obj_ref o) { scan_object(*a.rt, o, f); });
    return f.bad;
}

std::string check_slots(const app& a, const slot_limits& limits) {
    auto over = [](const char* what, int n, int limit) {
        return std::to_string(n) + " live " + what + " slots, over the limit of " + std::to_string(limit);
    };
    const anim_cont& ac = *a.anim;
    int effects = 0;
    for (int i = 0; i < anim_cont::EFFECT_MAX; ++i) {
        const int t = static_cast<int>(ac.effdata[i].type);
        if (t < 0 || t >= EFFTYPE_COUNT)
            return "effect slot " + std::to_string(i) + " holds kind " + std::to_string(t) + ", which does not exist";
        effects += t != 0;
    }
    if (effects > limits.effects) return over("effect", effects, limits.effects);
    // the pool's passes run over slots 0 .. end_num
    if (ac.end_num < 0 || ac.end_num >= limits.effects)
        return "the effect pool's last slot end_num is " + std::to_string(ac.end_num) + ", outside 0.." +
               std::to_string(limits.effects - 1);

    const wave_controler* wc = wave_field(*a.rt);
    if (!wc) return {};
    int waves = 0;
    for (const wave_info& w : wc->waved) waves += w.active;
    if (waves > limits.waves) return over("wave", waves, limits.waves);
    int creatures = 0;
    for (int i = 0; i < creature_table::NPCMAX; ++i) {
        const npc_info& c = wc->creatures.npc[i];
        const int t = static_cast<int>(c.type);
        auto slot = [&] { return "creature slot " + std::to_string(i); };
        if (t < 0 || t >= NPCTYPE_COUNT) return slot() + " holds kind " + std::to_string(t) + ", which does not exist";
        if (c.type == npctype::NONE) continue;
        ++creatures;
        if (c.wave_array_num < 0 || c.wave_array_num >= limits.waves)
            return slot() + " (" + name_of(c.type) + ") names wave slot " + std::to_string(c.wave_array_num);
        if (c.parent_npc < creature_table::NO_PARENT || c.parent_npc >= limits.creatures)
            return slot() + " (" + name_of(c.type) + ") names parent slot " + std::to_string(c.parent_npc);
    }
    if (creatures > limits.creatures) return over("creature", creatures, limits.creatures);
    return {};
}

// Resident size: the game's own memory, the program's pages and what the allocator keeps. After the
// first cycle every stage, surfer, scene, template, sprite sheet and sound has been loaded and let
// go at least once, the effect pool's spare objects and the object store have met their peaks and
// the allocator's arenas have their working size: from then on the game's size at the title stays
// put. Measured on the headless game: 6.5 MiB after the first cycle and 6.5 MiB after each of the
// next thirteen (12 hours of game time), the size moving by less than 0.1 MiB. The allowance is
// 2 MiB, or a quarter of the size after the first cycle where that is more: twenty times that
// wobble, yet small beside any leak that matters over the hours a soak plays (ten bytes a tick are
// 2 MiB an hour; a display object or a buffer kept per run, some kilobytes, passes it within the
// few hundred runs of a long soak).
rss_verdict judge_rss(int64_t after_first_cycle_kb, int64_t end_kb) {
    rss_verdict v;
    if (after_first_cycle_kb <= 0 || end_kb <= 0) return v;
    v.judged = true;
    v.allowed_kb = std::max<int64_t>(2 * 1024, after_first_cycle_kb / 4);
    v.grew = end_kb - after_first_cycle_kb > v.allowed_kb;
    return v;
}

int64_t resident_kb() {
    std::ifstream in("/proc/self/statm");
    int64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// ---- where the soak is, for the crash line ------------------------------------------------------

namespace {

constexpr const char* STAGE_NAMES[STAGE_COUNT] = {"kanagawa", "moonlight", "redfuji", "night"};

// Read by the signal handler: plain numbers, written by the soak as it goes.
std::atomic<int> g_stage{-1}, g_character{-1};
std::atomic<bool> g_in_run{false};
std::atomic<int64_t> g_tick{0}, g_run{0}, g_run_tick{0};
struct sigaction g_previous[32];

// Async-signal-safe formatting: text and digits into a buffer.
void put(char*& p, const char* end, const char* s) {
    while (*s && p < end) *p++ = *s++;
}
void put_number(char*& p, const char* end, int64_t v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && n < 23);
    if (negative && p < end) *p++ = '-';
    while (n > 0 && p < end) *p++ = digits[--n];
}

// "at redfuji, character 3, tick 123456 (run 17, its tick 2345)"; between two runs "at the title
// after run 17 (redfuji, character 3), tick 123456".
void put_where(char*& p, const char* end, int64_t tick) {
    const int stage = g_stage.load();
    const char* stage_name = stage >= 0 && stage < STAGE_COUNT ? STAGE_NAMES[stage] : nullptr;
    if (!stage_name) {
        put(p, end, "at the title before the first run, tick ");
        put_number(p, end, tick);
        return;
    }
    if (g_in_run.load()) {
        put(p, end, "at ");
        put(p, end, stage_name);
        put(p, end, ", character ");
        put_number(p, end, g_character.load());
        put(p, end, ", tick ");
        put_number(p, end, tick);
        put(p, end, " (run ");
        put_number(p, end, g_run.load());
        put(p, end, ", its tick ");
        put_number(p, end, g_run_tick.load());
        put(p, end, ")");
        return;
    }
    put(p, end, "at the title after run ");
    put_number(p, end, g_run.load());
    put(p, end, " (");
    put(p, end, stage_name);
    put(p, end, ", character ");
    put_number(p, end, g_character.load());
    put(p, end, "), tick ");
    put_number(p, end, tick);
}

std::string where_text(int64_t tick) {
    char line[200] = {};
    char* p = line;
    put_where(p, line + sizeof line, tick);
    return std::string(line, p);
}

extern "C" void on_crash(int sig, siginfo_t* info, void* context) {
    char line[256] = {};
    char* p = line;
    const char* end = line + sizeof line - 1;
    const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : sig == SIGFPE ? "SIGFPE"
                       : sig == SIGBUS ? "SIGBUS" : sig == SIGILL ? "SIGILL" : "signal";
    put(p, end, "soak: crash (");
    put(p, end, name);
    put(p, end, ") ");
    put_where(p, end, g_tick.load());
    *p++ = '\n';
    ssize_t written = ::write(STDOUT_FILENO, line, static_cast<size_t>(p - line));
    (void)written;
    // then whatever handled the signal before (a sanitizer's report), else the default action
    const struct sigaction& prev = g_previous[sig];
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
        prev.sa_sigaction(sig, info, context);
    } else if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install_crash_line() {
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) {
        struct sigaction sa {};
        sa.sa_sigaction = on_crash;
        sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, &g_previous[sig]);
    }
}

// ---- the soak's own turn, around every tick of the game ---------------------------------------------

struct temp_data {
    std::string path;
    temp_data() {
        char tmpl[] = "/tmp/kelpora-soak-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        path = d ? d : "";
    }
    ~temp_data() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// How long a step may take before the soak calls the game stuck (ticks).
constexpr int64_t TITLE_LIMIT = 20 * 60;    // from the title's arrival to the run's start
constexpr int64_t RESULT_LIMIT = 30 * 60;   // from the fall to leaving the result board
constexpr int64_t LEAVE_LIMIT = 30 * 60;    // from the quit to the title
// A run the autopilot has not ended after this long is left through the pause panel's quit, so
// that every stage and surfer keeps its turn (its runs end by a fall within about five minutes).
constexpr int64_t RUN_LIMIT = 30 * 60 * 60;
constexpr int TITLE_INPUT = 60;             // the title's buttons take taps after 40 ticks
constexpr int START_AGAIN = 120;            // ticks before the stage's picture is tapped again
constexpr int RESULT_OK = 40;               // the board and its OK show 30 ticks into the result
constexpr int PRESS_EVERY = 30;             // a press that was not taken is tried again

class driver {
public:
    driver(runtime& rt, app& a, const options& opt, std::string data_dir)
        : rt_(rt), a_(a), opt_(opt), data_dir_(std::move(data_dir)) {
        target_ticks_ = static_cast<int64_t>(std::ceil(opt.hours * 3600.0 * 60.0));
    }

    summary& sum() { return sum_; }
    bool done() const { return done_ || !sum_.ok; }

    // Before each root tick: the presses of this tick and the autopilot's finger.
    void before_tick() {
        const int64_t tick = a_.main->tick_count + 1;
        g_tick = tick;
        if (opt_.inject == fault::crash && tick == opt_.inject_tick) crash();
        const playdata& pd = a_.gen->pdata;
        if (pd.mode_now == playmode::TITLE) {
            ++title_ticks_;
            if (title_ticks_ >= TITLE_INPUT) request_next_run();
        } else if (pd.mode_now == playmode::PLAY1) {
            ++run_tick_;
            g_run_tick = run_tick_;
            if (pd.pstatus == player_status::RESULT) {
                ++result_ticks_;
                if (result_ticks_ >= RESULT_OK && (result_ticks_ - RESULT_OK) % PRESS_EVERY == 0)
                    rt_.ui.press("push_ok", 0);
            } else if (pd.pstatus != player_status::FADEOUT && (leaving_ || run_tick_ > RUN_LIMIT || tick > target_ticks_)) {
                // out of the run the way a player leaves it: pause, then quit
                if (!leaving_) leave_tick_ = run_tick_;
                leaving_ = true;
                if ((run_tick_ - leave_tick_) % PRESS_EVERY == 0)
                    rt_.ui.press(pd.flg_pause ? "push_quit" : "push_pause_on", 0);
            }
        }
        bot_finger();
    }

    // After each root tick: the checks, then where the game is.
    void after_tick() {
        a_.snd->clear_trace();
        rt_.log.clear_recent();
        sum_.ticks = a_.main->tick_count;
        const playdata& pd = a_.gen->pdata;
        if (pd.mode_now == playmode::TITLE) {
            if (in_run_) arrive_at_title();
            // the end is measured at the title, where the first cycle's size was
            if (sum_.ticks >= target_ticks_) done_ = true;
            else if (title_ticks_ > TITLE_LIMIT) fail("stuck: the title did not start the next run");
        } else if (pd.mode_now == playmode::PLAY1) {
            if (!in_run_) start_of_run();
            if (result_ticks_ > RESULT_LIMIT) fail("stuck: the result board's OK was not taken");
            else if (leaving_ && run_tick_ - leave_tick_ > LEAVE_LIMIT) fail("stuck: the run could not be quit");
        }
    }

    // After each displayed frame, when the root tick and the scene's own tick have both run: the
    // state as the frame leaves it.
    void after_frame() {
        if (!sum_.ok) return;
        if (opt_.inject != fault::none && !injected_ && a_.main->tick_count >= opt_.inject_tick) inject();
        if (std::string bad = check_slots(a_); !bad.empty()) return fail(bad);
        if (std::string bad = check_finite(a_); !bad.empty()) return fail(bad);
    }

private:
    // At the title: the next stage and surfer of the cycle, by the title's own buttons.
    void request_next_run() {
        const int k = static_cast<int>(sum_.runs % RUNS_PER_CYCLE);
        const int stage = k / CHARACTERS, character = k % CHARACTERS;
        // the surfer button steps through the surfers one at a time, one tap a tick
        if (a_.gen->save1.character != character) {
            rt_.ui.press("push_character_change", 0);
            return;
        }
        // the stage's picture starts the run; the zoom into it takes 50 ticks, so a press that
        // was not taken is tried again only after that
        if (title_ticks_ - last_start_press_ >= START_AGAIN || last_start_press_ == 0) {
            rt_.ui.press("push_play_start", stage);
            last_start_press_ = title_ticks_;
        }
    }

    void start_of_run() {
        in_run_ = true;
        run_tick_ = 1;
        result_ticks_ = 0;
        leaving_ = false;
        ++sum_.runs;
        g_run = sum_.runs;
        g_run_tick = 1;
        const int stage = static_cast<int>(a_.gen->pdata.stage), character = a_.gen->save1.character;
        g_stage = stage;
        g_character = character;
        g_in_run = true;
        if (stage >= 0 && stage < STAGE_COUNT && character >= 0 && character < CHARACTERS)
            ++sum_.played[static_cast<size_t>(stage * CHARACTERS + character)];
    }

    void arrive_at_title() {
        in_run_ = false;
        g_in_run = false;
        title_ticks_ = 0;
        last_start_press_ = 0;
        if (sum_.runs % RUNS_PER_CYCLE == 0) {
            ++sum_.cycles;
            const int64_t rss = resident_kb();
            if (sum_.cycles == 1) sum_.rss_cycle_kb = rss;
            if (opt_.progress) {
                char line[160];
                std::snprintf(line, sizeof line, "soak: cycle %lld done at %.2f h of game time, rss %.1f MiB\n",
                              static_cast<long long>(sum_.cycles), static_cast<double>(sum_.ticks) / (3600.0 * 60.0),
                              static_cast<double>(rss) / 1024.0);
                *opt_.progress << line << std::flush;
            }
        }
    }

    void bot_finger() {
        const wave_controler* wc = wave_field(rt_);
        const bot_touch t = bot_.decide(*a_.gen, wc);
        if (t.down) finger_.set(t.phase, t.world);
        else finger_.hold();
        finger_.apply(rt_);
    }

    // The tests' faults go into the state between two frames, before the checks look at it.
    void inject() {
        injected_ = true;
        if (opt_.inject == fault::nan) a_.gen->pdata.ch_spd.y = std::nanf("");
        if (opt_.inject == fault::slots) a_.anim->end_num = anim_cont::EFFECT_MAX;
    }
    void crash() {
        // the test's crash leaves no core file and no data folder behind (a real one leaves the
        // folder, with the save file as it was)
        struct rlimit none {};
        ::setrlimit(RLIMIT_CORE, &none);
        std::error_code ec;
        fs::remove_all(data_dir_, ec);
        ::raise(SIGSEGV);
    }

    void fail(const std::string& what) {
        if (!sum_.ok) return;
        sum_.ok = false;
        sum_.failure = "soak: " + what + " " + where_text(a_.main->tick_count);
    }

    runtime& rt_;
    app& a_;
    const options& opt_;
    const std::string data_dir_;
    autopilot bot_;
    headless_finger finger_;
    summary sum_;
    int64_t target_ticks_ = 0;
    bool in_run_ = false, leaving_ = false, done_ = false, injected_ = false;
    int64_t run_tick_ = 0, result_ticks_ = 0, title_ticks_ = 0, leave_tick_ = 0, last_start_press_ = 0;
};

}  // namespace

bool run_soak(const options& opt, summary& out, std::string& err) {
    const auto wall_start = std::chrono::steady_clock::now();
    temp_data data;
    if (data.path.empty()) {
        err = "cannot make a temporary data folder";
        return false;
    }
    install_crash_line();
    g_stage = -1;
    g_character = -1;
    g_in_run = false;
    g_tick = g_run = g_run_tick = 0;

    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->rng.reseed(opt.seed);
    rt->device.set_language("en");
    rt->data.set_folder(data.path);
    app a;
    if (!start_app(*rt, opt.asset_dir, a, err)) return false;

    driver d(*rt, a, opt, data.path);
    d.sum().rss_start_kb = resident_kb();
    main_cont& mc = *a.main;
    mc.before_tick = [&] { d.before_tick(); };
    mc.after_tick = [&] { d.after_tick(); };
    constexpr float FRAME = 1.0f / 60.0f;
    while (!d.done()) {
        rt->frame(FRAME);
        d.after_frame();
    }
    mc.before_tick = nullptr;
    mc.after_tick = nullptr;

    summary& s = d.sum();
    s.rss_end_kb = resident_kb();
    // AddressSanitizer keeps freed memory in quarantine (up to 256 MiB): its size says nothing
    if (!UNDER_ADDRESS_SANITIZER) s.memory = judge_rss(s.rss_cycle_kb, s.rss_end_kb);
    if (s.ok && s.memory.grew) {
        char m[160];
        std::snprintf(m, sizeof m, "soak: memory grew from %.1f MiB after the first cycle to %.1f MiB at the end (%.1f MiB allowed) ",
                      static_cast<double>(s.rss_cycle_kb) / 1024.0, static_cast<double>(s.rss_end_kb) / 1024.0,
                      static_cast<double>(s.memory.allowed_kb) / 1024.0);
        s.ok = false;
        s.failure = m + where_text(s.ticks);
    }
    s.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    out = s;
    return true;
}

std::string summary_line(const summary& s) {
    auto mib = [](int64_t kb) {
        char b[32];
        std::snprintf(b, sizeof b, "%.1f MiB", static_cast<double>(kb) / 1024.0);
        return std::string(b);
    };
    char hours[32], wall[32];
    std::snprintf(hours, sizeof hours, "%.2f h", static_cast<double>(s.ticks) / (3600.0 * 60.0));
    std::snprintf(wall, sizeof wall, "%.1f s", s.wall_seconds);
    std::ostringstream l;
    l << "soak: " << hours << " of game time, " << s.runs << " runs (" << s.cycles << " cycles), " << s.ticks
      << " ticks, rss " << mib(s.rss_start_kb) << " at start, ";
    if (s.rss_cycle_kb > 0) l << mib(s.rss_cycle_kb) << " after the first cycle, ";
    l << mib(s.rss_end_kb) << " at end";
    if (!s.memory.judged)
        l << (UNDER_ADDRESS_SANITIZER ? " (memory not judged under AddressSanitizer)"
                                      : " (memory not judged: no complete cycle)");
    l << ", " << wall << " wall; " << (s.ok ? "no fault" : "FAILED");
    return l.str();
}

int soak_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    options opt;
    std::string err;
    if (!parse_options(args, opt, err)) {
        errs << "kelpora soak: " << err << "\n";
        return 2;
    }
    opt.progress = &errs;
    summary s;
    try {
        if (!run_soak(opt, s, err)) {
            errs << "kelpora soak: " << err << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        out << "soak: crash (exception: " << e.what() << ") "
            << where_text(g_tick.load()) << "\n";
        return 1;
    }
    out << summary_line(s) << "\n";
    if (!s.ok) out << s.failure << "\n";
    out.flush();
    return s.ok ? 0 : 1;
}

}  // namespace kw::soak
