// The busiest a run gets, for the benchmarks: every wave slot live, the creature table full with
// creatures of every family and the effect pool full. Each fill tops up what was caught, ended or
// gone since the last.
#pragma once

#include "bench/run_app.h"
#include "effects/anim_cont.h"
#include "waves/wave_controler.h"

namespace kw::bench {

// Kinds that live for a while on their own: a mix of every family, bound ones on the live waves.
inline constexpr npctype CROWD[] = {
    npctype::FISH1,      npctype::OCTOPUS,      npctype::FISH_FLYING_FORM, npctype::FAN_ENDLESS1, npctype::OIWA1,
    npctype::WHALE_STOP, npctype::ROCK_DOUBLE,  npctype::ROCK_CHIDORI1,    npctype::BOAT_MAN1,    npctype::AZARASHI1,
    npctype::HEIKE,      npctype::HEIKE_WOMAN,  npctype::FIRE_ENDLESS,     npctype::FIRE,         npctype::WING1,
    npctype::UMIBOUZU,
};

inline int live_creatures(const kw::wave_controler& wc) {
    int n = 0;
    for (const kw::npc_info& c : wc.npc) n += c.type != npctype::NONE;
    return n;
}

// Every free wave slot gets a wave, spread over the young half of a wave's life.
inline void fill_waves(kw::wave_controler& wc) {
    for (int k = 0; k < kw::wave_controler::W_ALOT; ++k)
        if (!wc.waved[k].active) wc.wave_start(0.05f + 0.04f * static_cast<float>(k));
}

inline void fill_creatures(run_bench_app& b, int& next_kind) {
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

inline int live_effects(const kw::anim_cont& ac) {
    int n = 0;
    for (const kw::effect& e : ac.effdata) n += e.type != kw::efftype::NONE;
    return n;
}

inline void fill_effects(run_bench_app& b) {
    constexpr kw::efftype kinds[] = {kw::efftype::SHINE_S1, kw::efftype::SHINE_S2, kw::efftype::FIRE_MINI,
                                     kw::efftype::SPLASH1};
    kw::anim_cont& ac = *b.a.anim;
    for (int guard = 0; live_effects(ac) < kw::anim_cont::EFFECT_MAX && guard < 2 * kw::anim_cont::EFFECT_MAX; ++guard) {
        const float x = static_cast<float>(guard % 9) * 60 - 240;
        ac.effect_set(kinds[guard % 4], {x, -200, 0}, 1, 1, 0, 0, b.wc->root);
    }
}

inline void fill_crowd(run_bench_app& b, int& next_kind) {
    fill_waves(*b.wc);
    fill_creatures(b, next_kind);
    fill_effects(b);
}

}  // namespace kw::bench
