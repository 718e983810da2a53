// Cost of one run tick at its busiest: all 12 wave slots live, the creature table full (80 creatures
// of every family) and the effect pool full (240 effects), with the autopilot playing. Creatures
// caught or gone and effects that ended are made again between ticks, outside the measurement.
// Target: 40 us or less.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/run_app.h"

namespace {

using kw::bench::run_bench_app;
using kw::npctype;

// Kinds that live for a while on their own: a mix of every family, bound ones on the live waves.
constexpr npctype CROWD[] = {
    npctype::FISH1,      npctype::OCTOPUS,      npctype::FISH_FLYING_FORM, npctype::FAN_ENDLESS1, npctype::OIWA1,
    npctype::WHALE_STOP, npctype::ROCK_DOUBLE,  npctype::ROCK_CHIDORI1,    npctype::BOAT_MAN1,    npctype::AZARASHI1,
    npctype::HEIKE,      npctype::HEIKE_WOMAN,  npctype::FIRE_ENDLESS,     npctype::FIRE,         npctype::WING1,
    npctype::UMIBOUZU,
};

int live_creatures(const kw::wave_controler& wc) {
    int n = 0;
    for (const kw::npc_info& c : wc.npc) n += c.type != npctype::NONE;
    return n;
}

// Every free wave slot gets a wave, spread over the young half of a wave's life.
void fill_waves(kw::wave_controler& wc) {
    for (int k = 0; k < kw::wave_controler::W_ALOT; ++k)
        if (!wc.waved[k].active) wc.wave_start(0.05f + 0.04f * static_cast<float>(k));
}

void fill_creatures(run_bench_app& b, int& next_kind) {
    kw::wave_controler& wc = *b.wc;
    int guard = 0;
    while (live_creatures(wc) < kw::wave_controler::NPCMAX && guard++ < 400) {
        const npctype t = CROWD[next_kind++ % (sizeof CROWD / sizeof CROWD[0])];
        int slot = (next_kind * 5) % kw::wave_controler::W_ALOT;
        for (int k = 0; k < kw::wave_controler::W_ALOT && !wc.waved[slot].active; ++k)
            slot = (slot + 1) % kw::wave_controler::W_ALOT;
        const int point = t == npctype::ROCK_CHIDORI1 ? 540 : (t == npctype::OIWA1 || t == npctype::FAN_ENDLESS1 ? next_kind % 5 : 15);
        wc.npc_form(t, slot, wc.waved[slot].num, point, kw::wave_controler::NO_PARENT);
    }
}

int live_effects(const kw::anim_cont& ac) {
    int n = 0;
    for (const kw::effect& e : ac.effdata) n += e.type != kw::efftype::NONE;
    return n;
}

void fill_effects(run_bench_app& b) {
    constexpr kw::efftype kinds[] = {kw::efftype::SHINE_S1, kw::efftype::SHINE_S2, kw::efftype::FIRE_MINI,
                                     kw::efftype::SPLASH1};
    kw::anim_cont& ac = *b.a.anim;
    for (int guard = 0; live_effects(ac) < kw::anim_cont::EFFECT_MAX && guard < 2 * kw::anim_cont::EFFECT_MAX; ++guard) {
        const float x = static_cast<float>(guard % 9) * 60 - 240;
        ac.effect_set(kinds[guard % 4], {x, -200, 0}, 1, 1, 0, 0, b.wc->root);
    }
}

void BM_crowded_run_tick(benchmark::State& state) {
    auto b = std::make_unique<run_bench_app>(kw::night, 4);
    int next_kind = 0;
    int64_t restarts = 0;
    double creatures = 0, effects = 0, waves = 0;
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (b->over()) {
            b = std::make_unique<run_bench_app>(kw::night, 4 + static_cast<uint64_t>(++restarts));
        }
        fill_waves(*b->wc);
        fill_creatures(*b, next_kind);
        fill_effects(*b);
        creatures += live_creatures(*b->wc);
        effects += live_effects(*b->a.anim);
        for (const kw::wave_info& w : b->wc->waved) waves += w.active;
        ++n;
        state.ResumeTiming();
        b->tick();
    }
    state.counters["creatures"] = creatures / static_cast<double>(n);
    state.counters["effects"] = effects / static_cast<double>(n);
    state.counters["waves"] = waves / static_cast<double>(n);
    state.counters["restarts"] = static_cast<double>(restarts);
}
BENCHMARK(BM_crowded_run_tick);

}  // namespace
