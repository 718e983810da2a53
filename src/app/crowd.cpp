// Filling a run with everything it can hold at once.
#include "app/crowd.h"

#include "core/general.h"
#include "creatures/npc.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "platform/runtime.h"
#include "waves/wave_controler.h"

namespace kw {

namespace {

// Kinds that live for a while on their own: a mix of every family, bound ones on the live waves.
constexpr npctype CROWD[] = {
    npctype::FISH1,      npctype::OCTOPUS,      npctype::FISH_FLYING_FORM, npctype::FAN_ENDLESS1, npctype::OIWA1,
    npctype::WHALE_STOP, npctype::ROCK_DOUBLE,  npctype::ROCK_CHIDORI1,    npctype::BOAT_MAN1,    npctype::AZARASHI1,
    npctype::HEIKE,      npctype::HEIKE_WOMAN,  npctype::FIRE_ENDLESS,     npctype::FIRE,         npctype::WING1,
    npctype::UMIBOUZU,
};
constexpr int KINDS = static_cast<int>(sizeof CROWD / sizeof CROWD[0]);

}  // namespace

int live_creatures(const wave_controler& wc) {
    int n = 0;
    for (const npc_info& c : wc.creatures.npc) n += c.type != npctype::NONE;
    return n;
}

int live_effects(const anim_cont& ac) {
    int n = 0;
    for (const effect& e : ac.effdata) n += e.type != efftype::NONE;
    return n;
}

void crowd::fill(wave_controler& wc, anim_cont& ac) {
    // every free wave slot gets a wave, spread over the young half of a wave's life
    for (int k = 0; k < wave_controler::W_ALOT; ++k)
        if (!wc.waved[k].active) wc.wave_start(0.05f + 0.04f * static_cast<float>(k));

    for (int guard = 0; live_creatures(wc) < creature_table::NPCMAX && guard < 400; ++guard) {
        const npctype t = CROWD[next_kind++ % KINDS];
        int slot = (next_kind * 5) % wave_controler::W_ALOT;
        for (int k = 0; k < wave_controler::W_ALOT && !wc.waved[slot].active; ++k) slot = (slot + 1) % wave_controler::W_ALOT;
        const int point =
            t == npctype::ROCK_CHIDORI1 ? 540 : (t == npctype::OIWA1 || t == npctype::FAN_ENDLESS1 ? next_kind % 5 : 15);
        wc.creatures.npc_form(t, slot, wc.waved[slot].num, point, creature_table::NO_PARENT);
    }

    // sparkles, ghost fires and splashes over the middle of the field
    constexpr efftype kinds[] = {efftype::SHINE_S1, efftype::SHINE_S2, efftype::FIRE_MINI, efftype::SPLASH1};
    for (int guard = 0; live_effects(ac) < anim_cont::EFFECT_MAX && guard < 2 * anim_cont::EFFECT_MAX; ++guard) {
        const float x = static_cast<float>(guard % 9) * 60 - 240;
        const float y = static_cast<float>(guard / 9 % 6) * 90 - 380;
        ac.effect_set({.type = kinds[guard % 4], .pos1 = {x, y, 0}, .parent = wc.root});
    }
}

void crowd::fill(runtime& rt, const app& a) {
    if (!a.gen || !a.anim || a.gen->pdata.mode_now != playmode::PLAY1 || a.gen->pdata.pstatus == player_status::RESULT)
        return;
    game_object* pc = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
    wave_controler* wc = pc ? pc->get_component<wave_controler>() : nullptr;
    if (wc) fill(*wc, *a.anim);
}

}  // namespace kw
