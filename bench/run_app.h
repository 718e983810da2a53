// A run on the headless runtime for the benchmarks: the whole app entered into a run on a stage,
// played for a while by the autopilot, and one tick of everything a run does.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <stdlib.h>

#include "tests/temp_folder.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/headless/headless.h"
#include "player/autopilot.h"
#include "player/play_cont.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw::bench {

struct run_bench_app {
    kw::test::temp_folder dir{"bench"};
    std::unique_ptr<kw::runtime> rt = std::make_unique<kw::runtime>();
    kw::app a;
    kw::play_cont* pc = nullptr;
    kw::wave_controler* wc = nullptr;
    kw::autopilot bot;
    kw::headless_finger finger;

    // record: the replay's recorder hears every tick, as in the game; off, it is not attached
    run_bench_app(kw::stagename stage, uint64_t seed, bool record = true) {
        kw::make_headless(*rt);
        rt->rng.reseed(seed);
        rt->data.set_folder(dir.path);
        std::string err;
        if (!kw::start_app(*rt, KELPORA_ASSET_DIR, a, err)) throw std::runtime_error(err);
        if (!record) a.main->replays1 = nullptr;
        a.gen->pdata.stage = stage;
        a.gen->pdata.mode_next = kw::playmode::PLAY1;
        // through the mode machine into the run, then a while of play so that the effect pool and
        // the wave field are as busy as they get
        for (int i = 0; i < 900; ++i) {
            if (i == 4) find_run();
            tick();
        }
    }
    void find_run() {
        kw::game_object* g = rt->objects.find_child(rt->scenes.root_of("play"), "play_controler").get();
        if (!g) throw std::runtime_error("no play scene");
        pc = g->get_component<kw::play_cont>();
        wc = g->get_component<kw::wave_controler>();
    }
    // One tick of everything a run does in it, in the game's order.
    void tick() {
        const kw::bot_touch t = bot.decide(*a.gen, wc);
        if (t.down) finger.set(t.phase, t.world);
        else finger.hold();
        finger.apply(*rt);
        a.main->framework();
        if (!pc) return;
        pc->framework();
        for (int i = 0; i < kw::wave_controler::W_ALOT; ++i)
            if (wc->waved[i].active && wc->wave_draw[i]) wc->wave_draw[i]->framework();
    }
    bool over() const { return a.gen->pdata.pstatus == kw::player_status::RESULT; }
};

}  // namespace kw::bench
