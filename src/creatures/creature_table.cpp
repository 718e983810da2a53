// The creature table: its set-up, claiming a slot and handing the build to the kind's family, the
// groups a wave brings, removal, and the placement of a creature on its own wave.
#include <cmath>

#include "core/general.h"
#include "creatures/creature_table.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "sound/sound.h"

namespace kw {

// Takes creatures from spawn to removal and answers where they sit on their waves. A wave's group
// is broken into single spawns; each claims a slot, fills its record and goes to the builder of
// its family. A slot whose type is NONE is free, and deleting a creature returns its slot for
// reuse. The placement queries go from the slot's wave number to that wave's surface and answer
// zero when the wave is gone. setup has to come first, because it supplies the controllers and
// waves the rest reads.
const char* name_of(npctype t) {
    // The enum value is the index, so the names must stand in the order of npctype; a new kind
    // needs its name at the same position.
    static const char* const names[NPCTYPE_COUNT] = {
        "NONE", "FISH1", "OCTOPUS", "OCT_FISH", "FISH_FLYING_FORM", "FISH_FLYING", "FAN1", "FAN2", "FAN3",
        "FAN_ENDLESS1", "FAN_ENDLESS2", "FAN_ENDLESS3", "FAN_ENDLESS4", "OIWA1", "OIWA2", "OIWA3", "COIN_FAN",
        "WHALE_L", "WHALE_R", "WHALE_STOP", "ROCK_DOUBLE", "ROCK_CHIDORI1", "ROCK_CHIDORI2", "BOAT_MAN1",
        "BOAT_MAN2", "AZARASHI1", "AZARASHI2", "AZARASHI3", "HEIKE", "HEIKE_WOMAN", "UMIBOUZU", "UMIBOUZU_DEATH",
        "UMIBOUZU_FIRE", "FIRE_ENDLESS", "FIRE", "ARCHO1", "ARCHO2", "ARCHO3", "WING1", "WING2", "WING3", "WING4",
        "HIT_TEST"};
    const int i = static_cast<int>(t);
    return (i >= 0 && i < NPCTYPE_COUNT) ? names[i] : "NONE";
}

const char* name_of(npcset s) {
    static const char* const names[NPCSET_COUNT] = {
        "NONE",     "FISHx1",     "FISHx3",      "FISH_FLYING", "OCTOPUS",       "FAN_ENDLESS",   "FANx3",
        "OIWAx3",   "WHALE",      "WHALE_STOP",  "ROCK_DOUBLE", "BOAT_MAN",      "AZARASHI",      "HEIKEx3",
        "HEIKE_WOMANx2", "HEIKE_WOMANx5", "UMIBOUZU", "FIRE_ENDLESS", "ARCHO",  "WING"};
    int i = static_cast<int>(s);
    // A value outside the table is answered with "NONE" instead of being used as an index.
    return (i >= 0 && i < NPCSET_COUNT) ? names[i] : "NONE";
}

// npc_form picks the builder from this result, so a kind without a case here, such as COIN_FAN or
// HIT_TEST, builds nothing.
npc_family family_of(npctype t) {
    switch (t) {
        case npctype::FISH1: case npctype::OCTOPUS: case npctype::OCT_FISH: case npctype::FISH_FLYING_FORM:
        case npctype::FISH_FLYING:
            return npc_family::FISH;
        case npctype::FAN1: case npctype::FAN2: case npctype::FAN3: case npctype::FAN_ENDLESS1:
        case npctype::FAN_ENDLESS2: case npctype::FAN_ENDLESS3: case npctype::FAN_ENDLESS4: case npctype::OIWA1:
        case npctype::OIWA2: case npctype::OIWA3: case npctype::WING1: case npctype::WING2: case npctype::WING3:
        case npctype::WING4:
            return npc_family::FAN;
        case npctype::WHALE_L: case npctype::WHALE_R: case npctype::WHALE_STOP: case npctype::ROCK_DOUBLE:
        case npctype::ROCK_CHIDORI1: case npctype::ROCK_CHIDORI2:
            return npc_family::WHALE;
        case npctype::BOAT_MAN1: case npctype::BOAT_MAN2: case npctype::AZARASHI1: case npctype::AZARASHI2:
        case npctype::AZARASHI3:
            return npc_family::BOAT;
        case npctype::HEIKE: case npctype::HEIKE_WOMAN: case npctype::FIRE_ENDLESS: case npctype::FIRE:
            return npc_family::HEIKE;
        case npctype::UMIBOUZU: case npctype::UMIBOUZU_DEATH: case npctype::UMIBOUZU_FIRE:
            return npc_family::UMIBOUZU;
        case npctype::ARCHO1: case npctype::ARCHO2: case npctype::ARCHO3:
            return npc_family::ARCHO;
        default:  // NONE and the reserved kinds
            return npc_family::NONE;
    }
}

// Kinds that may only be built on an active wave slot. This does not follow the families:
// ROCK_CHIDORI1 is bound while ROCK_CHIDORI2 is not. A kind spawned on a wave need not be bound
// either, as FAN1 shows.
bool npc_bound_kind(npctype t) {
    switch (t) {
        case npctype::FISH1: case npctype::HEIKE: case npctype::OCTOPUS: case npctype::OCT_FISH:
        case npctype::WHALE_L: case npctype::WHALE_R: case npctype::WHALE_STOP: case npctype::ROCK_DOUBLE:
        case npctype::ROCK_CHIDORI1: case npctype::BOAT_MAN1: case npctype::AZARASHI1: case npctype::AZARASHI2:
        case npctype::HEIKE_WOMAN: case npctype::UMIBOUZU: case npctype::UMIBOUZU_FIRE:
            return true;
        default:
            return false;
    }
}

creature_table::creature_table(runtime& r) : rt(r) {}

// The arguments are kept as pointers, so they must outlive their use by the table. The slot
// records are merely reset at the end; npc_clear is the call that also destroys the creatures'
// objects.
void creature_table::setup(general& g, sound* s, anim_cont& a, run_scoring* sc, const wave_slots& w,
                           obj_ref field_root) {
    general1 = &g;
    sound1 = s;
    anim_cont1 = &a;
    scoring = sc;
    waves = &w;
    root = field_root;
    image_chidori = {"chidori1", "chidori1", "chidori1", "chidori1", "chidori2", "chidori2", "chidori3", "chidori3"};
    umibouzu_fire_pos = {Vector2{40, 18},  Vector2{-32, 116}, Vector2{-76, 32}, Vector2{76, 108},
                         Vector2{-28, 10}, Vector2{-4, 140},  Vector2{76, 40},  Vector2{-48, 64},
                         Vector2{24, 104}, Vector2{-76, 136}, Vector2{-68, 96}, Vector2{44, 144}};
    wing_set_pos = {Vector3{216, 340, -20},  Vector3{0, 340, -20},    Vector3{-216, 340, -20}, Vector3{-216, 120, -20},
                    Vector3{216, 120, -20},  Vector3{-120, -240, -20}, Vector3{120, -240, -20}};
    fan_first_pos = {Vector3{-132, 256, 40}, Vector3{0, 320, 40}, Vector3{132, 256, 40}, Vector3{-264, 320, 40},
                     Vector3{264, 320, 40}};
    // the slots start empty: no kind, no objects
    for (npc_info& c : npc) c = npc_info{};
}

void creature_table::npc_form(npcset group, int32_t w_array_num, int32_t wnum) {
    auto on_wave = [&](npctype t, int32_t point) { npc_form(t, w_array_num, wnum, point, NO_PARENT); };
    // The zeros only fill the wave fields. The kinds spawned this way are absent from
    // npc_bound_kind, so wave slot 0 need not be active for them.
    auto unbound = [&](npctype t, int32_t point) { npc_form(t, 0, 0, point, NO_PARENT); };
    switch (group) {
        case npcset::NONE: break;
        // The upper bound of range_int is exclusive, so the point is 10 to 19.
        case npcset::FISHx1: on_wave(npctype::FISH1, rt.rng.range_int(10, 20)); break;
        case npcset::FISHx3:
            for (int p : {10, 15, 20}) on_wave(npctype::FISH1, p);
            break;
        case npcset::FISH_FLYING: unbound(npctype::FISH_FLYING_FORM, 0); break;
        case npcset::OCTOPUS: on_wave(npctype::OCTOPUS, 17); break;
        // The draw gives 0 to 4, as many values as fan_first_pos has spots.
        case npcset::FAN_ENDLESS: unbound(npctype::FAN_ENDLESS1, rt.rng.range_int(0, 5)); break;
        case npcset::FANx3:
            for (int p : {0, 1, 2}) on_wave(npctype::FAN1, p);
            break;
        case npcset::OIWAx3:
            for (int p : {0, 1, 2}) on_wave(npctype::OIWA1, p);
            break;
        // The draw is 0 or 1, which picks one of the two sides.
        case npcset::WHALE: on_wave(rt.rng.range_int(0, 2) == 1 ? npctype::WHALE_R : npctype::WHALE_L, 0); break;
        case npcset::WHALE_STOP: on_wave(npctype::WHALE_STOP, 0); break;
        case npcset::ROCK_DOUBLE:
            on_wave(npctype::ROCK_DOUBLE, 15);
            for (int p : {460, 540, 600, 650}) on_wave(npctype::ROCK_CHIDORI1, p);
            break;
        case npcset::BOAT_MAN: on_wave(npctype::BOAT_MAN1, rt.rng.range_int(10, 20)); break;
        case npcset::AZARASHI:
            on_wave(rt.rng.range_int(0, 2) == 1 ? npctype::AZARASHI2 : npctype::AZARASHI1, 0);
            break;
        case npcset::HEIKEx3:
            for (int p : {10, 15, 20}) on_wave(npctype::HEIKE, p);
            break;
        case npcset::HEIKE_WOMANx2: {
            // One draw serves both, which keeps the pair exactly 60 apart: r = 25 gives points 25
            // and 85.
            const int32_t r = rt.rng.range_int(0, 60);
            on_wave(npctype::HEIKE_WOMAN, r);
            on_wave(npctype::HEIKE_WOMAN, r + 60);
            break;
        }
        case npcset::HEIKE_WOMANx5:
            for (int p : {0, 60, 120, 180}) on_wave(npctype::HEIKE_WOMAN, p);
            break;
        case npcset::UMIBOUZU: {
            // The range test comes first, so slot_flip is never asked about a slot outside the
            // table. A flip of -1 selects point 9 and anything else 21, both 6 away from 15.
            const bool flipped = w_array_num >= 0 && w_array_num < W_ALOT && waves->slot_flip(w_array_num) == -1;
            on_wave(npctype::UMIBOUZU, flipped ? 9 : 21);
            break;
        }
        case npcset::FIRE_ENDLESS: unbound(npctype::FIRE_ENDLESS, 0); break;
        case npcset::ARCHO: unbound(npctype::ARCHO1, 0); break;
        case npcset::WING: {
            // Point 0 is forced while wing_endless_point is 5; otherwise the draw gives 0 to 6, as
            // many values as wing_set_pos has spots.
            const int32_t p = general1->pdata.wing_endless_point == 5 ? 0 : rt.rng.range_int(0, 7);
            unbound(npctype::WING1, p);
            // The sound and the effect go with the group: they are started once, whether or not
            // the spawn above found a slot.
            if (sound1) sound1->PlaySound(se_name::TSURU);
            if (anim_cont1) anim_cont1->effect_set({.type = efftype::TSURU, .pos1 = Vector3{0, 0, 0}, .parent = root});
            break;
        }
    }
}

void creature_table::npc_form(npctype type, int32_t w_array_num, int32_t wnum, int32_t point,
                              int32_t parent_npc_number) {
    if (!general1) return;
    playdata& pd = general1->pdata;
    // No new creature appears once the run is at its result.
    if (pd.pstatus == player_status::RESULT) return;

    int n = -1;
    for (int i = 0; i < NPCMAX; ++i)
        if (npc[i].type == npctype::NONE) {
            n = i;
            break;
        }
    // A full table drops the creature with a log line; the caller gets no sign of it.
    if (n < 0) {
        rt.log.write("NPCが生成できない");
        return;
    }

    npc_info& c = npc[n];
    // The whole record is replaced because npc_obj_delete leaves counters, point and wave numbers
    // of the previous occupant behind.
    c = npc_info{};
    // The type marks the slot as taken before the builder runs, so a spawn made from inside a
    // builder gets another slot.
    c.type = type;
    c.parent_npc = parent_npc_number;
    c.wave_array_num = w_array_num;
    c.wnum = wnum;

    // A bound kind without an active wave keeps its slot but gets no object. npc_bound_turn frees
    // the slot if the wave is still gone at that turn. The range tests precede slot_active so that
    // it only sees valid slot numbers.
    if (npc_bound_kind(type) && (w_array_num < 0 || w_array_num >= W_ALOT || !waves->slot_active(w_array_num))) return;

    // The builders take the slot number and find the record already filled with kind, parent and
    // wave.
    switch (family_of(type)) {
        case npc_family::FISH: form_fish(n, point); break;
        case npc_family::FAN: form_fan(n, point); break;
        case npc_family::WHALE: form_whale(n, point); break;
        case npc_family::BOAT: form_boat(n, point); break;
        case npc_family::HEIKE: form_heike(n, point); break;
        case npc_family::UMIBOUZU: form_umibouzu(n, point); break;
        case npc_family::ARCHO: form_archo(n, point); break;
        case npc_family::NONE: break;  // the reserved kinds build nothing
    }
}

// ---- building blocks of the families' builders ----

game_object* creature_table::sprite_object(const sprite* image) {
    obj_ref o = rt.templates.instantiate(rt.objects, "pf_sprite", root, &rt.log);
    game_object* g = o.get();
    // Null is passed on to the builder, which has to test for it.
    if (!g) return nullptr;
    g->renderer.enabled = true;
    g->renderer.image = image;
    return g;
}

const sprite* creature_table::sheet1(const char* name) const { return general1->sprite_menu(1, name); }

game_object* creature_table::template_object(const char* name) {
    return rt.templates.instantiate(rt.objects, name, root, &rt.log).get();
}

// Returns g unchanged, null included, so a builder can create, register and test an object in one
// expression, as form_riser does. A null g leaves the slot's object as it was.
game_object* creature_table::keep(int n, game_object* g) {
    if (g) npc[n].obj = g->self;
    return g;
}

void creature_table::form_riser(int n, int32_t point, const char* template_name) {
    npc_info& c = npc[n];
    c.point = point;
    c.dy = RISER_START_DY;
    // The exclusive upper bound makes the delay 1 to 59.
    c.prm1 = rt.rng.range_int(1, 60);
    if (game_object* g = keep(n, template_object(template_name))) {
        g->local_position = {0, 0, 0};
        g->active = false;
    }
}

// Frees the slot and destroys the main object and the sub-objects. The other fields keep their old
// values until the slot is claimed again or cleared, so code running after a delete must not take
// them for a living creature's.
void creature_table::npc_obj_delete(int n) {
    if (n < 0 || n >= NPCMAX) return;
    npc_info& c = npc[n];
    c.type = npctype::NONE;
    if (game_object* g = c.obj.get()) g->active = false;
    rt.objects.destroy(c.obj);
    // The references are emptied so that a later delete of this slot holds nothing from this
    // creature.
    c.obj = {};
    for (obj_ref& s : c.obj_sub) {
        rt.objects.destroy(s);
        s = {};
    }
}

void creature_table::npc_clear() {
    for (int i = 0; i < NPCMAX; ++i) {
        if (npc[i].type != npctype::NONE) npc_obj_delete(i);
        // Deleting resets only the type and the object references; this wipes counters, points and
        // wave numbers too.
        npc[i] = npc_info{};
    }
}

// Objects, point, wave and offsets stay with the creature. Passing NONE would mark the slot free
// without destroying its objects; npc_obj_delete is the way to remove one.
void creature_table::npc_change(int n, npctype t) {
    if (n < 0 || n >= NPCMAX) return;
    npc[n].type = t;
    npc[n].cnt = 0;
}

// The origin is also the answer for a bad slot number or a creature without an object, so the
// result alone does not tell these cases apart.
Vector3 creature_table::npc_pos(int n) const {
    if (n < 0 || n >= NPCMAX) return {};
    if (const game_object* g = npc[n].obj.get()) return g->local_position;
    return {};
}

// A bad creature number or a wave slot outside the table counts as gone. The placement queries
// below rely on this to reach the waves only with a valid, active slot.
bool creature_table::npc_wave_gone(int n) const {
    if (n < 0 || n >= NPCMAX) return true;
    const int s = npc[n].wave_array_num;
    return s < 0 || s >= W_ALOT || !waves->slot_active(s);
}

// Null means either that the creature has just been removed or that it has no object. The caller
// has to end the turn in both cases, since the slot may already be free.
game_object* creature_table::npc_bound_turn(int n) {
    if (npc_wave_gone(n)) {
        npc_obj_delete(n);
        return nullptr;
    }
    return npc[n].obj.get();
}

float creature_table::npc_wave_wpos(int n) const {
    if (npc_wave_gone(n)) return 0;
    return waves->slot_wpos(npc[n].wave_array_num);
}

Vector2 creature_table::npc_anchor(int n) const {
    if (npc_wave_gone(n)) return {};
    const std::vector<Vector2>* surface = waves->slot_surface(npc[n].wave_array_num);
    if (!surface || surface->empty()) return {};
    const int last = static_cast<int>(surface->size()) - 1;
    int p = npc[n].point;
    // The point is held to the surface: with 31 points, 40 becomes 30 and -2 becomes 0.
    p = p < 0 ? 0 : (p > last ? last : p);
    return (*surface)[p];
}

Vector2 creature_table::npc_fraction_point(int n, float d) const {
    if (npc_wave_gone(n)) return {};
    const std::vector<Vector2>* surface = waves->slot_surface(npc[n].wave_array_num);
    if (!surface || surface->size() < 2) return {};
    const int segments = static_cast<int>(surface->size()) - 1;
    // a fraction outside 0..1 is held to the ends, so no walk ever reads past the surface
    const float f = std::fmin(std::fmax(d, 0.f), 1.f) * static_cast<float>(segments);
    // The fraction counts segments, not distance along the curve. With 31 points there are 30
    // segments, so d = 0.25 gives f = 7.5: segment 7, with 0.5 left over for point_between.
    int k = static_cast<int>(f);
    // At d = 1, f equals the number of segments and k + 1 would lie past the last point. Stepping
    // back one segment leaves a remainder of 1, the end of the last segment.
    if (k >= segments) k = segments - 1;
    return general::point_between((*surface)[k], (*surface)[k + 1], f - static_cast<float>(k));
}

float creature_table::npc_slope_angle(int n, int k) const {
    if (npc_wave_gone(n)) return 0;
    const std::vector<Vector2>* surface = waves->slot_surface(npc[n].wave_array_num);
    if (!surface || surface->size() < 2) return 0;
    const int segments = static_cast<int>(surface->size()) - 1;
    // A segment needs points k and k + 1, so the highest usable k is two less than the number of
    // points.
    k = k < 0 ? 0 : (k >= segments ? segments - 1 : k);
    const Vector2 v = (*surface)[k + 1] - (*surface)[k];
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    // Two equal points have no direction; answering 0 avoids dividing by zero.
    if (len <= 0) return 0;
    const float dot = -v.y / len;  // u . (0, -1)
    // Rounding can push the value just outside -1..1, where acos gives NaN.
    const float c = std::fmin(std::fmax(dot, -1.f), 1.f);
    // The angle is measured from straight down, and taking 90 off makes a level segment 0. A step
    // of (1, 1) gives 135 - 90 = 45 and (1, -1) gives -45. Only the vertical part enters, so (-1,
    // 1) also gives 45.
    return degrees_of(std::acos(c)) - 90;
}

float creature_table::npc_base_y(int n) const {
    if (npc_wave_gone(n)) return 0;
    return waves->slot_base_y(npc[n].wave_array_num);
}

float creature_table::npc_wave_z(int n) const {
    if (npc_wave_gone(n)) return 0;
    // The depth is read from the wave's object at each call; an active wave without an object
    // answers 0.
    if (const game_object* g = waves->slot_object(npc[n].wave_array_num)) return g->local_position.z;
    return 0;
}

}  // namespace kw
