// The creature table: claiming a slot, building each kind, the groups a wave brings, removal, and
// the placement of a creature on its own wave.
#include <cmath>
#include <string>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "creatures/creature_table.h"

namespace kw {

// The table is indexed by the enum value, so its order must match npctype. A name left out would
// shift those after it and leave a null pointer at the end. A value outside the range reads as
// "NONE" instead of indexing past the array.
const char* name_of(npctype t) {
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

// The same lookup for groups. Its table must keep the order of npcset, and an out-of-range group
// also reads as "NONE".
const char* name_of(npcset s) {
    static const char* const names[NPCSET_COUNT] = {
        "NONE",     "FISHx1",     "FISHx3",      "FISH_FLYING", "OCTOPUS",       "FAN_ENDLESS",   "FANx3",
        "OIWAx3",   "WHALE",      "WHALE_STOP",  "ROCK_DOUBLE", "BOAT_MAN",      "AZARASHI",      "HEIKEx3",
        "HEIKE_WOMANx2", "HEIKE_WOMANx5", "UMIBOUZU", "FIRE_ENDLESS", "ARCHO",  "WING"};
    int i = static_cast<int>(s);
    return (i >= 0 && i < NPCSET_COUNT) ? names[i] : "NONE";
}

namespace {

// turn_fish_rising multiplies this depth by 0.9 a tick, so the climb is quick at first and then
// slows: after 10 ticks about 31 of the 88 units are left.
constexpr float FISH_START_DY = -88;  // a fish waits this far under its surface point
// A parking place for objects that are active from the moment they are built, until a later step
// gives them a real position.
constexpr Vector3 OFF_SCREEN{-200, -200, 100};
constexpr Vector3 HIDDEN_BELOW{0, -2000, 100};
constexpr float FAN_TEMPLATE_SCALE = 100;
constexpr float FIRE_TEMPLATE_SCALE = 80;
constexpr float HEIKE_WOMAN_SCALE = 130;

}  // namespace

// Names the kinds that npc_form builds only on an active wave slot. HEIKE_WOMAN has to be listed
// because its building reads the wave's flip. A kind that isn't listed, such as FAN1 or WING1, is
// built whatever its slot number refers to.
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

// Stores addresses, not copies, so the arguments must outlive the table. The sound and scoring
// pointers may be null, and their users test them before each call. Run this before creatures
// exist: the loop at the end resets the records without destroying objects, which is the work of
// npc_clear.
void creature_table::setup(general& g, sound* s, anim_cont& a, run_scoring* sc, const wave_slots& w,
                           obj_ref field_root) {
    general1 = &g;
    sound1 = s;
    anim_cont1 = &a;
    scoring = sc;
    waves = &w;
    root = field_root;
    image_chidori = {"chidori1", "chidori1", "chidori1", "chidori1", "chidori2", "chidori2", "chidori3", "chidori3"};
    // Twelve offsets, matching the modulo 12 that picks one when UMIBOUZU_FIRE is built. Change
    // the two together.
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

// Turns a group into single npc_form calls. Each call claims its own slot, so a nearly full table
// can yield only part of a group.
void creature_table::npc_form(npcset group, int32_t w_array_num, int32_t wnum) {
    auto on_wave = [&](npctype t, int32_t point) { npc_form(t, w_array_num, wnum, point, NO_PARENT); };
    // Slot 0 and wave 0 are mere fillers here. They do no harm because the kinds formed this way
    // are absent from npc_bound_kind, so the check for an active wave is skipped.
    auto unbound = [&](npctype t, int32_t point) { npc_form(t, 0, 0, point, NO_PARENT); };
    switch (group) {
        case npcset::NONE: break;
        case npcset::FISHx1: on_wave(npctype::FISH1, rt.rng.range_int(10, 20)); break;
        case npcset::FISHx3:
            // These numbers are indices into the wave's surface points, which npc_anchor later
            // turns into positions, so the three fish rise at separate places.
            for (int p : {10, 15, 20}) on_wave(npctype::FISH1, p);
            break;
        case npcset::FISH_FLYING: unbound(npctype::FISH_FLYING_FORM, 0); break;
        case npcset::OCTOPUS: on_wave(npctype::OCTOPUS, 17); break;
        case npcset::FAN_ENDLESS: unbound(npctype::FAN_ENDLESS1, rt.rng.range_int(0, 5)); break;
        case npcset::FANx3:
            for (int p : {0, 1, 2}) on_wave(npctype::FAN1, p);
            break;
        case npcset::OIWAx3:
            for (int p : {0, 1, 2}) on_wave(npctype::OIWA1, p);
            break;
        case npcset::WHALE: on_wave(rt.rng.range_int(0, 2) == 1 ? npctype::WHALE_R : npctype::WHALE_L, 0); break;
        case npcset::WHALE_STOP: on_wave(npctype::WHALE_STOP, 0); break;
        case npcset::ROCK_DOUBLE:
            on_wave(npctype::ROCK_DOUBLE, 15);
            // For ROCK_CHIDORI1 the number isn't a surface index: npc_form stores it in prm1.
            // HEIKE_WOMAN below uses its number the same way.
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
            const int32_t r = rt.rng.range_int(0, 60);
            on_wave(npctype::HEIKE_WOMAN, r);
            // The second one gets a prm1 exactly 60 above the first, whatever the random start.
            // With r = 25 the pair holds 25 and 85.
            on_wave(npctype::HEIKE_WOMAN, r + 60);
            break;
        }
        case npcset::HEIKE_WOMANx5:
            for (int p : {0, 60, 120, 180}) on_wave(npctype::HEIKE_WOMAN, p);
            break;
        case npcset::UMIBOUZU: {
            // The slot number is tested here because this runs before the single npc_form has
            // checked it, and slot_flip needs a valid slot. A flipped wave gives point 9 and any
            // other case gives 21, which then also decides the way the creature faces.
            const bool flipped = w_array_num >= 0 && w_array_num < W_ALOT && waves->slot_flip(w_array_num) == -1;
            on_wave(npctype::UMIBOUZU, flipped ? 9 : 21);
            break;
        }
        case npcset::FIRE_ENDLESS: unbound(npctype::FIRE_ENDLESS, 0); break;
        case npcset::ARCHO: unbound(npctype::ARCHO1, 0); break;
        case npcset::WING: {
            // Position 0 is forced when wing_endless_point is 5. Otherwise the place in
            // wing_set_pos is random.
            const int32_t p = general1->pdata.wing_endless_point == 5 ? 0 : rt.rng.range_int(0, 7);
            unbound(npctype::WING1, p);
            if (sound1) sound1->PlaySound(se_name::TSURU);
            if (anim_cont1) anim_cont1->effect_set(efftype::TSURU, Vector3{0, 0, 0}, 1, 1, 0, 0, root);
            break;
        }
    }
}

// Claims the lowest free slot, resets its record and builds the objects for the kind. What point
// means depends on the kind: a surface index for FISH1, a table index for FAN1 and WING1, a value
// for prm1 for ROCK_CHIDORI1. OCT_FISH ignores it. Nothing is returned, so a caller can't tell
// whether a creature was made.
void creature_table::npc_form(npctype type, int32_t w_array_num, int32_t wnum, int32_t point,
                              int32_t parent_npc_number) {
    if (!general1) return;
    playdata& pd = general1->pdata;
    // No new creature appears once the player is in the result state, even if a source still asks
    // for one.
    if (pd.pstatus == player_status::RESULT) return;

    int n = -1;
    for (int i = 0; i < NPCMAX; ++i)
        if (npc[i].type == npctype::NONE) {
            n = i;
            break;
        }
    // With a full table the request is logged and dropped. No living creature is pushed out to
    // make room.
    if (n < 0) {
        rt.log.write("NPCが生成できない");
        return;
    }

    npc_info& c = npc[n];
    // npc_obj_delete leaves counters, speeds and flags behind, so without this reset a new
    // creature would start with the cnt and hiton of the slot's last user.
    c = npc_info{};
    c.type = type;
    c.parent_npc = parent_npc_number;
    c.wave_array_num = w_array_num;
    c.wnum = wnum;

    // The slot is already claimed at this point, so the record keeps its type but has no object.
    // For kinds whose turn goes through npc_bound_turn, that turn finds no wave or no object and
    // frees the slot.
    if (npc_bound_kind(type) && (w_array_num < 0 || w_array_num >= W_ALOT || !waves->slot_active(w_array_num))) return;

    // The generic one-sprite template showing a sheet-1 sprite or a sprite resource.
    auto sprite_obj = [&](const sprite* image) -> game_object* {
        // Only creates the object and doesn't record it in the slot. The caller passes it to keep
        // for the main object or stores it in obj_sub, and npc_obj_delete destroys only what is
        // recorded in one of those.
        obj_ref o = rt.templates.instantiate(rt.objects, "pf_sprite", root, &rt.log);
        game_object* g = o.get();
        if (!g) return nullptr;
        g->renderer.enabled = true;
        g->renderer.image = image;
        return g;
    };
    auto sheet1 = [&](const char* name) { return general1->sprite_menu(1, name); };
    auto template_obj = [&](const char* name) -> game_object* {
        return rt.templates.instantiate(rt.objects, name, root, &rt.log).get();
    };
    // Records the main object's handle and passes the pointer through, null included, so each case
    // can build, store and test in one condition. If the template fails, the slot stays claimed
    // with an empty obj.
    auto keep = [&](game_object* g) {
        if (g) c.obj = g->self;
        return g;
    };

    switch (type) {
        case npctype::FISH1:
        case npctype::HEIKE: {
            c.point = point;
            c.dy = FISH_START_DY;
            // This is the wait before a FISH1 shows, counted down by turn_fish_rising once the
            // wave is high enough. It must start at 1 or more: the step that activates the fish
            // and makes it catchable runs only when the count drops to 0, so a start at 0 would
            // leave it hidden for good.
            c.prm1 = rt.rng.range_int(1, 60);
            if (game_object* g = keep(template_obj(type == npctype::FISH1 ? "pf_fish" : "pf_heike"))) {
                g->local_position = {0, 0, 0};
                g->active = false;
            }
            break;
        }
        case npctype::OCTOPUS: {
            c.point = point;
            if (game_object* g = keep(template_obj("pf_octopus"))) {
                play_animation(*g, "animation", true, 1);
                g->local_position = OFF_SCREEN;
                // Zero scale keeps the octopus invisible while it is active and already animating.
                // turn_octopus gives it its real size when cnt reaches 2.
                g->local_scale = {0, 0, 0};
            }
            break;
        }
        case npctype::OCT_FISH: {
            // Spreads thrown fish over surface points 12 to 16 by slot number: slots 0, 1, 2, 3
            // and 4 give 12, 15, 13, 16 and 14.
            c.point = (3 * n) % 5 + 12;
            c.flip = rt.rng.range_int(0, 2) == 0 ? 1.f : -1.f;
            const float r = rt.rng.range_real(1, 5);
            // The sideways speed takes the sign of flip, so the fish faces the way it flies. With
            // an upward speed of 8 and a gravity of 0.16 a tick it peaks after about 50 ticks,
            // some 196 units above its surface point, and is back near that point around tick 100,
            // when its turn removes it.
            c.spd = {r * c.flip, 8};
            if (game_object* g = keep(sprite_obj(sheet1("fish2")))) {
                g->local_position = {0, 0, 0};
                g->local_scale = {0.7f * c.flip, 0.7f, 1};
                g->active = false;
            }
            break;
        }
        case npctype::FISH_FLYING: {
            c.point = point;
            // Point 0 is the low fish and anything else the high one. With the -400 used for y
            // below, the low one starts around -450 and the high one around 0, each varied by up
            // to 50.
            c.dy = point == 0 ? -50.f : 400.f;
            c.flip = rt.rng.range_int(0, 2) == 1 ? -1.f : 1.f;
            c.spd = {4.8f * c.flip, 8};
            if (game_object* g = keep(sprite_obj(sheet1("fish3a")))) {
                // Starts on the side it flies away from: flip 1 moves right from -500. At 4.8 a
                // tick it covers about 1150 units in its 241 ticks, enough to cross the field and
                // leave it.
                const float x = c.flip == 1 ? -500.f : 500.f;
                const float y = static_cast<float>(rt.rng.range_int(-50, 50)) - 400 + c.dy;
                g->local_position = {x, y, -10};
                g->local_scale = {0.9f * c.flip, 0.9f, 1};
            }
            break;
        }
        case npctype::FAN1:
        case npctype::FAN_ENDLESS1:
        case npctype::OIWA1: {
            c.point = point;
            // A random starting count lets the rocks of one group run out of step with each other.
            if (type == npctype::OIWA1) c.cnt = rt.rng.range_int(0, 30);
            const bool fan = type != npctype::OIWA1;
            if (game_object* g = keep(template_obj(fan ? "pf_fan" : "pf_oiwa"))) {
                if (fan) play_animation(*g, "open", false, 1);
                // A point outside the table leaves the object where the template put it instead of
                // reading past the array.
                if (point >= 0 && point < static_cast<int>(fan_first_pos.size())) g->local_position = fan_first_pos[point];
                g->local_scale = {FAN_TEMPLATE_SCALE, FAN_TEMPLATE_SCALE, 1};
            }
            break;
        }
        case npctype::WHALE_L:
        case npctype::WHALE_R:
        case npctype::WHALE_STOP: {
            c.dy = -160;
            const char* res = pd.stage == night ? "image/whale_night" : "image/whale";
            if (game_object* g = keep(sprite_obj(rt.sprites.resource(res)))) {
                float x = 0;
                // Each kind has its own stretch of x: WHALE_L starts at the right, WHALE_R at the
                // left, and WHALE_STOP from the left up to the middle.
                if (type == npctype::WHALE_L) x = rt.rng.range_real(300, 400);
                else if (type == npctype::WHALE_R) x = rt.rng.range_real(-400, -300);
                else x = rt.rng.range_real(-300, 0);
                g->local_position = {x, 0, 0};
                g->local_scale = {type == npctype::WHALE_L ? 1.2f : -1.2f, 1, 1};
                g->active = false;
            }
            // the spout marker: an invisible point the spout effects hang on
            if (game_object* m = sprite_obj(rt.sprites.resource("image/dummy"))) {
                // The marker stays active but fully transparent, so it gives a position without
                // being seen. Keeping it in obj_sub means it is destroyed together with the whale.
                m->renderer.color = {0, 0, 0, 0};
                m->active = true;
                c.obj_sub[0] = m->self;
            }
            break;
        }
        case npctype::ROCK_DOUBLE: {
            c.point = point;
            if (game_object* g = keep(sprite_obj(rt.sprites.resource("image/rock1")))) {
                g->renderer.color = {1, 1, 1, 1};
                g->local_position = OFF_SCREEN;
                g->local_scale = {1.2f, 1.2f, 1};
            }
            break;
        }
        case npctype::ROCK_CHIDORI1: {
            c.prm1 = point;
            // Can be hit from the start, unlike the fish, which set this flag later in their
            // turns.
            c.hiton = true;
            c.spd = {0, 0};
            if (game_object* g = keep(sprite_obj(sheet1("chidori1")))) {
                g->local_position = {rt.rng.range_real(100, 300), 1000, 0};
                g->local_scale = {1, 1, 1};
            }
            break;
        }
        case npctype::BOAT_MAN1: {
            c.point = point;
            c.flip = rt.rng.range_int(0, 2) == 0 ? 1.f : -1.f;
            if (game_object* g = keep(sprite_obj(sheet1("boat1")))) {
                g->local_position = {0, 0, 0};
                g->local_scale = {0.8f * c.flip, 0.8f, 1};
                if (game_object* hat = sprite_obj(sheet1("boat_hat"))) {
                    // As a child of the boat, the hat follows its moves, its 0.8 scale and its
                    // mirroring. The local values are set after the parenting because they are
                    // relative to the boat: an offset of -35, 96 comes out as -28, 76.8 on an
                    // unmirrored boat. The small negative z puts the hat just in front.
                    rt.objects.set_parent(hat->self, g->self);
                    hat->local_scale = {1, 1, 1};
                    hat->local_position = {-35, 96, -0.1f};
                    hat->active = true;
                    c.obj_sub[0] = hat->self;
                }
            }
            break;
        }
        case npctype::AZARASHI1:
        case npctype::AZARASHI2: {
            c.point = 0;
            c.dx = 0.5f;
            if (game_object* g = keep(template_obj("pf_azarashi"))) {
                play_animation(*g, "normal", true, 1);
                // Both the place and the zero scale hide it until later code gives it a position
                // and a size.
                g->local_position = HIDDEN_BELOW;
                g->local_scale = {0, 0, 0};
            }
            break;
        }
        case npctype::HEIKE_WOMAN: {
            // This needs a valid slot number. The check for bound kinds above guarantees one, so
            // HEIKE_WOMAN must stay in npc_bound_kind. The wave's flip decides the end she starts
            // from: point 0, or point 29 with every sign mirrored.
            if (waves->slot_flip(w_array_num) == 1) {
                c.flip = 1;
                c.point = 0;
                c.dx = 0.01f;
            } else {
                c.flip = -1;
                c.point = 29;
                c.dx = 0.99f;
            }
            c.prm1 = point;
            if (game_object* g = keep(template_obj("pf_heike_woman"))) {
                // Slots take the three looks in turn: slot 6 gets "woman1", slot 7 "woman2" and
                // slot 8 "woman3".
                const std::string anim = "woman" + std::to_string(n % 3 + 1);
                play_animation(*g, anim.c_str(), true, 1);
                g->local_position = {0, 0, 0};
                g->local_scale = {-HEIKE_WOMAN_SCALE * c.flip, HEIKE_WOMAN_SCALE, 1};
                g->active = false;
            }
            break;
        }
        case npctype::UMIBOUZU: {
            c.point = point;
            // Derived from the side of the wave: point 9, used on a flipped wave, gives 1, and
            // point 21 gives -1.
            c.flip = point <= 14 ? 1.f : -1.f;
            if (game_object* g = keep(sprite_obj(general1->sprite_menu(2, "bouzu")))) {
                g->local_position = HIDDEN_BELOW;
                g->local_scale = {UMIBOUZU_DISP_SCALE * c.flip, UMIBOUZU_DISP_SCALE, 1};
            }
            break;
        }
        case npctype::UMIBOUZU_FIRE: {
            c.point = point;
            // A creature formed without a parent has parent number -1, so the range is tested
            // before the parent's record is read.
            const int32_t parent_prm2 =
                (parent_npc_number >= 0 && parent_npc_number < NPCMAX) ? npc[parent_npc_number].prm2 : 0;
            // Picks the offset from the parent's prm2 and slot number. Parent 3 with prm2 10 gives
            // 13 % 12 = 1, the entry (-32, 116), scaled to (-35.2, 174). In C++ the remainder of a
            // negative number is negative, so without a parent -1 is moved up to 11.
            int k = (parent_prm2 + parent_npc_number) % 12;
            if (k < 0) k += 12;
            c.dx = 1.1f * umibouzu_fire_pos[k].x;
            c.dy = 1.5f * umibouzu_fire_pos[k].y;
            if (game_object* g = keep(template_obj("pf_fire"))) {
                play_animation(*g, "normal", true, 2);
                g->local_position = {0, -2000, 0};
                g->local_scale = {FIRE_TEMPLATE_SCALE, FIRE_TEMPLATE_SCALE, 1};
            }
            break;
        }
        case npctype::FIRE: {
            c.point = point;
            if (game_object* g = keep(template_obj("pf_fire"))) {
                play_animation(*g, "normal", true, 2);
                // Places the fire on an ellipse around (0, -200), 280 wide and 200 high to each
                // side, at two degrees per count: count 0 gives (280, -200), count 45 gives (0,
                // 0), and a lap takes 180 counts.
                const float a = 2.f * static_cast<float>(pd.cnt);
                g->local_position = {280 * cos_deg(a), 200 * sin_deg(a) - 200, 0};
                g->local_scale = {FIRE_TEMPLATE_SCALE, FIRE_TEMPLATE_SCALE, 1};
            }
            break;
        }
        case npctype::ARCHO1: {
            c.point = point;
            c.dx = 120;
            c.dy = -400;
            if (game_object* g = keep(template_obj("pf_archo"))) {
                play_animation(*g, "mato_nashi", true, 1);
                g->local_position = {c.dx, c.dy, 40};
                g->local_scale = {FAN_TEMPLATE_SCALE, FAN_TEMPLATE_SCALE, 1};
            }
            break;
        }
        case npctype::WING1: {
            c.point = point;
            if (game_object* g = keep(template_obj("pf_wing"))) {
                const bool valid = point >= 0 && point < static_cast<int>(wing_set_pos.size());
                const Vector3 p = valid ? wing_set_pos[point] : Vector3{0, 0, 0};
                // The x of the place picks the opening animation. The middle place, with x = 0,
                // counts as left, and so does the origin used for an invalid point.
                play_animation(*g, p.x > 0 ? "start_r" : "start_l", false, 1);
                g->local_position = p;
                g->local_scale = {FAN_TEMPLATE_SCALE, FAN_TEMPLATE_SCALE, 1};
            }
            break;
        }
        default:  // FISH_FLYING_FORM, FIRE_ENDLESS: invisible sources; the reserved kinds build nothing
            break;
    }
}

// Frees the slot and destroys its objects. The handles are emptied too, so a second call finds
// nothing left to destroy. That matters because npc_bound_turn may already have deleted the
// creature when its caller does so again. The other fields keep their values until the slot is
// next claimed.
void creature_table::npc_obj_delete(int n) {
    if (n < 0 || n >= NPCMAX) return;
    npc_info& c = npc[n];
    c.type = npctype::NONE;
    // Switching the object off hides it at once, without relying on when destroy takes effect.
    if (game_object* g = c.obj.get()) g->active = false;
    rt.objects.destroy(c.obj);
    c.obj = {};
    for (obj_ref& s : c.obj_sub) {
        rt.objects.destroy(s);
        s = {};
    }
}

// Empties the whole table. Free slots are reset as well, since deletion leaves old counters in
// them.
void creature_table::npc_clear() {
    for (int i = 0; i < NPCMAX; ++i) {
        if (npc[i].type != npctype::NONE) npc_obj_delete(i);
        npc[i] = npc_info{};
    }
}

// Turns a creature into another kind while keeping its objects, position and speed. The count
// restarts so that steps timed by cnt begin afresh for the new kind. Don't pass NONE: the slot
// would look free while its objects live on. Use npc_obj_delete for that.
void creature_table::npc_change(int n, npctype t) {
    if (n < 0 || n >= NPCMAX) return;
    npc[n].type = t;
    npc[n].cnt = 0;
}

// Gives the origin for a bad index or a missing object, which a caller can't tell from a creature
// that really stands there.
Vector3 creature_table::npc_pos(int n) const {
    if (n < 0 || n >= NPCMAX) return {};
    if (const game_object* g = npc[n].obj.get()) return g->local_position;
    return {};
}

// The shared guard of the wave lookups below. A bad creature index counts as gone too, so one test
// covers both the table access and the slot access that follow it. The answer has meaning only for
// creatures that belong to a wave.
bool creature_table::npc_wave_gone(int n) const {
    if (n < 0 || n >= NPCMAX) return true;
    const int s = npc[n].wave_array_num;
    return s < 0 || s >= W_ALOT || !waves->slot_active(s);
}

// Call this first in the turn of a wave-bound creature. Null means either that the wave has ended
// and the creature is already deleted, or that the wave lives but the object is missing. In the
// second case the slot is still claimed, so the caller must delete it.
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

// Gives the surface point the creature rides on, read afresh at each call so that it follows the
// moving wave. Without a wave or a surface it gives the origin.
Vector2 creature_table::npc_anchor(int n) const {
    if (npc_wave_gone(n)) return {};
    const std::vector<Vector2>* surface = waves->slot_surface(npc[n].wave_array_num);
    if (!surface || surface->empty()) return {};
    const int last = static_cast<int>(surface->size()) - 1;
    int p = npc[n].point;
    // Holds the index to the surface: on a surface of 20 points, point 21 uses the last one, index
    // 19.
    p = p < 0 ? 0 : (p > last ? last : p);
    return (*surface)[p];
}

// Finds a place along the surface from a fraction, 0 being the first point and 1 the last. It
// counts by segments and not by length: with 5 points there are 4 segments, so 0.6 gives 2.4,
// which is 0.4 of the way from point 2 to point 3.
Vector2 creature_table::npc_fraction_point(int n, float d) const {
    if (npc_wave_gone(n)) return {};
    const std::vector<Vector2>* surface = waves->slot_surface(npc[n].wave_array_num);
    if (!surface || surface->size() < 2) return {};
    const int segments = static_cast<int>(surface->size()) - 1;
    // a fraction outside 0..1 is held to the ends, so no walk ever reads past the surface
    const float f = std::fmin(std::fmax(d, 0.f), 1.f) * static_cast<float>(segments);
    int k = static_cast<int>(f);
    // A fraction of exactly 1 would start a segment at the last point, where no next point exists.
    // Stepping back one segment leaves a remainder of 1, which is that segment's end.
    if (k >= segments) k = segments - 1;
    return general::point_between((*surface)[k], (*surface)[k + 1], f - static_cast<float>(k));
}

// Gives the slope in degrees of the segment that starts at point k: 0 when level, positive when it
// climbs, negative when it falls. The sign of x plays no part, so a climb to the left gives the
// same angle as one to the right.
float creature_table::npc_slope_angle(int n, int k) const {
    if (npc_wave_gone(n)) return 0;
    const std::vector<Vector2>* surface = waves->slot_surface(npc[n].wave_array_num);
    if (!surface || surface->size() < 2) return 0;
    const int segments = static_cast<int>(surface->size()) - 1;
    k = k < 0 ? 0 : (k >= segments ? segments - 1 : k);
    const Vector2 v = (*surface)[k + 1] - (*surface)[k];
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    // Two equal points have no direction. Returning here avoids a division by zero.
    if (len <= 0) return 0;
    const float dot = -v.y / len;  // u . (0, -1)
    // Rounding can push the value slightly past 1 or -1, where acos gives NaN. For a segment (1,
    // 1) the value is about -0.707, acos gives 135 degrees, and taking off 90 leaves 45.
    const float c = std::fmin(std::fmax(dot, -1.f), 1.f);
    return degrees_of(std::acos(c)) - 90;
}

// The base height of the wave. turn_thrown_fish takes it off the surface point to place a splash
// relative to the wave.
float creature_table::npc_base_y(int n) const {
    if (npc_wave_gone(n)) return 0;
    return waves->slot_base_y(npc[n].wave_array_num);
}

// The depth of the wave's own object, to which turns add a small offset that fixes the drawing
// order: 0.1 for a rising fish, 0.2 for a thrown one and 1.1 for the octopus, the farthest back.
float creature_table::npc_wave_z(int n) const {
    if (npc_wave_gone(n)) return 0;
    if (const game_object* g = waves->slot_object(npc[n].wave_array_num)) return g->local_position.z;
    return 0;
}

}  // namespace kw
