// The creature tick: every slot in order, each kind's turn by its family.
#include "core/general.h"
#include "creatures/creature_table.h"

namespace kw {

void creature_table::npc_move() {
    if (!general1) return;
    // a spouting whale sets it again during this tick; the surfer reads it after the creatures
    general1->pdata.whale_water_hit = false;
    // A creature formed into a higher slot during the pass gets its first turn in this pass,
    // one formed into a lower slot on the next tick. Each kind built on a wave leaves on its first
    // turn after that wave has ended, in its own turn (whales and the wedded rocks take their
    // spray along).
    for (int i = 0; i < NPCMAX; ++i) {
        npc_info& c = npc[i];
        ++c.cnt;
        switch (c.type) {
            case npctype::FISH1: case npctype::OCTOPUS: case npctype::OCT_FISH: case npctype::FISH_FLYING_FORM:
            case npctype::FISH_FLYING:
                npc_turn_fish(i);
                break;
            case npctype::FAN1: case npctype::FAN2: case npctype::FAN3: case npctype::FAN_ENDLESS1:
            case npctype::FAN_ENDLESS2: case npctype::FAN_ENDLESS3: case npctype::FAN_ENDLESS4: case npctype::OIWA1:
            case npctype::OIWA2: case npctype::OIWA3: case npctype::WING1: case npctype::WING2: case npctype::WING3:
            case npctype::WING4:
                npc_turn_fan(i);
                break;
            case npctype::WHALE_L: case npctype::WHALE_R: case npctype::WHALE_STOP: case npctype::ROCK_DOUBLE:
            case npctype::ROCK_CHIDORI1: case npctype::ROCK_CHIDORI2:
                npc_turn_whale(i);
                break;
            case npctype::BOAT_MAN1: case npctype::BOAT_MAN2: case npctype::AZARASHI1: case npctype::AZARASHI2:
            case npctype::AZARASHI3:
                npc_turn_boat(i);
                break;
            case npctype::HEIKE: case npctype::HEIKE_WOMAN: case npctype::FIRE_ENDLESS: case npctype::FIRE:
                npc_turn_heike(i);
                break;
            case npctype::UMIBOUZU: case npctype::UMIBOUZU_DEATH: case npctype::UMIBOUZU_FIRE:
                npc_turn_umibouzu(i);
                break;
            case npctype::ARCHO1: case npctype::ARCHO2: case npctype::ARCHO3:
                npc_turn_archo(i);
                break;
            default:  // NONE and the reserved kinds do nothing
                break;
        }
    }
}

}  // namespace kw
