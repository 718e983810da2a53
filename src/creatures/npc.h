// The creatures' kinds, the groups a wave brings and the record of one creature slot (the table
// of 80 slots is creature_table.h). Everything that swims, rides or flies over the waves is one
// slot: fish, fans, big rocks, whales, boats, seals, ghosts, ghost fires, the sea monster, the
// archer and the crane feathers.
#pragma once

#include <array>
#include <cstdint>

#include "platform/object.h"
#include "platform/types.h"

namespace kw {

// Creature kinds. A kind reached only by an in-place change of an existing creature restarts its
// tick counter at the change.
enum class npctype : int32_t {
    NONE = 0,
    FISH1 = 1,             // fish that rises to its wave's surface
    OCTOPUS = 2,           // octopus on a wave, throws fish
    OCT_FISH = 3,          // fish thrown by the octopus
    FISH_FLYING_FORM = 4,  // invisible source of flying fish
    FISH_FLYING = 5,       // flying fish crossing the screen
    FAN1 = 6,              // fan opening
    FAN2 = 7,              // open fan waiting to be caught
    FAN3 = 8,              // caught fan
    FAN_ENDLESS1 = 9,      // endless fan opening
    FAN_ENDLESS2 = 10,     // endless fan waiting
    FAN_ENDLESS3 = 11,     // caught endless fan
    FAN_ENDLESS4 = 12,     // endless fan leaving after the surfer fell
    OIWA1 = 13,            // big rock appearing
    OIWA2 = 14,            // big rock waiting
    OIWA3 = 15,            // big rock smashed
    COIN_FAN = 16,         // reserved: never spawned, no behaviour
    WHALE_L = 17,          // whale swimming to the left
    WHALE_R = 18,          // whale swimming to the right
    WHALE_STOP = 19,       // whale staying in place
    ROCK_DOUBLE = 20,      // the wedded rocks standing in a wave
    ROCK_CHIDORI1 = 21,    // plover circling above the wedded rocks
    ROCK_CHIDORI2 = 22,    // plover flying away
    BOAT_MAN1 = 23,        // boat man wearing his hat
    BOAT_MAN2 = 24,        // boat man whose hat was taken
    AZARASHI1 = 25,        // seal swimming towards the wave's far end
    AZARASHI2 = 26,        // seal swimming towards the wave's near end
    AZARASHI3 = 27,        // caught seal
    HEIKE = 28,            // ghost rising on a wave
    HEIKE_WOMAN = 29,      // ghost woman walking along a wave
    UMIBOUZU = 30,         // sea monster
    UMIBOUZU_DEATH = 31,   // dying sea monster
    UMIBOUZU_FIRE = 32,    // fire circling the sea monster
    FIRE_ENDLESS = 33,     // invisible source of ghost fires
    FIRE = 34,             // ghost fire
    ARCHO1 = 35,           // archer arriving
    ARCHO2 = 36,           // archer holding up the target
    ARCHO3 = 37,           // archer after the target was hit
    WING1 = 38,            // crane feather appearing
    WING2 = 39,            // feather drifting down
    WING3 = 40,            // feather lifted up
    WING4 = 41,            // caught feather
    HIT_TEST = 42,         // reserved diagnostic kind: never spawned
};
inline constexpr int NPCTYPE_COUNT = 43;
const char* name_of(npctype t);
// Kinds built on a wave: they need it active when formed and leave on their first turn without it.
bool npc_bound_kind(npctype t);

// The families of kinds: each family's file builds its kinds and takes their turns.
enum class npc_family : int32_t { NONE, FISH, FAN, WHALE, BOAT, HEIKE, UMIBOUZU, ARCHO };
// NONE for NONE and the reserved kinds.
npc_family family_of(npctype t);

// The group of creatures a wave pattern brings with it; the creature table spawns each group's
// members when the wave starts.
enum class npcset : int32_t {
    NONE = 0,
    FISHx1 = 1,
    FISHx3 = 2,
    FISH_FLYING = 3,
    OCTOPUS = 4,
    FAN_ENDLESS = 5,
    FANx3 = 6,
    OIWAx3 = 7,
    WHALE = 8,
    WHALE_STOP = 9,
    ROCK_DOUBLE = 10,
    BOAT_MAN = 11,
    AZARASHI = 12,
    HEIKEx3 = 13,
    HEIKE_WOMANx2 = 14,
    HEIKE_WOMANx5 = 15,
    UMIBOUZU = 16,
    FIRE_ENDLESS = 17,
    ARCHO = 18,
    WING = 19,
};
inline constexpr int NPCSET_COUNT = 20;
const char* name_of(npcset s);

// One creature slot, a plain value record.
struct npc_info {
    npctype type = npctype::NONE;
    int32_t cnt = 0;             // ticks since the spawn or the last change of kind; 1 on the first turn
    bool hiton = false;          // can be touched: every hit test fails while false
    int32_t wave_array_num = 0;  // wave slot 0..11 it belongs to; 0 when not bound to a wave
    int32_t wnum = 0;            // serial number of that wave at spawn; 0 unbound, -1 a scored fan
    int32_t point = 0;           // anchoring surface point, fixed-spot index or kind parameter
    int32_t prm1 = 0, prm2 = 0;  // kind counters: delays, phases, hits taken
    int32_t parent_npc = -1;     // slot of the creature that spawned it, or NO_PARENT
    float flip = 0;              // facing, +1 or -1
    float dx = 0, dy = 0;        // kind offsets from the anchor, or a fraction 0..1 along the wave
    Vector2 spd{};               // velocity, units per tick
    obj_ref obj;                 // main display object (none for the invisible sources)
    std::array<obj_ref, 8> obj_sub{};  // only [0]: the whale's spout marker, the boat man's hat
};

}  // namespace kw
