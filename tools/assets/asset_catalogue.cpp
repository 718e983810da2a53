// The asset listing and the audit of the names the code asks for.
#include "tools/assets/asset_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "platform/synth/synth.h"
#include "player/autopilot.h"
#include "sound/sound.h"
#include "waves/wave_controler.h"

#ifndef KELPORA_DEFAULT_ASSET_DIR
// The fallback is a relative path, so without --assets the tool looks below the folder it is run
// from; a build can define another one.
#define KELPORA_DEFAULT_ASSET_DIR "assets"
#endif

namespace kw {

namespace fs = std::filesystem;

std::string asset_request::describe() const {
    std::string s = asset_kind_name(kind);
    if (!where.empty()) s += " " + where;
    s += " " + name;
    return s;
}

// ---- the recorder ------------------------------------------------------------------------------

namespace {

// The listener is a plain function with a void pointer, so the recorder travels as ctx and gets
// its type back here. The reason is left empty, which marks the name as absent rather than faulty.
void record_miss(void* ctx, asset_kind kind, std::string_view where, std::string_view name) {
    static_cast<asset_miss_recorder*>(ctx)->add(kind, where, name);
}

}  // namespace

// The listener holds the address of this object, so failed lookups land in add() from here until
// the destructor runs.
asset_miss_recorder::asset_miss_recorder() { set_asset_miss_listener(&record_miss, this); }

// This clears the listener and does not put an earlier one back, so the lifetimes of two recorders
// must not overlap.
asset_miss_recorder::~asset_miss_recorder() { set_asset_miss_listener(nullptr, nullptr); }

// Kind, where and name make the key; context and reason do not. A name missed under "tables" and
// again under "title" is kept once, with "tables" as its context, and a later call with another
// reason changes nothing.
void asset_miss_recorder::add(asset_kind kind, std::string_view where, std::string_view name, std::string_view why) {
    for (const auto& m : misses_)
        if (m.kind == kind && m.where == where && m.name == name) return;
    // The views may point at text that is gone after the call, so each one is copied into a
    // string.
    misses_.push_back({kind, std::string(where), std::string(name), context, std::string(why)});
}

// ---- the listing -------------------------------------------------------------------------------

namespace {

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) {
        if (!s.empty()) s += ',';
        s += x;
    }
    return s;
}

// A sprite can be known by name and still have no picture: a negative texture or an empty size
// counts as that. The listing and check_drawings share this test and so agree.
bool drawn(const sprite& s) { return s.texture >= 0 && s.size.x > 0 && s.size.y > 0; }

std::string size_text(const sprite& s) {
    // A stream prints a float 64 as "64", where std::to_string would give "64.000000".
    std::ostringstream o;
    o << s.size.x << "x" << s.size.y;
    if (!drawn(s)) o << " no-drawing";
    return o.str();
}

// The first skeleton in the object's tree, depth first.
const skeleton_player* first_skeleton(const world& w, obj_ref o) {
    // An empty reference ends the search with null, so callers need no test of their own before
    // calling.
    const game_object* g = o.get();
    if (!g) return nullptr;
    if (g->skeleton) return g->skeleton.get();
    const skeleton_player* found = nullptr;
    // The callback has no way to stop the walk, so the test on found keeps later siblings from
    // replacing the first hit.
    w.for_each_child(o, [&](obj_ref c) {
        if (!found) found = first_skeleton(w, c);
    });
    return found;
}

}  // namespace

std::vector<std::string> list_assets(runtime& rt, const std::string& sound_dir) {
    std::vector<std::string> out;

    // sheets and their sprites, in the manifest's order
    std::vector<std::string> sheets;
    std::vector<std::string> resources;
    for (const std::string& n : rt.sprites.names()) {
        // A colon parts the sheet from the sprite: "a:b" is sprite b of sheet a. A name without
        // one is a resource and waits in its own list, to be printed after the sheets.
        size_t colon = n.find(':');
        if (colon == std::string::npos) {
            resources.push_back(n);
            continue;
        }
        std::string sh = n.substr(0, colon);
        // The linear search keeps the sheets in the order they are first seen, which a set would
        // lose.
        if (std::find(sheets.begin(), sheets.end(), sh) == sheets.end()) sheets.push_back(sh);
    }
    for (const std::string& sh : sheets) {
        const sprite_sheet* s = rt.sprites.sheet(sh);
        out.push_back("sheet " + sh + " sprites=" + std::to_string(s->sprites.size()));
        // The sprite lines come from the sheet itself; the names above only told which sheets
        // there are.
        for (const sprite& sp : s->sprites) out.push_back("sprite " + sh + " " + sp.name + " " + size_text(sp));
    }
    for (const std::string& r : resources) out.push_back("resource " + r + " " + size_text(*rt.sprites.resource(r)));

    for (const std::string& m : rt.materials.names()) {
        const material* mat = rt.materials.find(m);
        out.push_back("material " + m + " texture=" + (mat->texture.empty() ? std::string("-") : mat->texture));
    }

    for (const skeleton_data* sk : rt.templates.skeletons()) {
        std::vector<std::string> anims;
        for (const auto& a : sk->animations) {
            std::ostringstream o;
            o << a.name << ":" << a.duration;
            anims.push_back(o.str());
        }
        out.push_back("skeleton " + sk->name + " bones=" + std::to_string(sk->bones.size()) +
                      " slots=" + std::to_string(sk->slots.size()) + " animations=" + joined(anims));
    }

    // templates: built into a world of their own, so that what they are made of can be read
    world scratch;
    for (const std::string& t : rt.templates.template_names()) {
        obj_ref o = rt.templates.instantiate(scratch, t, {}, nullptr);
        std::string line = "template " + t;
        // The skeleton may sit on a descendant, so the whole tree is searched, while the children
        // listed below are the direct ones only. Either part is left off the line when there is
        // nothing to show.
        if (const skeleton_player* sp = first_skeleton(scratch, o); sp && sp->data()) {
            const skeleton_data& d = *sp->data();
            std::vector<std::string> anims, bones;
            for (const auto& a : d.animations) anims.push_back(a.name);
            for (const auto& b : d.bones) bones.push_back(b.name);
            line += " skeleton=" + d.name + " animations=" + joined(anims) + " bones=" + joined(bones);
        }
        std::vector<std::string> children;
        scratch.for_each_child(o, [&](obj_ref c) { children.push_back(c->name); });
        if (!children.empty()) line += " children=" + joined(children);
        out.push_back(line);
        // sp points into the object's tree, so the object may go only once its line is finished.
        scratch.destroy(o);
    }

    for (const std::string& s : rt.scenes.names()) out.push_back("scene " + s);

    // sounds: the synthesizer's scores, and WAV files beside them
    synth::library lib;
    std::string err;
    std::vector<std::string> sounds;
    // A folder that does not open as a library is no error here: the listing goes on with the WAV
    // files.
    if (lib.open(sound_dir, err)) {
        for (const std::string& n : lib.names()) {
            synth::score sc;
            std::string why;
            // Each score is loaded just to learn whether it can be; one that fails is still
            // listed, marked "broken".
            sounds.push_back("sound " + n + (lib.load_score(n, sc, why) ? "" : " broken"));
        }
    }
    // With an error code a folder that cannot be opened gives an empty walk instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sound_dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".wav")
            sounds.push_back("sound sound/" + e.path().stem().string() + " wav");
    // Scores and WAV files come from two walks, and a directory has no fixed order, so one sort
    // over both makes the listing repeatable.
    std::sort(sounds.begin(), sounds.end());
    out.insert(out.end(), sounds.begin(), sounds.end());
    return out;
}

// ---- the audit ---------------------------------------------------------------------------------

namespace {

struct temp_folder {
    std::string path;
    temp_folder() {
        // mkdtemp writes the chosen name over the six X's, so the template must be a writable
        // array and not a literal.
        char tmpl[] = "/tmp/kelpora-assets-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        path = d ? d : "";
    }
    ~temp_folder() {
        std::error_code ec;
        // An empty path means the folder was never made. The error code keeps a failed removal
        // from throwing out of the destructor.
        if (!path.empty()) fs::remove_all(path, ec);
    }
    // A copy would own the same folder, and the first of the two to go would delete it under the
    // other.
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
};

// One game on the headless runtime, with the clips it asks for written down.
struct session {
    // Members are destroyed in reverse order: the app goes first, then the runtime it was started
    // on, and the data folder last, when neither can use it any more.
    temp_folder data;
    std::unique_ptr<runtime> rt = std::make_unique<runtime>();
    app a;
    std::set<std::string>* sounds = nullptr;

    // Each session gets a fresh data folder and the same seed, so no run inherits saved state from
    // the one before. All setup is done before start_app, which loads the assets and may already
    // ask for clips.
    bool start(const audit_options& opt, std::set<std::string>& heard, std::string& err) {
        if (data.path.empty()) {
            err = "cannot make a temporary data folder";
            return false;
        }
        sounds = &heard;
        make_headless(*rt);
        rt->rng.reseed(opt.seed);
        rt->device.screen_width = 1080;
        rt->device.screen_height = 1920;
        rt->device.set_language("en");
        rt->data.set_folder(data.path);
        // headless, so the synthesizer is off and this is the only listener
        rt->audio.set_load_listener([&heard](std::string_view path) { heard.emplace(path); });
        return start_app(*rt, opt.asset_dir, a, err);
    }

    // Plays n game ticks by drawing frames, since a frame need not advance the tick count by
    // exactly one. The loop ends early when the game asks to quit, and total grows by the ticks
    // really played: from 100 with n = 50, end is 150, and a quit at 120 adds 120 - (150 - 50) =
    // 20.
    void run_ticks(int64_t n, int64_t& total) {
        main_cont& mc = *a.main;
        const int64_t end = mc.tick_count + n;
        int64_t idle = 0;
        while (mc.tick_count < end && !rt->device.quit_requested) {
            int64_t before = mc.tick_count;
            rt->frame(1.0f / 60.0f);
            // Frames that advance no tick are counted over the whole call, not in a row. Past
            // 100000 of them the run is given up, so a game that stands still cannot hang the
            // audit.
            if (mc.tick_count == before && ++idle > 100000) break;
        }
        total += mc.tick_count - (end - n);
    }
};

// Asks for the names in the tables directly, so pictures that no run happens to show are checked
// too. The results of the sprite lookups are dropped on purpose: the lookup is made so that the
// listener hears it fail.
void check_static_tables(runtime& rt, const app& a, asset_miss_recorder& rec, std::set<std::string>& sounds) {
    rec.context = "tables";
    const anim_cont& fx = *a.anim;
    for (const char* r : fx.image_spl_board) rt.sprites.resource(r);
    for (const char* r : fx.image_spl_jump1) rt.sprites.resource(r);
    for (const char* r : fx.image_spl_jump2) rt.sprites.resource(r);
    auto sheet1 = [&](const char* const* names, size_t n) {
        for (size_t i = 0; i < n; ++i) a.gen->sprite_menu(1, names[i]);
    };
    sheet1(fx.image_spl_dot, std::size(fx.image_spl_dot));
    sheet1(fx.image_cloud, std::size(fx.image_cloud));
    sheet1(fx.image_whale_sp, std::size(fx.image_whale_sp));
    sheet1(fx.image_chidori, std::size(fx.image_chidori));
    sheet1(fx.image_oiwa_break, std::size(fx.image_oiwa_break));
    sheet1(fx.image_oiwa_debris, std::size(fx.image_oiwa_debris));
    // Here the answer of has() is turned into a miss by hand, as it is for the character templates
    // and the two menu sheets below.
    if (!rt.templates.has(fx.pf_sprite)) rec.add(asset_kind::template_object, {}, fx.pf_sprite);
    for (const auto& cp : a.gen->ch_param)
        if (cp.pf_name && !rt.templates.has(cp.pf_name)) rec.add(asset_kind::template_object, {}, cp.pf_name);
    if (!a.gen->spdata_menu1) rec.add(asset_kind::sheet, {}, "image/kelpora_image1");
    if (!a.gen->spdata_menu2) rec.add(asset_kind::sheet, {}, "image/kelpora_image2");
    // Clips are only gathered here. Whether they exist is settled once, at the end of
    // audit_assets, for tables and runs together.
    for (const se_data& se : a.snd->se_table)
        if (se.file && *se.file) sounds.emplace(se.file);
    // Each stage has two names, the music and its ending, and either may be null.
    for (int s = 0; s < STAGE_COUNT; ++s)
        for (const char* m : {stage_music(stagename(s)), stage_music_end(stagename(s))})
            if (m) sounds.emplace(m);
}

// Every sprite of the manifest is there because something shows it: one without a drawing
// shows nothing.
void check_drawings(runtime& rt, asset_miss_recorder& rec) {
    rec.context = "manifest";
    for (const std::string& n : rt.sprites.names()) {
        size_t colon = n.find(':');
        const sprite* s = colon == std::string::npos ? rt.sprites.resource(n)
                                                     : rt.sprites.in_sheet(n.substr(0, colon), n.substr(colon + 1));
        // A null sprite is passed over, because a lookup that finds nothing is the listener's
        // business; this adds names that are found but cannot be drawn.
        if (s && !drawn(*s)) {
            if (colon == std::string::npos) rec.add(asset_kind::resource, {}, n, "no drawing");
            else rec.add(asset_kind::sprite, n.substr(0, colon), n.substr(colon + 1), "no drawing");
        }
    }
}

// Every effect kind with every picture parameter, each played to its end.
void run_effects(session& s, asset_miss_recorder& rec, int64_t& ticks) {
    rec.context = "effects";
    anim_cont& fx = *s.a.anim;
    // Value 0 is skipped, so the kinds run from 1 to EFFTYPE_COUNT - 1. For each, eight effects
    // with parameters 0 to 7 start together and share one run of 150 ticks.
    for (int t = 1; t < EFFTYPE_COUNT; ++t) {
        for (int prm = 0; prm < 8; ++prm) fx.effect_set({.type = efftype(t), .pos1 = {0, 0, 0}, .prm1 = prm,
            .parent = fx.root});
        s.run_ticks(150, ticks);
        // What is still alive is cleared, so that the next kind starts with an empty pool.
        fx.delete_effect_all();
    }
}

// No ticks are run: the calls themselves load the clips, and the load listener notes the paths.
// The stage is switched because the music calls choose their track by it, and it is put back at
// the end.
void run_music(session& s, asset_miss_recorder& rec) {
    rec.context = "music";
    sound& snd = *s.a.snd;
    snd.music_setting_play();
    stagename was = s.a.gen->pdata.stage;
    for (int st = 0; st < STAGE_COUNT; ++st) {
        s.a.gen->pdata.stage = stagename(st);
        snd.bgm_play();
        snd.bgm_end_play();
        snd.bgm_stop();
    }
    snd.wave_sound_play();
    snd.wave_sound_stop();
    s.a.gen->pdata.stage = was;
}

// Labels for the context of a miss only. They are indexed by the stage number, so their order must
// follow stagename.
const char* const STAGE_NAMES[STAGE_COUNT] = {"kanagawa", "moonlight", "redfuji", "night"};

}  // namespace

bool audit_assets(const audit_options& opt, audit_result& out, std::string& err) {
    out = {};
    asset_miss_recorder rec;
    std::set<std::string> sounds;

    {
        // The block ends this session, with its runtime and folder, before the stage runs begin.
        // The recorder and the clip set live outside it and go on collecting.
        session s;
        if (!s.start(opt, sounds, err)) return false;
        check_static_tables(*s.rt, s.a, rec, sounds);
        check_drawings(*s.rt, rec);
        rec.context = "title";
        s.run_ticks(opt.title_ticks, out.ticks_run);
        run_effects(s, rec, out.ticks_run);
        run_music(s, rec);
    }

    for (int st = 0; st < STAGE_COUNT; ++st) {
        // With every_character off both bounds are -1, so the loop runs once and the character
        // stays as the save has it; otherwise it runs from 0 to 4.
        const int first = opt.every_character ? 0 : -1, last = opt.every_character ? 4 : -1;
        for (int ch = first; ch <= last; ++ch) {
            session s;
            rec.context = "start";
            if (!s.start(opt, sounds, err)) return false;
            general& g = *s.a.gen;
            if (ch >= 0) g.save1.character = ch;
            // The saved number is clamped before it is used as an index, since with ch at -1 it
            // comes from the save.
            const int chosen = std::clamp(g.save1.character, 0, 4);
            rec.context = std::string(STAGE_NAMES[st]) + " " + g.ch_param[static_cast<size_t>(chosen)].pf_name;
            g.pdata.stage = stagename(st);
            g.pdata.mode_next = playmode::PLAY1;
            autopilot bot;
            headless_finger finger;
            runtime& rt = *s.rt;
            // The hook runs before each tick, so the autopilot's touch is in place when the game
            // reads its input. The controller is looked up anew every time, and the bot is handed
            // null as long as the play scene has none.
            s.a.main->before_tick = [&] {
                const game_object* pc = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
                const bot_touch t = bot.decide(g, pc ? pc->get_component<wave_controler>() : nullptr);
                if (t.down) finger.set(t.phase, t.world);
                else finger.hold();
                finger.apply(rt);
            };
            s.run_ticks(opt.stage_ticks, out.ticks_run);
            // The hook refers to bot and finger, which are destroyed before the session, so it is
            // dropped while they still exist.
            s.a.main->before_tick = nullptr;
        }
    }

    // the clips: a score for the synthesizer or a WAV file beside the scores
    rec.context = "sound";
    synth::library lib;
    std::string lerr;
    const std::string sound_dir = opt.asset_dir + "/sound";
    const bool have_lib = lib.open(sound_dir, lerr);
    for (const std::string& p : sounds) {
        std::error_code ec;
        // For a clip "sound/se01combo" this takes a score of that name in the library or the file
        // sound/se01combo.wav below the asset folder. Without a library only the file counts.
        bool found = (have_lib && lib.has(p)) || fs::is_regular_file(opt.asset_dir + "/" + p + ".wav", ec);
        if (!found) rec.add(asset_kind::sound, {}, p);
    }
    out.sounds_asked.assign(sounds.begin(), sounds.end());
    out.missing = rec.misses();
    return true;
}

// ---- the command -------------------------------------------------------------------------------

int assets_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    const char* cmd = "kelpora assets";
    audit_options opt;
    opt.asset_dir = KELPORA_DEFAULT_ASSET_DIR;
    bool list = true, check = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // as an option. It gives false when the option is the last argument.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--assets") {
            if (!value(opt.asset_dir)) {
                errs << cmd << ": --assets needs a folder\n";
                return 2;
            }
        } else if (a == "--ticks") {
            // Digits only, and at most nine of them, so the largest value is 999999999 and
            // std::stoll cannot throw.
            if (!value(v) || v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) {
                errs << cmd << ": --ticks needs a whole number of ticks\n";
                return 2;
            }
            opt.stage_ticks = std::stoll(v);
        } else if (a == "--quick") {
            // Options apply in order: "--quick --ticks 900" plays 900 ticks a stage, and the
            // reverse order plays 600.
            opt.stage_ticks = 600;
            opt.every_character = false;
        } else if (a == "--list") {
            check = false;
        } else if (a == "--check") {
            list = false;
        } else {
            errs << cmd << ": unknown option \"" << a << "\" (--assets DIR, --ticks N, --quick, --list, --check)\n";
            return 2;
        }
    }
    if (list) {
        runtime rt;
        make_headless(rt);
        rt.device.screen_width = 1080;
        rt.device.screen_height = 1920;
        temp_folder data;
        rt.data.set_folder(data.path);
        app a;
        std::string err;
        if (!start_app(rt, opt.asset_dir, a, err)) {
            errs << cmd << ": " << err << "\n";
            return 1;
        }
        for (const std::string& line : list_assets(rt, opt.asset_dir + "/sound")) out << line << "\n";
        // The listing and the report go to different streams; flushing here puts the listing out
        // before the audit starts its long run.
        out.flush();
    }
    if (!check) return 0;
    audit_result res;
    std::string err;
    if (!audit_assets(opt, res, err)) {
        errs << cmd << ": " << err << "\n";
        return 1;
    }
    for (const asset_request& m : res.missing)
        errs << "missing " << m.describe() << (m.why.empty() ? "" : " (" + m.why + ")") << " [asked in " << m.asked_in
             << "]\n";
    if (res.missing.empty()) {
        errs << cmd << ": nothing missing (" << res.ticks_run << " ticks played, " << res.sounds_asked.size()
             << " sounds asked for)\n";
        return 0;
    }
    // The exit code is 1 here as for a game that cannot start; the text on the error stream tells
    // the two apart.
    errs << cmd << ": " << res.missing.size() << " missing (" << res.ticks_run << " ticks played)\n";
    return 1;
}

}  // namespace kw
