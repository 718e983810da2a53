// The start of the game and the sound's composition.
#include "app/start.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "core/general.h"
#include "core/prefs.h"
#include "platform/runtime.h"
#include "platform/synth/clip_provider.h"
#include "replay/replay.h"
#include "sound/sound.h"
#include "title/title.h"

namespace kw {

namespace fs = std::filesystem;

data_folder::~data_folder() {
    if (!temporary_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool data_folder::open(const std::string& asked, const std::string& label, const char* temp_prefix,
                       std::string& err) {
    if (asked.empty()) {
        std::string tmpl = std::string("/tmp/") + temp_prefix + "-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            err = "cannot make a temporary data folder";
            return false;
        }
        path_ = tmpl;
        temporary_ = true;
        return true;
    }
    std::error_code ec;
    fs::create_directories(asked, ec);
    if (!fs::is_directory(asked, ec)) {
        err = label + ": not a folder and cannot be made";
        return false;
    }
    path_ = asked;
    return true;
}

namespace {

constexpr const char* SURF_CLIP = "sound/bgm_wave";  // the surf under every run

// Made ahead before the others: what the title plays (the buttons, the how-to pages, the
// settings' samples, the carousel's turn), then what every run soon plays (the splashes of the
// waves, the first catches).
constexpr se_name FIRST_SOUNDS[] = {se_name::BTN2,  se_name::BTN4,  se_name::HOWTO, se_name::BONUS,
                                    se_name::CHIDORI, se_name::SETTIG_MUSIC, se_name::BTN3, se_name::CHANGE,
                                    se_name::WAVE1, se_name::WAVE2, se_name::WAVE3, se_name::COIN,
                                    se_name::FISH1};

// Every clip rendered by the synthesizer, none before the title. The effects are made in the
// frontend's slices between frames, the title's first; then the surf and the music of the stage
// shown on the title, and at a run's start those of its stage if they are not made yet, so that
// the music starting with the run (after the lesson on the first two stages) and its ending
// cost nothing when they play.
bool install_synthesizer(runtime& rt, const std::string& asset_dir, app& a, std::string& err) {
    auto synth = std::make_shared<synth::clip_provider>();
    std::string serr;
    if (!synth->open(asset_dir + "/sound", serr)) {
        // no sound folder plays silence; a broken patch file is a broken asset
        if (serr.find("no such folder") == std::string::npos) {
            err = serr;
            return false;
        }
        rt.log.write("sound: " + serr + ": playing silence");
        return true;
    }
    general* g = a.gen;
    dev_log* log = &rt.log;
    audio_system* audio = &rt.audio;
    // The run's surf, its stage's music and ending are made in the slices before any other
    // clip, from the title's card on: held by the provider until they load. What is still
    // unmade when it starts is made there and then.
    const auto run_clips = [synth, audio](stagename st) {
        std::vector<std::string_view> ahead;
        for (const char* m : {SURF_CLIP, stage_music(st), stage_music_end(st)})
            if (m && !audio->loaded(m)) ahead.emplace_back(m);
        synth->make_ahead(ahead);
    };
    rt.audio.set_load_listener([g, run_clips](std::string_view path) {
        if (path == SURF_CLIP) run_clips(g->pdata.stage);
    });
    // on the title, once every effect is made: the clips of the stage whose card is shown
    rt.audio.set_ahead_check([synth, g, audio, run_clips] {
        const int st = title::stage_of_page(g->save1.menu_pic);
        if (g->pdata.mode_now == playmode::TITLE && st >= 0 && audio->pending_clips() == 0)
            run_clips(static_cast<stagename>(st));
        return synth->pending() > 0;
    });
    rt.audio.set_provider([synth, log](std::string_view path, audio_clip& clip) {
        if (synth->provide(path, clip)) return true;
        log->write("sound: " + synth->last_error());
        return false;
    });
    // A clip's samples are made when it first plays, or before that in the frontend's spare
    // time between frames, the title's own sounds first.
    rt.audio.set_finisher([synth](audio_clip& clip) { synth->finish(clip); });
    rt.audio.set_ahead_worker([synth, audio](double budget_s) {
        const bool more = synth->work_ahead(*audio, budget_s);
        if (synth->longest_step() > audio->longest_step_s) {
            audio->longest_step_s = synth->longest_step();
            audio->longest_step_clip = synth->longest_step_clip();
        }
        return more;
    });
    std::vector<std::string> first;
    for (se_name n : FIRST_SOUNDS)
        if (const char* f = a.snd->se_table[static_cast<size_t>(n)].file) first.emplace_back(f);
    synth->set_first(std::move(first));
    return true;
}

}  // namespace

bool compose_app(runtime& rt, const std::string& asset_dir, app& a, std::string& err) {
    app_hook sound_hook;
    if (rt.audio.synthesize)
        sound_hook = [&rt, asset_dir](app& started, std::string& e) { return install_synthesizer(rt, asset_dir, started, e); };
    return start_app(rt, asset_dir, a, err, sound_hook);
}

bool start_game(runtime& rt, const game_options& opt, const std::string& data_dir, app& a, std::string& err) {
    rt.rng.reseed(opt.seed);
    rt.device.set_language(opt.lang);
    rt.data.set_folder(data_dir);
    if (!compose_app(rt, opt.asset_dir, a, err)) return false;
    if (opt.character >= 0) a.gen->save1.character = opt.character;
    if (!opt.prefs.empty() && a.prefs) {
        // as the settings panel sets them, for this session: the file is left as it is
        player_prefs p = a.prefs->get();
        for (const auto& [name, value] : opt.prefs)
            if (!set_pref_text(p, name, value, err)) return false;  // checked when parsed: never
        a.prefs->set(p);
    }
    if (opt.watch) {
        // the replay brings its own stage, surfer and speed, and plays from the first frame
        if (!a.replays || !a.replays->watch(*opt.watch, err)) {
            if (err.empty()) err = "replay: cannot be played here";
            return false;
        }
    } else if (opt.has_stage) {
        // the same request the title makes when a stage is chosen
        a.gen->pdata.stage = opt.stage;
        a.gen->pdata.mode_next = playmode::PLAY1;
    }
    return true;
}

}  // namespace kw
