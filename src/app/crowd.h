// The heaviest load a run can reach, for looking at it and measuring it (--crowd): before each
// tick of a run every free wave slot gets a wave, the creature table is filled with creatures of
// every family and the effect pool with effects, so that all 12 waves, 80 creatures and 240
// effects are under way at once.
#pragma once

namespace kw {

struct app;
struct runtime;
class anim_cont;
class wave_controler;

struct crowd {
    int next_kind = 0;  // the next of the kinds the creature table is filled with

    // Tops up the wave slots, the creature table and the effect pool of this run.
    void fill(wave_controler& wc, anim_cont& ac);
    // The same for the run under way in the app, if there is one and it is not at its result.
    void fill(runtime& rt, const app& a);
};

int live_creatures(const wave_controler& wc);
int live_effects(const anim_cont& ac);

}  // namespace kw
