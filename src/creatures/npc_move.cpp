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
        switch (family_of(c.type)) {
            case npc_family::FISH: npc_turn_fish(i); break;
            case npc_family::FAN: npc_turn_fan(i); break;
            case npc_family::WHALE: npc_turn_whale(i); break;
            case npc_family::BOAT: npc_turn_boat(i); break;
            case npc_family::HEIKE: npc_turn_heike(i); break;
            case npc_family::UMIBOUZU: npc_turn_umibouzu(i); break;
            case npc_family::ARCHO: npc_turn_archo(i); break;
            case npc_family::NONE: break;  // NONE and the reserved kinds do nothing
        }
    }
}

}  // namespace kw
