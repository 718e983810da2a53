// What every effect kind is, one row each: its object and picture, how it starts, moves, fades and ends.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "effects/anim_cont.h"

namespace kw {

struct runtime;
struct sprite;

namespace fx {

// Ticks are 1/60 s and cnt counts them from 1 on the first update; distances are world units,
// local to the effect's parent; angles are degrees.

// ---- spawning -------------------------------------------------------------------------------

// What shows the effect.
enum class body : uint8_t {
    none,           // a marker: the slot is used and nothing is shown
    sprite,         // a "pf_sprite" showing one picture
    from_template,  // built from the template `templ`; one with a skeleton is kept for the next effect
                    // of the same template
};

// Where a sprite's picture is looked up.
enum class sheet : uint8_t {
    menu,      // the menu sheet (general::sprite_menu)
    resource,  // the image resources, by path
};

// Which picture of a list a sprite shows.
enum class pick : uint8_t {
    prm1,   // the caller's prm1; a request past the list is dropped
    slot,   // by slot number, so that neighbouring effects differ
    drawn,  // drawn from the random source before the object is built
};

struct picture {
    sheet from = sheet::menu;
    const char* name = nullptr;         // the one picture, or
    const char* const* list = nullptr;  // a list of `count`, chosen by `by`
    int count = 0;
    pick by = pick::prm1;
};

constexpr picture one(sheet from, const char* name) { return {from, name, nullptr, 0, pick::prm1}; }
template <size_t N>
constexpr picture one_of(sheet from, const char* const (&list)[N], pick by) {
    return {from, nullptr, list, static_cast<int>(N), by};
}

// The object's scale at spawn: {x, y, 1}, x times the caller's flip and both times its scale1
// where asked for.
struct spawn_scale {
    float x = 1, y = 1;
    bool flipped = false;
    bool by_scale1 = false;
};

// A sprite's colour, or a skeleton's tint, at spawn.
enum class paint : uint8_t {
    none,       // as the object comes
    splash,     // the stage's splash colour
    menu_back,  // the title's backdrop colour
    fixed,      // kind_def's colour
};

// The tilt at spawn.
enum class tilt : uint8_t {
    none,    // as the object comes
    caller,  // rotate1
    fixed,   // degrees
    drawn,   // drawn from [lo, hi] once the object stands
};

// A random place: x from [x_lo, x_hi], then y from [y_lo, y_hi], drawn before the object is built.
struct area {
    float x_lo, x_hi, y_lo, y_hi, z;
};

// A skeleton object's animation track.
struct track {
    const char* name = nullptr;
    bool loop = false;
    float speed = 1;                 // the track's time scale
    std::optional<float> speed_max;  // given: the time scale is drawn from [speed, speed_max]
    // Played instead when the player asked for reduced motion: the same moment without its flash.
    const char* gentle = nullptr;
};

// The speed at spawn, world units a tick.
enum class launch : uint8_t {
    none,      // still, or set by the kind's own step
    fixed,     // v; v.x times the flip where flipped
    heading,   // `pace` along rotate1 - turn degrees; pace times the flip where flipped
    to_score,  // the whole way from pos1 to the score counter in `ticks`
    to_combo,  // the whole way from pos1 to the combo gauge in `ticks`
};
struct start_speed {
    launch how = launch::none;
    Vector2 v{};
    float pace = 0;
    float turn = 0;
    bool flipped = false;
    int ticks = 0;
};

// prm1 shown in figures on the "pf_number" style object, centred.
struct figure {
    bool plus = false;  // with a leading "+"
    Color colour = WHITE;
};

struct spawn_ctx;
using spawn_step = void (*)(spawn_ctx&);

struct spawn_def {
    body shown_by = body::none;
    const char* templ = nullptr;  // from_template kinds
    int sorting_order = 0;        // sprites
    bool keeps_parent_id = true;  // sprites: delete_effect_same_parent finds it by its parent
    picture pic{};                // sprites
    std::optional<Vector3> fixed_at;  // built here, whatever the caller's pos1
    std::optional<area> drawn_at;     // built at a random place
    int lead_ticks = 0;               // built this many ticks' travel out along its starting speed
    track anim{};
    std::optional<spawn_scale> scale;    // not given: the object's own
    std::optional<float> working_scale;  // effect::scale instead of scale1
    paint colour_from = paint::none;
    Color colour = WHITE;
    tilt turn = tilt::none;
    float tilt_lo = 0, tilt_hi = 0;  // fixed: tilt_lo
    start_speed speed{};
    std::optional<figure> number;
    bool shows_combo_point = false;  // sets playdata::disp_combo_point; its end clears it
    spawn_step before = nullptr;     // the kind's own step before the object is built
    spawn_step after = nullptr;      // the kind's own step once it stands
};

// ---- each tick ---------------------------------------------------------------------------------

// Each tick, speed = speed * keep - fall (fall in world units a tick, per tick; a negative x drifts right).
struct speed_law {
    Vector2 keep{1, 1};
    Vector2 fall{};
};

// On ticks from .. to, the working scale is multiplied by factor and shown as {s, s, 1}.
struct growth {
    float factor = 1;
    int from = 0, to = INT_MAX;
};

// The object's own scale multiplied by factor each tick: x, y and z, or x and y with z at 1 (flat).
struct object_growth {
    float factor = 1;
    bool flat = false;
};

// The tilt each tick: rate * cnt + start. The drawn forms take effect::angle, drawn at spawn,
// as the start or as the rate.
enum class spin_from : uint8_t { table, drawn_start, drawn_rate };
struct spin {
    float rate = 0;
    float start = 0;
    spin_from from = spin_from::table;
};

// The fade to nothing on the end tick: from tick `from` on, alpha is (end - cnt) / over.
struct fade {
    int from = 0, over = 1;
    int fade_in = 0;             // ticks before fade_in show alpha cnt / fade_in
    bool opaque_before = false;  // drawn fully opaque on every tick before `from`
    Color rgb = WHITE;           // its alpha is not used
    bool splash = false;         // times the stage's splash colour
    bool skeleton = false;       // the skeleton's tint rather than the sprite's colour
};

struct tick_ctx;
using tick_step = void (*)(tick_ctx&);

struct tick_def {
    std::optional<speed_law> law;
    bool moves = false;  // steps by its speed each tick
    int move_from = 0;   // from this tick on
    float sink = 0;      // world units a tick it goes down besides its speed (or alone, if it does not
                         // move by speed); negative rises
    std::optional<growth> grow;
    std::optional<object_growth> object_grow;
    std::optional<spin> spins;
    std::optional<fade> fades;
    tick_step special = nullptr;    // the kind's own step, after the shared ones
    bool ends_with_holder = false;  // freed at once when its object went with its parent
};

struct kind_def {
    efftype type;
    const char* name;
    int end_tick = 0;  // the tick it is freed on; 0: lives until deleted
    spawn_def spawn{};
    tick_def tick{};
};

// ---- what the kinds' own steps see -----------------------------------------------------------------

struct spawn_ctx {
    runtime& rt;
    general& gen;
    effect& e;
    Vector3 pos1;  // the caller's
    float r;       // the caller's rotate1
    Vector3 at;    // where the object is built
    float pace;    // the heading kinds' speed
    float drawn[2] = {};  // what a before step drew for the after step
    game_object* g = nullptr;  // the object, once built
};

struct tick_ctx {
    effect& e;
    game_object& g;
    int slot;
    int cnt;
    float fc;  // cnt as a float
    const sprite* const* chidori_frames;
};

// ---- the kinds' own steps (effect_kinds.cpp), for what is particular to a kind --------------------

void crest_splash_draws_its_throw(spawn_ctx& c);
void crest_splash_thrown_by_its_strength(spawn_ctx& c);
void spray_drop_spreads_from_the_blowhole(spawn_ctx& c);
void spark_starts_out_at_a_size_of_its_own(spawn_ctx& c);
void puff_starts_at_an_angle_of_its_own(spawn_ctx& c);
void ghost_fire_remembers_its_centre(spawn_ctx& c);
void points_stay_in_the_play_field(spawn_ctx& c);
void larger_combos_in_front(spawn_ctx& c);
void crane_comes_in_near_the_corner(spawn_ctx& c);
void rock_piece_thrown_by_its_place(spawn_ctx& c);
void debris_flies_at_a_pace_of_its_own(spawn_ctx& c);
void smoke_starts_at_a_turn_of_its_own(spawn_ctx& c);

void board_splash_opens_then_closes(tick_ctx& t);
void whale_spout_opens_holds_closes(tick_ctx& t);
void ghost_fire_circles_out(tick_ctx& t);
void points_slow_to_a_drift(tick_ctx& t);
void combo_number_comes_forward_and_grows(tick_ctx& t);
void bird_glides_in_then_climbs(tick_ctx& t);
void plover_flies_and_beats_its_wings(tick_ctx& t);
void arrow_shrinks_into_the_distance(tick_ctx& t);
void rock_hit_swells(tick_ctx& t);
void debris_tumbles(tick_ctx& t);
void lower_limit_pulses(tick_ctx& t);
void cloud_sways(tick_ctx& t);
void smoke_turns_by_whole_degrees(tick_ctx& t);

// ---- the kinds ---------------------------------------------------------------------------------------

inline constexpr spawn_scale by_scale1{.by_scale1 = true};
constexpr speed_law falls(float per_tick) { return {.fall = {0, per_tick}}; }

inline constexpr kind_def KINDS[EFFTYPE_COUNT] = {
    {.type = efftype::NONE, .name = "NONE"},
    {.type = efftype::SPLASH1, .name = "SPLASH1", .end_tick = 90,
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::menu, anim_cont::image_spl_dot, pick::slot),
               .scale = spawn_scale{.flipped = true, .by_scale1 = true},
               .colour_from = paint::splash,
               .before = crest_splash_draws_its_throw,
               .after = crest_splash_thrown_by_its_strength},
     .tick = {.law = speed_law{.keep = {0.99f, 0.98f}},
              .moves = true,
              .sink = 1,
              .fades = fade{.from = 61, .over = 30, .splash = true}}},
    {.type = efftype::SPLASH_BOARD, .name = "SPLASH_BOARD", .end_tick = 30,
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::resource, anim_cont::image_spl_board, pick::drawn),
               .scale = spawn_scale{0.01f, 0.01f},
               .colour_from = paint::splash,
               .turn = tilt::caller,
               .speed = {.how = launch::heading, .pace = -0.8f, .flipped = true}},
     .tick = {.law = speed_law{.keep = {0.99f, 0.99f}, .fall = {0, 0.25f}},
              .moves = true,
              .special = board_splash_opens_then_closes}},
    {.type = efftype::SPLASH_JUMP1, .name = "SPLASH_JUMP1", .end_tick = 40,
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::resource, anim_cont::image_spl_jump1, pick::prm1),
               .scale = spawn_scale{.flipped = true},
               .colour_from = paint::splash,
               .turn = tilt::caller,
               // straight down the board's own "down"
               .speed = {.how = launch::heading, .pace = 1, .turn = 90}},
     .tick = {.moves = true,
              .object_grow = object_growth{0.995f},
              .fades = fade{.from = 31, .over = 10, .splash = true}}},
    {.type = efftype::SPLASH_JUMP2, .name = "SPLASH_JUMP2", .end_tick = 40,
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::resource, anim_cont::image_spl_jump2, pick::prm1),
               .scale = spawn_scale{.flipped = true},
               .colour_from = paint::splash,
               .turn = tilt::caller,
               // back along the board
               .speed = {.how = launch::heading, .pace = -1, .flipped = true}},
     .tick = {.moves = true,
              .object_grow = object_growth{0.995f},
              .fades = fade{.from = 31, .over = 10, .splash = true}}},
    {.type = efftype::SPLASH_EXP, .name = "SPLASH_EXP", .end_tick = 40,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "splash_exp"),
               .scale = by_scale1,
               .turn = tilt::drawn, .tilt_lo = 0, .tilt_hi = 180},
     .tick = {.sink = 0.5f, .grow = growth{.factor = 1.005f, .to = 19}}},
    {.type = efftype::SPLASH_CHAKUSUI, .name = "SPLASH_CHAKUSUI", .end_tick = 60,
     .spawn = {.shown_by = body::from_template, .templ = "pf_chakusui",
               .anim = {"animation", false, 1.8f},
               .scale = by_scale1,
               .colour_from = paint::splash,
               .turn = tilt::caller}},
    {.type = efftype::SPLASH_WHALE1, .name = "SPLASH_WHALE1", .end_tick = 90,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::resource, "image/whale_sp6"),
               .scale = spawn_scale{0, 0}},
     .tick = {.special = whale_spout_opens_holds_closes}},
    {.type = efftype::SPLASH_WHALE2, .name = "SPLASH_WHALE2", .end_tick = 30,
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::menu, anim_cont::image_whale_sp, pick::drawn),
               // the spout's column, 128 above the whale's blowhole
               .fixed_at = Vector3{0, 128, 0},
               .scale = spawn_scale{0, 0},
               .speed = {.how = launch::fixed, .v = {0, 12}}},
     .tick = {.law = falls(0.4f), .moves = true, .grow = growth{1.04f}, .fades = fade{.from = 21, .over = 10}}},
    {.type = efftype::SPLASH_WHALE3, .name = "SPLASH_WHALE3", .end_tick = 40,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "whale_sp5"),
               .scale = spawn_scale{0, 0},
               .after = spray_drop_spreads_from_the_blowhole},
     .tick = {.law = speed_law{.keep = {0.9f, 0.9f}, .fall = {-0.1f, 0.02f}},
              .moves = true,
              .grow = growth{1.005f},
              .fades = fade{.from = 11, .over = 30, .fade_in = 10}}},
    {.type = efftype::SPLASH_ROCK1, .name = "SPLASH_ROCK1", .end_tick = 120,
     .spawn = {.shown_by = body::from_template, .templ = "pf_rock_sp",
               .anim = {"anim1", false, 1},
               .scale = spawn_scale{100, 100}}},
    {.type = efftype::SPLASH_ROCK2, .name = "SPLASH_ROCK2", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "whale_sp5"),
               .scale = spawn_scale{0, 0},
               .working_scale = 0.5f,
               .speed = {.how = launch::fixed, .v = {8, 8}, .flipped = true}},
     .tick = {.law = speed_law{.keep = {0.9f, 0.9f}, .fall = {0, 0.05f}},
              .moves = true,
              .grow = growth{1.01f},
              .fades = fade{.from = 11, .over = 50}}},
    {.type = efftype::SPLASH_FISH, .name = "SPLASH_FISH", .end_tick = 30,
     .spawn = {.shown_by = body::from_template, .templ = "pf_fish_sp", .anim = {"anim1", false, 2}}},
    {.type = efftype::SHINE_S1, .name = "SHINE_S1", .end_tick = 30,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "eff_shine1"),
               .speed = {.how = launch::heading, .pace = 1.8f},
               .after = spark_starts_out_at_a_size_of_its_own},
     .tick = {.law = speed_law{.keep = {0.96f, 0.96f}, .fall = {0, 0.05f}},
              .moves = true,
              .grow = growth{.factor = 0.9f, .from = 11}}},
    {.type = efftype::SHINE_S2, .name = "SHINE_S2", .end_tick = 35,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "eff_shine2"),
               .turn = tilt::drawn, .tilt_lo = 0, .tilt_hi = 360,
               .speed = {.how = launch::fixed, .v = {0, 1.2f}}},
     .tick = {.law = falls(0.1f),
              .moves = true,
              .grow = growth{.factor = 1.02f, .to = 15},
              .fades = fade{.from = 26, .over = 10}}},
    {.type = efftype::SHINE_S3, .name = "SHINE_S3", .end_tick = 30,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "eff_shine3"),
               .scale = spawn_scale{0.8f, 0.8f},
               .working_scale = 0.8f},
     .tick = {.grow = growth{.factor = 0.9f, .from = 21}, .spins = spin{3}}},
    {.type = efftype::SHINE_COIN, .name = "SHINE_COIN", .end_tick = 60,
     .spawn = {.shown_by = body::sprite, .pic = one(sheet::menu, "eff_shine4")},
     .tick = {.grow = growth{1.005f},
              .spins = spin{2},
              .fades = fade{.from = 31, .over = 30},
              // it sparkles on a coin, and goes when the coin goes
              .ends_with_holder = true}},
    {.type = efftype::WING, .name = "WING", .end_tick = 50,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "eff_smoke"),
               .scale = by_scale1,
               .speed = {.how = launch::heading, .pace = 2},
               .after = puff_starts_at_an_angle_of_its_own},
     .tick = {.law = speed_law{.keep = {0.98f, 0.98f}},
              .moves = true,
              .grow = growth{.factor = 0.96f, .from = 21},
              .spins = spin{.rate = 2, .from = spin_from::drawn_start},
              .fades = fade{.from = 31, .over = 20}}},
    // the pickups hang where they were caught, spinning, then fly to their counter
    {.type = efftype::FISH1_GET, .name = "FISH1_GET", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "fish1"),
               .speed = {.how = launch::to_score, .ticks = 45}},
     .tick = {.moves = true, .move_from = 17, .spins = spin{12}}},
    {.type = efftype::COIN_GET, .name = "COIN_GET", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "coin1"),
               .scale = by_scale1,
               .speed = {.how = launch::to_score, .ticks = 45}},
     .tick = {.moves = true, .move_from = 17, .spins = spin{16}}},
    {.type = efftype::FIRE_GET, .name = "FIRE_GET", .end_tick = 48,
     .spawn = {.shown_by = body::from_template, .templ = "pf_fire",
               .anim = {"normal", false, 2},
               .scale = spawn_scale{100, 100, false, true},
               .colour_from = paint::fixed, .colour = {0.2f, 0.6f, 0.8f, 1},
               .speed = {.how = launch::to_combo, .ticks = 40}},
     .tick = {.moves = true, .move_from = 9}},
    {.type = efftype::FIRE_MINI, .name = "FIRE_MINI", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "fire_mini"),
               .after = ghost_fire_remembers_its_centre},
     .tick = {.fades = fade{.from = 31, .over = 30}, .special = ghost_fire_circles_out}},
    {.type = efftype::FIRE_UMIBOUZU_DEATH, .name = "FIRE_UMIBOUZU_DEATH", .end_tick = 60,
     .spawn = {.shown_by = body::from_template, .templ = "pf_fire",
               .anim = {"normal", false, 1},
               .scale = spawn_scale{100, 100, false, true},
               .colour_from = paint::fixed, .colour = {0.1f, 0.1f, 0.1f, 1}},
     // rises as a dark flame that never quite reaches full strength (alpha 0.9 from tick 9 to 30)
     .tick = {.sink = -1.5f,
              .fades = fade{.from = 31, .over = 30, .fade_in = 10, .rgb = {0.1f, 0.1f, 0.1f}, .skeleton = true}}},
    {.type = efftype::POINT_PLAY, .name = "POINT_PLAY", .end_tick = 120,
     .spawn = {.shown_by = body::from_template, .templ = "pf_number",
               .scale = spawn_scale{0.4f, 0.4f},
               .speed = {.how = launch::fixed, .v = {0, 3.5f}},
               .number = figure{true, WHITE},
               .before = points_stay_in_the_play_field},
     .tick = {.moves = true, .special = points_slow_to_a_drift}},
    {.type = efftype::POINT_COMBO, .name = "POINT_COMBO", .end_tick = 120,
     .spawn = {.shown_by = body::from_template, .templ = "pf_number",
               .scale = spawn_scale{0.5f, 0.5f},
               .speed = {.how = launch::fixed, .v = {0, 0.25f}},
               .number = figure{true, {0.9f, 0.23f, 0.23f, 1}},
               .shows_combo_point = true},
     .tick = {.moves = true}},
    {.type = efftype::POINT_RESULT, .name = "POINT_RESULT",
     .spawn = {.shown_by = body::from_template, .templ = "pf_number",
               .scale = by_scale1,
               .number = figure{false, BLACK}}},
    {.type = efftype::COMBO_NUMBER, .name = "COMBO_NUMBER", .end_tick = 40,
     .spawn = {.shown_by = body::from_template, .templ = "pf_combo_num",
               .scale = spawn_scale{0.1f, 0.1f},
               .working_scale = 0.1f,
               .number = figure{false, BLACK},
               .before = larger_combos_in_front},
     .tick = {.moves = true, .special = combo_number_comes_forward_and_grows}},
    // the birds come in from the right above the surf, whatever the caller's position
    {.type = efftype::CHIDORI, .name = "CHIDORI", .end_tick = 240,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "chidori1"),
               .drawn_at = area{200, 600, 80, 240, 0},
               .speed = {.how = launch::fixed, .v = {-22, 8}}},
     .tick = {.special = plover_flies_and_beats_its_wings}},
    {.type = efftype::TSURU, .name = "TSURU", .end_tick = 240,
     .spawn = {.shown_by = body::from_template, .templ = "pf_tsuru",
               .anim = {"normal", true, 1},
               .scale = spawn_scale{100, 100},
               .speed = {.how = launch::fixed, .v = {-18, 6}},
               .before = crane_comes_in_near_the_corner},
     .tick = {.special = bird_glides_in_then_climbs}},
    {.type = efftype::ARROW, .name = "ARROW", .end_tick = 180,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "arrow"),
               .drawn_at = area{200, 600, 180, 360, 50},
               .turn = tilt::fixed, .tilt_lo = -20,
               .speed = {.how = launch::fixed, .v = {-12, 8}}},
     .tick = {.law = speed_law{.keep = {0.99f, 1}, .fall = {0, 0.2f}},
              .moves = true,
              .spins = spin{0.6f, -20},
              .special = arrow_shrinks_into_the_distance}},
    {.type = efftype::KAMINARI, .name = "KAMINARI", .end_tick = 60,
     .spawn = {.shown_by = body::from_template, .templ = "pf_kaminari",
               // the bolt hangs from the top of the screen whatever the caller's position
               .fixed_at = Vector3{0, 560, 0},
               .anim = {"anim1", false, 0.5f, std::nullopt, "anim_gentle"},
               .scale = spawn_scale{180, 180}}},
    // a boatman's hat knocked off, thrown back (against its flip) or, the last, up and forward
    {.type = efftype::BOAT_HAT0, .name = "BOAT_HAT0", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "boat_hat"),
               .scale = spawn_scale{0.9f, 0.9f, true},
               .speed = {.how = launch::fixed, .v = {-1, 0.5f}, .flipped = true}},
     .tick = {.law = falls(0.1f), .moves = true, .spins = spin{-12}, .fades = fade{.from = 31, .over = 30}}},
    {.type = efftype::BOAT_HAT1, .name = "BOAT_HAT1", .end_tick = 80,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "boat_hat"),
               .scale = spawn_scale{0.9f, 0.9f, true},
               .speed = {.how = launch::fixed, .v = {-3.2f, 0.5f}, .flipped = true}},
     .tick = {.law = falls(0.1f), .moves = true, .spins = spin{-4}, .fades = fade{.from = 61, .over = 20}}},
    {.type = efftype::BOAT_HAT2, .name = "BOAT_HAT2", .end_tick = 120,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "boat_hat"),
               .scale = spawn_scale{0.9f, 0.9f, true},
               .speed = {.how = launch::fixed, .v = {1, 4.5f}, .flipped = true}},
     .tick = {.law = falls(0.15f), .moves = true, .spins = spin{-12}, .fades = fade{.from = 91, .over = 30}}},
    {.type = efftype::ROCK_HIT, .name = "ROCK_HIT", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "hit_eff_rock"),
               .scale = spawn_scale{1.2f, 1.2f}},
     .tick = {.fades = fade{.from = 30, .over = 30, .opaque_before = true}, .special = rock_hit_swells}},
    {.type = efftype::FAN_DARK, .name = "FAN_DARK", .end_tick = 120,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "fan_dark"),
               .speed = {.how = launch::fixed, .v = {-1, 6}}},
     .tick = {.law = falls(0.1f),
              .moves = true,
              .spins = spin{-8},
              .fades = fade{.from = 90, .over = 30, .opaque_before = true}}},
    {.type = efftype::OIWA_BREAK, .name = "OIWA_BREAK", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::menu, anim_cont::image_oiwa_break, pick::prm1),
               .scale = by_scale1,
               .before = rock_piece_thrown_by_its_place},
     .tick = {.law = falls(0.1f),
              .moves = true,
              .spins = spin{.from = spin_from::drawn_rate},
              .fades = fade{.from = 31, .over = 30, .splash = true}}},
    {.type = efftype::OIWA_DEBRIS, .name = "OIWA_DEBRIS", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::menu, anim_cont::image_oiwa_debris, pick::slot),
               .lead_ticks = 8,
               .scale = by_scale1,
               .speed = {.how = launch::heading},
               .before = debris_flies_at_a_pace_of_its_own},
     .tick = {.law = falls(0.08f),
              .moves = true,
              .fades = fade{.from = 41, .over = 20, .splash = true},
              .special = debris_tumbles}},
    {.type = efftype::TUTORIAL_LOWER_LIMIT, .name = "TUTORIAL_LOWER_LIMIT",
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::resource, "image/dummy"),
               .scale = spawn_scale{430, 16},
               .colour_from = paint::fixed, .colour = {1, 0, 0, 1}},
     .tick = {.special = lower_limit_pulses}},
    {.type = efftype::CLOUD1, .name = "CLOUD1",
     .spawn = {.shown_by = body::sprite,
               .pic = one_of(sheet::menu, anim_cont::image_cloud, pick::prm1),
               .scale = spawn_scale{1.5f, 1.5f}},
     .tick = {.special = cloud_sways}},
    {.type = efftype::CLOUD2, .name = "CLOUD2",
     .spawn = {.shown_by = body::from_template, .templ = "pf_cloudblack",
               .anim = {"normal", true, 0.2f, 0.6f},
               .scale = spawn_scale{100, 100, false, true}}},
    // the night's smoke is drawn in its own slate ink and sumi line, so it is not tinted
    {.type = efftype::SMOKE, .name = "SMOKE", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .pic = one(sheet::menu, "eff_smoke_ink"),
               .lead_ticks = 8,
               .scale = by_scale1,
               .speed = {.how = launch::heading, .pace = 2},
               .after = smoke_starts_at_a_turn_of_its_own},
     .tick = {.law = speed_law{.keep = {0.96f, 0.96f}},
              .moves = true,
              .object_grow = object_growth{1.002f, true},
              .fades = fade{.from = 31, .over = 30},
              .special = smoke_turns_by_whole_degrees}},
    {.type = efftype::MENU_CLOUD, .name = "MENU_CLOUD",
     .spawn = {.shown_by = body::from_template, .templ = "pf_cloud_title",
               .anim = {"anim1", true, 0.6f, 1.2f},
               .scale = spawn_scale{100, 100, false, true},
               .colour_from = paint::menu_back}},
    // a marker only: the slot stays used, without a display object, until it is deleted
    {.type = efftype::COMPLETE, .name = "COMPLETE"},
    // drawn over everything, and left alone by delete_effect_same_parent
    {.type = efftype::DEBUG_DOT, .name = "DEBUG_DOT", .end_tick = 60,
     .spawn = {.shown_by = body::sprite,
               .sorting_order = 20,
               .keeps_parent_id = false,
               .pic = one(sheet::menu, "dummy"),
               .scale = spawn_scale{2.5f, 2.5f},
               .colour_from = paint::fixed, .colour = {0, 1, 0, 1}}},
};


constexpr const kind_def& kind_of(efftype t) { return KINDS[static_cast<int>(t)]; }

// What the rows must hold for the shared steps to read them right (a test asks it: under the
// sanitizers a pointer's comparison with null is no constant expression, so no static_assert).
constexpr bool rows_are_sound() {
    for (int i = 0; i < EFFTYPE_COUNT; ++i) {
        const kind_def& k = KINDS[i];
        if (static_cast<int>(k.type) != i) return false;  // in efftype order
        const spawn_def& s = k.spawn;
        if ((s.shown_by == body::from_template) != (s.templ != nullptr)) return false;
        // a sprite shows a picture; nothing else has one
        if ((s.shown_by == body::sprite) != (s.pic.name || s.pic.list)) return false;
        if (s.pic.list && s.pic.count <= 0) return false;
        if (s.anim.name && s.shown_by != body::from_template) return false;
        // a fade ends on the end tick
        if (k.tick.fades && (k.end_tick <= 0 || k.tick.fades->from > k.end_tick || k.tick.fades->over <= 0))
            return false;
        // a lead needs a starting speed to lead along
        if (s.lead_ticks && s.speed.how == launch::none) return false;
        // a kind that keeps its tilt has no spin rather than a rate of 0: the tilt each tick is
        // rate * cnt + start, which only leaves rate * cnt as it is while that is not zero
        if (k.tick.spins && k.tick.spins->from == spin_from::table && k.tick.spins->rate == 0) return false;
    }
    return true;
}

}  // namespace fx
}  // namespace kw
