// The creature table: claiming slots, the groups a wave brings, the order of turns, removal, the
// placement helpers, and every hit test and obstacle box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

using test::run_field;

// A play field with one live wave in slot 0 (flat surface at y = -200) and every creature removed.
struct creature_field : run_field {
    // Clears whatever the run formed at its start, leaves wave 0 as the one live wave and puts the
    // surfer in play. Stops early if the run did not come up, so each case asserts ok() first.
    explicit creature_field(stagename st = kanagawa, int character = 0) : run_field(st, character) {
        if (!ok()) return;
        wc->creatures.npc_clear();
        only({0});
        surface(0, -200, 0, 0.3f);
        wc->waved[0].active = true;
        // Deliberately different from the array index 0: a creature that mixes up its wave's
        // number and its wave's slot is caught by this.
        wc->waved[0].num = 7;
        wc->waved[0].flip = 1;
        pd().ch_live = true;
    }
    npc_info& slot(int i) { return wc->creatures.npc[i]; }
    int used() const {
        int n = 0;
        for (const npc_info& c : wc->creatures.npc) n += c.type != npctype::NONE;
        return n;
    }
    // the surfer's hit centre at a distance d to the right of a point
    void surfer_at(Vector2 p, float d) { pd().ch_hit_pos = {p.x + d, p.y, 0}; }
    // Read afresh from the chosen character, so it follows a case that switches characters.
    float radius() { return gen().ch_param[gen().save1.character].radius; }
};

TEST(creature_table, a_full_table_logs_and_changes_nothing) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // This kind has no display object and is tied to no wave, which makes it a cheap filler for
    // the table.
    for (int i = 0; i < creature_table::NPCMAX; ++i) f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    ASSERT_EQ(f.used(), creature_table::NPCMAX);
    // Taking the last free slot is not an error; the log appears with the request after it.
    EXPECT_FALSE(f.logged("NPCが生成できない"));
    const npc_info before = f.slot(79);
    f.wc->creatures.npc_form(npctype::FISH1, 0, 7, 12, -1);
    EXPECT_TRUE(f.logged("NPCが生成できない"));
    EXPECT_EQ(f.used(), creature_table::NPCMAX);
    EXPECT_EQ(f.slot(79).type, before.type);
    // The refused fish must not have overwritten a filler anywhere, not just in the last slot.
    for (const npc_info& c : f.wc->creatures.npc) EXPECT_EQ(c.type, npctype::FIRE_ENDLESS);
}

TEST(creature_table, nothing_is_spawned_at_the_result) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // The block holds for a group and for a single creature alike, so both forms are tried.
    f.pd().pstatus = player_status::RESULT;
    f.wc->creatures.npc_form(npcset::FISHx3, 0, 7);
    f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    EXPECT_EQ(f.used(), 0);
}

TEST(creature_table, a_claimed_slot_starts_from_nothing) {
    creature_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // a boat man leaves counters, offsets and a facing behind in slot 0
    f.wc->creatures.npc_form(npctype::BOAT_MAN1, 0, 7, 15, -1);
    ASSERT_EQ(f.slot(0).type, npctype::BOAT_MAN1);
    npc_info& b = f.slot(0);
    // Fills the fields with values that a partial reset would leave visible in the next creature.
    b.prm1 = 5, b.prm2 = 30, b.dx = 3, b.dy = 4, b.spd = {1, 2}, b.hiton = true;
    const obj_ref hat = b.obj_sub[0];
    ASSERT_TRUE(hat.alive());
    f.wc->creatures.npc_obj_delete(0);
    EXPECT_FALSE(hat.alive()) << "the hat goes with the boat";
    EXPECT_EQ(f.slot(0).prm2, 30) << "fields keep their values until the slot is claimed again";

    // An invisible kind that sets few fields of its own, so what is read below comes from the
    // claim's reset. It lands in slot 0, the lowest free one.
    f.wc->creatures.npc_form(npctype::FISH_FLYING_FORM, 0, 0, 0, -1);
    const npc_info& c = f.slot(0);
    EXPECT_EQ(c.type, npctype::FISH_FLYING_FORM);
    EXPECT_EQ(c.prm1, 0);
    EXPECT_EQ(c.prm2, 0);
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(c.dy, 0);
    EXPECT_EQ(c.spd.x, 0);
    EXPECT_EQ(c.flip, 0);
    EXPECT_FALSE(c.hiton);
    // No stale handle to the deleted boat may remain in the slot.
    EXPECT_FALSE(c.obj.alive());
    EXPECT_EQ(c.parent_npc, -1);
}

TEST(creature_table, groups_take_ascending_slots_in_their_order) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Marking the type is enough to make a slot count as taken; no creature needs to be built.
    f.slot(1).type = npctype::FIRE_ENDLESS;  // slot 1 is taken: the group fills 0, 2, 3, 4, 5
    f.wc->creatures.npc_form(npcset::ROCK_DOUBLE, 0, 7);
    EXPECT_EQ(f.slot(0).type, npctype::ROCK_DOUBLE);
    EXPECT_EQ(f.slot(0).point, 15);
    // The plovers' argument is the height they circle at, kept in prm1 and not in point.
    const int expected[] = {460, 540, 600, 650};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The rock took slot 0 and slot 1 is skipped, so plover k sits in slot 2 + k.
        const npc_info& p = f.slot(2 + k);
        EXPECT_EQ(p.type, npctype::ROCK_CHIDORI1);
        EXPECT_EQ(p.prm1, expected[k]);
        EXPECT_TRUE(p.hiton);
        EXPECT_EQ(p.wnum, 7);
        EXPECT_EQ(p.wave_array_num, 0);
    }
}

TEST(creature_table, each_group_brings_its_kinds) {
    struct group_case {
        npcset group;
        npctype kind;
        int count;
        // Bound creatures carry the wave's number, here 7, and leave with it. The others are
        // formed with 0 even though the group was asked for on wave 7.
        bool bound;
    };
    const group_case cases[] = {
        {npcset::FISHx1, npctype::FISH1, 1, true},          {npcset::FISHx3, npctype::FISH1, 3, true},
        {npcset::FISH_FLYING, npctype::FISH_FLYING_FORM, 1, false},
        {npcset::OCTOPUS, npctype::OCTOPUS, 1, true},       {npcset::FAN_ENDLESS, npctype::FAN_ENDLESS1, 1, false},
        {npcset::FANx3, npctype::FAN1, 3, true},            {npcset::OIWAx3, npctype::OIWA1, 3, true},
        {npcset::WHALE_STOP, npctype::WHALE_STOP, 1, true}, {npcset::BOAT_MAN, npctype::BOAT_MAN1, 1, true},
        {npcset::HEIKEx3, npctype::HEIKE, 3, true},         {npcset::HEIKE_WOMANx2, npctype::HEIKE_WOMAN, 2, true},
        {npcset::HEIKE_WOMANx5, npctype::HEIKE_WOMAN, 4, true},  // four women, whatever the name says
        {npcset::UMIBOUZU, npctype::UMIBOUZU, 1, true},     {npcset::FIRE_ENDLESS, npctype::FIRE_ENDLESS, 1, false},
        {npcset::ARCHO, npctype::ARCHO1, 1, false},         {npcset::WING, npctype::WING1, 1, false},
    };
    creature_field f(night);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (const group_case& c : cases) {
        SCOPED_TRACE(name_of(c.group));
        // With an empty table each group fills from slot 0, so member i is slot i.
        f.wc->creatures.npc_clear();
        f.wc->creatures.npc_form(c.group, 0, 7);
        EXPECT_EQ(f.used(), c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(f.slot(i).type, c.kind);
            EXPECT_EQ(f.slot(i).wnum, c.bound ? 7 : 0);
            EXPECT_EQ(f.slot(i).parent_npc, -1);
        }
    }
}

TEST(creature_table, each_group_puts_its_members_at_their_points) {
    struct points_case {
        const char* label;
        npcset group;
        float wave_flip;
        // What the member was formed with. For most groups it ends up in point; the women keep
        // theirs in prm1 as a delay.
        std::vector<int> points;  // per member, in slot order
        bool delays = false;      // the women's argument is their start delay, kept in prm1
    };
    const points_case cases[] = {
        {"fish x3", npcset::FISHx3, 1, {10, 15, 20}},
        {"octopus", npcset::OCTOPUS, 1, {17}},
        {"fans", npcset::FANx3, 1, {0, 1, 2}},
        {"big rocks", npcset::OIWAx3, 1, {0, 1, 2}},
        {"ghosts", npcset::HEIKEx3, 1, {10, 15, 20}},
        {"monster, wave facing right", npcset::UMIBOUZU, 1, {21}},
        {"monster, wave facing left", npcset::UMIBOUZU, -1, {9}},
        {"women x5", npcset::HEIKE_WOMANx5, 1, {0, 60, 120, 180}, true},
        {"whale staying", npcset::WHALE_STOP, 1, {0}},
        {"flying fish", npcset::FISH_FLYING, 1, {0}},
        {"fire source", npcset::FIRE_ENDLESS, 1, {0}},
        {"archer", npcset::ARCHO, 1, {0}},
    };
    creature_field f(night);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (const points_case& c : cases) {
        SCOPED_TRACE(c.label);
        f.wc->creatures.npc_clear();
        // Set before forming, because the monster reads the wave's facing to choose its point: 21
        // on a right-facing wave and 9 on a left-facing one, six either side of 15.
        f.wc->waved[0].flip = c.wave_flip;
        f.wc->creatures.npc_form(c.group, 0, 7);
        // An assertion and not an expectation, since the loop below reads one slot per expected
        // point.
        ASSERT_EQ(f.used(), static_cast<int>(c.points.size()));
        for (size_t k = 0; k < c.points.size(); ++k) {
            const npc_info& m = f.slot(static_cast<int>(k));
            EXPECT_EQ(c.delays ? m.prm1 : m.point, c.points[k]) << "member " << k;
        }
    }

    // the random ones, over many draws
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        f.wc->creatures.npc_clear();
        f.wc->waved[0].flip = 1;
        f.wc->creatures.npc_form(npcset::FISHx1, 0, 7);
        f.wc->creatures.npc_form(npcset::BOAT_MAN, 0, 7);
        f.wc->creatures.npc_form(npcset::FAN_ENDLESS, 0, 7);
        f.wc->creatures.npc_form(npcset::HEIKE_WOMANx2, 0, 7);
        f.wc->creatures.npc_form(npcset::WHALE, 0, 7);
        f.wc->creatures.npc_form(npcset::AZARASHI, 0, 7);
        // One fish, one boat, one fan, two women, one whale and one seal. The slots follow the
        // order of the calls, which the checks below rely on: 0, 1, 2, then 3 and 4, 5 and 6.
        ASSERT_EQ(f.used(), 7);
        EXPECT_GE(f.slot(0).point, 10);
        // The upper bounds are exclusive, as in the draws: 10 to 19 here, 0 to 4 for the fan and 0
        // to 59 for the first woman.
        EXPECT_LT(f.slot(0).point, 20);
        EXPECT_GE(f.slot(1).point, 10);
        EXPECT_LT(f.slot(1).point, 20);
        EXPECT_GE(f.slot(2).point, 0);
        EXPECT_LT(f.slot(2).point, 5);
        EXPECT_EQ(f.slot(2).wnum, 0) << "the endless fan belongs to no wave";
        EXPECT_GE(f.slot(3).prm1, 0);
        // The first woman's delay is drawn once and the second builds on it, so a draw of 59 gives
        // 59 and 119.
        EXPECT_LT(f.slot(3).prm1, 60);
        EXPECT_EQ(f.slot(4).prm1, f.slot(3).prm1 + 60) << "the second woman starts 60 ticks later";
        // Which whale and which seal appears is drawn too, so either direction is accepted.
        EXPECT_TRUE(f.slot(5).type == npctype::WHALE_L || f.slot(5).type == npctype::WHALE_R);
        EXPECT_TRUE(f.slot(6).type == npctype::AZARASHI1 || f.slot(6).type == npctype::AZARASHI2);
    }
}

TEST(creature_table, a_feather_group_opens_at_the_first_spot_until_one_is_caught_and_calls_the_crane) {
    creature_field f(night);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // At 5 the feather opens at spot 0; the case raises this to 10 further down to stand for a
    // catch.
    f.pd().wing_endless_point = 5;
    f.t.snd().clear_trace();
    f.wc->creatures.npc_form(npcset::WING, 0, 7);
    ASSERT_EQ(f.slot(0).type, npctype::WING1);
    EXPECT_EQ(f.slot(0).point, 0);
    // The feather carries no wave number, so it does not leave when the wave that brought it ends.
    EXPECT_EQ(f.slot(0).wnum, 0);
    EXPECT_TRUE(f.played("TSURU"));
    // Asserted, because the effect is dereferenced right after.
    ASSERT_EQ(f.effects(efftype::TSURU), 1);
    const effect* e = f.first_effect(efftype::TSURU);
    EXPECT_EQ(f.t.rt->objects.parent_of(e->obj), f.wc->root);

    // once a feather has been caught the spot is drawn from all seven
    f.pd().wing_endless_point = 10;
    // Set once a draw gives a spot other than 0. With seven spots drawn evenly, forty zeros in a
    // row are out of the question, so a failure means the spot is still fixed.
    bool elsewhere = false;
    for (int round = 0; round < 40; ++round) {
        f.wc->creatures.npc_clear();
        f.wc->creatures.npc_form(npcset::WING, 0, 7);
        const int p = f.slot(0).point;
        EXPECT_GE(p, 0);
        EXPECT_LT(p, 7);
        elsewhere = elsewhere || p != 0;
    }
    EXPECT_TRUE(elsewhere);
}

TEST(creature_table, placement_follows_the_wave) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // A steep line, so that a neighbouring point differs clearly in height as well as in x.
    f.surface(0, -200, 30, 0.3f);  // rising 30 degrees to the right
    f.wc->creatures.npc_form(npctype::FISH1, 0, 7, 15, -1);
    const wave_draw1& d = f.draw(0);
    const Vector2 s15 = d.surface[15];
    // The anchor is the surface point itself, with no blending and no offset added.
    EXPECT_EQ(f.wc->creatures.npc_anchor(0).x, s15.x);
    EXPECT_EQ(f.wc->creatures.npc_anchor(0).y, s15.y);
    const Vector2 half = f.wc->creatures.npc_fraction_point(0, 0.5f);  // f = 14.5: between points 14 and 15
    EXPECT_NEAR(half.x, (d.surface[14].x + d.surface[15].x) / 2, 1e-3);
    EXPECT_NEAR(half.y, (d.surface[14].y + d.surface[15].y) / 2, 1e-3);
    // the slope of a segment rising to the right is its angle above the horizontal
    EXPECT_NEAR(f.wc->creatures.npc_slope_angle(0, 3), 30, 1e-2);
    f.surface(0, -200, 0, 0.3f);
    EXPECT_NEAR(f.wc->creatures.npc_slope_angle(0, 3), 0, 1e-3) << "a flat segment gives 0";
    // fractions at and past the ends stay on the surface
    const Vector2 end = f.wc->creatures.npc_fraction_point(0, 1.0f);
    // At fraction 1 the scaled index is the last point, which has no neighbour to blend with; the
    // result must still be that point.
    EXPECT_NEAR(end.x, d.surface.back().x, 1e-3);
}

// Every kind as it is built: its fields, its display object, where it starts, its scale, whether it
// is seen, and the animation it opens with. Night stage, wave slot 0 facing right, table cleared per
// case. Random fields and positions are checked against their ranges in the case's own check.
TEST(creature_table, each_kind_is_built_as_its_row_says) {
    using check_fn = std::function<void(creature_field&, const npc_info&, const game_object&)>;
    // One row of the table. The defaults describe a visible, unscaled creature at the origin with
    // no object name, picture or animation, so a row names just what differs.
    struct build_case {
        const char* label;
        npctype kind;
        // The argument of npc_form. Its meaning depends on the kind: a surface point, a fixed
        // spot, a circling height or a start delay.
        int point = 0;
        int parent = -1;
        const char* object = nullptr;  // display object's name; nullptr: the kind has none
        int sheet = 1;                 // 1 or 2: a sheet sprite; 0: a sprite resource path
        const char* image = nullptr;   // the one-sprite template's picture
        // False where the start is drawn at random or computed; the position is then tested in the
        // row's check.
        bool fixed_pos = true;
        Vector3 pos{};
        Vector3 scale{1, 1, 1};
        // For kinds that pick their facing as they are formed, the sign of the scale is not known
        // until then.
        bool scale_x_by_flip = false;  // scale.x times the creature's own facing
        // False for kinds that stay hidden when built, such as the thrown fish, which appears on
        // its first turn.
        bool shown = true;
        const char* anim = nullptr;  // nullptr: no animation is set when it is built
        bool loop = false;
        float speed = 1;
        // Runs after the table is cleared and before the used slots are counted, so whatever it
        // forms lies below the creature under test.
        std::function<void(creature_field&)> prep = nullptr;
        check_fn check = nullptr;
    };
    // Both ends belong to the range.
    const auto range = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    // Shared by fish and ghosts, which are built alike: 88 below the surface, untouchable, with a
    // random lead of 1 to 59 in prm1.
    const auto fish_like = [](creature_field&, const npc_info& c, const game_object&) {
        EXPECT_EQ(c.dy, -88);
        EXPECT_GE(c.prm1, 1);
        EXPECT_LE(c.prm1, 59);
        EXPECT_FALSE(c.hiton);
    };
    // Makes a check for one span of starting x. The bounds are captured by value, because the
    // returned function runs long after this call has ended.
    const auto whale = [range](float lo, float hi) {
        return [range, lo, hi](creature_field& f, const npc_info& c, const game_object& g) {
            EXPECT_EQ(c.dy, -160);
            EXPECT_TRUE(range(g.local_position.x, lo, hi)) << g.local_position.x;
            EXPECT_EQ(g.local_position.y, 0);
            EXPECT_EQ(g.local_position.z, 0);
            // The spout's spray is attached to this child object. It is drawn fully transparent
            // but left active, so it serves as a moving anchor that is not seen.
            const game_object* m = c.obj_sub[0].get();
            ASSERT_NE(m, nullptr) << "the spout marker";
            EXPECT_EQ(m->renderer.image, f.t.rt->sprites.resource("image/dummy"));
            EXPECT_EQ(m->renderer.color, (Color{0, 0, 0, 0}));
            EXPECT_TRUE(m->active);
        };
    };
    // Makes a check for one flight height. The facing is random, so x speed and start are tested
    // relative to it: flip 1 starts at -500 and flies right at 4.8, flip -1 starts at 500 and
    // flies left.
    const auto flying = [range](float dy, float y_lo, float y_hi) {
        return [range, dy, y_lo, y_hi](creature_field&, const npc_info& c, const game_object& g) {
            ASSERT_TRUE(c.flip == 1 || c.flip == -1);
            EXPECT_EQ(c.dy, dy);
            EXPECT_FLOAT_EQ(c.spd.x, 4.8f * c.flip);
            EXPECT_EQ(c.spd.y, 8);
            EXPECT_EQ(g.local_position.x, c.flip == 1 ? -500 : 500) << "it enters from the side it flies away from";
            EXPECT_TRUE(range(g.local_position.y, y_lo, y_hi)) << g.local_position.y;
            EXPECT_EQ(g.local_position.z, -10);
        };
    };
    // Kinds that place themselves on their first turn show it here: they are built hidden, at
    // scale 0, or far below the screen at y = -2000.
    const build_case cases[] = {
        {.label = "fish", .kind = npctype::FISH1, .point = 12, .object = "pf_fish", .scale = {100, 100, 1},
         .shown = false, .check = fish_like},
        {.label = "ghost", .kind = npctype::HEIKE, .point = 20, .object = "pf_heike", .scale = {100, 100, 1},
         .shown = false, .check = fish_like},
        {.label = "octopus", .kind = npctype::OCTOPUS, .point = 17, .object = "pf_octopus",
         .pos = {-200, -200, 100}, .scale = {0, 0, 0}, .anim = "animation", .loop = true,
         .check = [](creature_field&, const npc_info& c, const game_object&) { EXPECT_EQ(c.point, 17); }},
        {.label = "thrown fish", .kind = npctype::OCT_FISH, .point = 15, .parent = 5, .object = "pf_sprite",
         .image = "fish2", .scale = {0.7f, 0.7f, 1}, .scale_x_by_flip = true, .shown = false,
         .check = [range](creature_field&, const npc_info& c, const game_object&) {
             EXPECT_EQ(c.point, 12) << "(3 x slot 0) mod 5 + 12, whatever the argument";
             EXPECT_EQ(c.parent_npc, 5);
             ASSERT_TRUE(c.flip == 1 || c.flip == -1);
             // Multiplying by the facing makes the speed positive in both directions, so one range
             // covers them and a fish flying backwards fails.
             EXPECT_TRUE(range(c.spd.x * c.flip, 1, 5)) << c.spd.x;
             EXPECT_EQ(c.spd.y, 8);
         }},
        {.label = "flying fish source", .kind = npctype::FISH_FLYING_FORM},
        {.label = "low flying fish", .kind = npctype::FISH_FLYING, .point = 0, .object = "pf_sprite",
         .image = "fish3a", .fixed_pos = false, .scale = {0.9f, 0.9f, 1}, .scale_x_by_flip = true,
         .check = flying(-50, -500, -401)},
        {.label = "high flying fish", .kind = npctype::FISH_FLYING, .point = 1, .object = "pf_sprite",
         .image = "fish3a", .fixed_pos = false, .scale = {0.9f, 0.9f, 1}, .scale_x_by_flip = true,
         .check = flying(400, -50, 49)},
        {.label = "fan", .kind = npctype::FAN1, .point = 2, .object = "pf_fan", .pos = {132, 256, 40},
         .scale = {100, 100, 1}, .anim = "open"},
        {.label = "endless fan", .kind = npctype::FAN_ENDLESS1, .point = 4, .object = "pf_fan",
         .pos = {264, 320, 40}, .scale = {100, 100, 1}, .anim = "open"},
        {.label = "big rock", .kind = npctype::OIWA1, .point = 3, .object = "pf_oiwa", .pos = {-264, 320, 40},
         .scale = {100, 100, 1},
         .check = [](creature_field&, const npc_info& c, const game_object&) {
             EXPECT_GE(c.cnt, 0);
             EXPECT_LE(c.cnt, 29) << "a random lead before it opens";
         }},
        {.label = "whale left", .kind = npctype::WHALE_L, .object = "pf_sprite", .sheet = 0,
         .image = "image/whale_night", .fixed_pos = false, .scale = {1.2f, 1, 1}, .shown = false,
         .check = whale(300, 400)},
        {.label = "whale right", .kind = npctype::WHALE_R, .object = "pf_sprite", .sheet = 0,
         .image = "image/whale_night", .fixed_pos = false, .scale = {-1.2f, 1, 1}, .shown = false,
         .check = whale(-400, -300)},
        {.label = "whale staying", .kind = npctype::WHALE_STOP, .object = "pf_sprite", .sheet = 0,
         .image = "image/whale_night", .fixed_pos = false, .scale = {-1.2f, 1, 1}, .shown = false,
         .check = whale(-300, 0)},
        {.label = "double rock", .kind = npctype::ROCK_DOUBLE, .point = 15, .object = "pf_sprite", .sheet = 0,
         .image = "image/rock1", .pos = {-200, -200, 100}, .scale = {1.2f, 1.2f, 1},
         .check = [](creature_field&, const npc_info& c, const game_object& g) {
             EXPECT_EQ(c.point, 15);
             EXPECT_EQ(g.renderer.color, (Color{1, 1, 1, 1}));
         }},
        {.label = "plover", .kind = npctype::ROCK_CHIDORI1, .point = 540, .object = "pf_sprite",
         .image = "chidori1", .fixed_pos = false,
         .check = [range](creature_field&, const npc_info& c, const game_object& g) {
             EXPECT_EQ(c.prm1, 540) << "height of its circling centre";
             EXPECT_TRUE(c.hiton);
             EXPECT_EQ(c.spd, (Vector2{0, 0}));
             // Just the x is drawn at random. The plover starts high up at 1000 and not yet at its
             // circling height of 540.
             EXPECT_TRUE(range(g.local_position.x, 100, 300)) << g.local_position.x;
             EXPECT_EQ(g.local_position.y, 1000);
             EXPECT_EQ(g.local_position.z, 0);
         }},
        {.label = "boat man", .kind = npctype::BOAT_MAN1, .point = 14, .object = "pf_sprite", .image = "boat1",
         .scale = {0.8f, 0.8f, 1}, .scale_x_by_flip = true,
         .check = [](creature_field& f, const npc_info& c, const game_object& g) {
             EXPECT_EQ(c.point, 14);
             ASSERT_TRUE(c.flip == 1 || c.flip == -1);
             const game_object* hat = c.obj_sub[0].get();
             ASSERT_NE(hat, nullptr);
             EXPECT_EQ(hat->renderer.image, f.gen().sprite_menu(1, "boat_hat"));
             // As a child of the boat the hat moves, tilts and mirrors with it, so it needs no
             // placing of its own.
             EXPECT_EQ(hat->parent, c.obj.slot) << "the hat rides on the boat";
             EXPECT_EQ(hat->local_scale, (Vector3{1, 1, 1}));
             EXPECT_EQ(hat->local_position, (Vector3{-35, 96, -0.1f}));
             EXPECT_TRUE(hat->active);
             (void)g;
         }},
        {.label = "seal far", .kind = npctype::AZARASHI1, .point = 9, .object = "pf_azarashi",
         .pos = {0, -2000, 100}, .scale = {0, 0, 0}, .anim = "normal", .loop = true,
         .check = [](creature_field&, const npc_info& c, const game_object&) {
             EXPECT_EQ(c.point, 0) << "the argument is not used";
             // Half way along the wave, from where it swims to either end.
             EXPECT_EQ(c.dx, 0.5f);
         }},
        {.label = "seal near", .kind = npctype::AZARASHI2, .object = "pf_azarashi", .pos = {0, -2000, 100},
         .scale = {0, 0, 0}, .anim = "normal", .loop = true},
        {.label = "woman on a right-facing wave", .kind = npctype::HEIKE_WOMAN, .point = 60,
         .object = "pf_heike_woman", .scale = {-130, 130, 1}, .shown = false, .anim = "woman1", .loop = true,
         .check = [](creature_field&, const npc_info& c, const game_object&) {
             // A wave facing right starts her at the left end, point 0 and fraction 0.01. The next
             // row is the mirror image, point 29 and 0.99.
             EXPECT_EQ(c.flip, 1);
             EXPECT_EQ(c.point, 0);
             EXPECT_EQ(c.dx, 0.01f);
             EXPECT_EQ(c.prm1, 60) << "start delay";
         }},
        {.label = "woman on a left-facing wave", .kind = npctype::HEIKE_WOMAN, .point = 0,
         .object = "pf_heike_woman", .scale = {130, 130, 1}, .shown = false, .anim = "woman3", .loop = true,
         .prep = [](creature_field& f) {
             f.wc->waved[0].flip = -1;
             f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
             // The slot decides her opening animation: slot 0 opens with woman1, slot 2 with
             // woman3.
             f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);  // she lands in slot 2
         },
         .check = [](creature_field&, const npc_info& c, const game_object&) {
             EXPECT_EQ(c.flip, -1);
             EXPECT_EQ(c.point, 29);
             EXPECT_EQ(c.dx, 0.99f);
         }},
        {.label = "monster left", .kind = npctype::UMIBOUZU, .point = 9, .object = "pf_sprite", .sheet = 2,
         .image = "bouzu", .pos = {0, -2000, 100}, .scale = {0.8f, 0.8f, 1}, .scale_x_by_flip = true,
         .check = [](creature_field&, const npc_info& c, const game_object&) { EXPECT_EQ(c.flip, 1); }},
        {.label = "monster right", .kind = npctype::UMIBOUZU, .point = 21, .object = "pf_sprite", .sheet = 2,
         .image = "bouzu", .pos = {0, -2000, 100}, .scale = {0.8f, 0.8f, 1}, .scale_x_by_flip = true,
         .check = [](creature_field&, const npc_info& c, const game_object&) {
             EXPECT_EQ(c.flip, -1) << "anchored right of the middle, it faces left";
         }},
        {.label = "monster fire", .kind = npctype::UMIBOUZU_FIRE, .point = 21, .parent = 0, .object = "pf_fire",
         .pos = {0, -2000, 0}, .scale = {80, 80, 1}, .anim = "normal", .loop = true, .speed = 2,
         .prep = [](creature_field& f) {
             // The parent has to exist first: the fire reads the monster's slot, given as parent
             // 0, to choose its entry.
             f.wc->creatures.npc_form(npctype::UMIBOUZU, 0, 7, 21, -1);
             f.slot(0).prm2 = 3;  // three fires out already: the fourth takes entry (3 + 0) mod 12
         },
         .check = [](creature_field&, const npc_info& c, const game_object&) {
             EXPECT_EQ(c.point, 21);
             // The chosen entry is stretched by 1.1 across and 1.5 upwards, giving offsets of 83.6
             // and 162.
             EXPECT_FLOAT_EQ(c.dx, 1.1f * 76);
             EXPECT_FLOAT_EQ(c.dy, 1.5f * 108);
         }},
        {.label = "fire source", .kind = npctype::FIRE_ENDLESS},
        {.label = "ghost fire", .kind = npctype::FIRE, .object = "pf_fire", .fixed_pos = false,
         .scale = {80, 80, 1}, .anim = "normal", .loop = true, .speed = 2,
         .prep = [](creature_field& f) { f.pd().cnt = 15; },  // 30 degrees round the ellipse
         .check = [](creature_field&, const npc_info&, const game_object& g) {
             // The angle advances 2 degrees per count, so 15 gives 30: x = 280 * 0.866 = 242.5 and
             // y = 200 * 0.5 - 200 = -100.
             EXPECT_NEAR(g.local_position.x, 280 * std::cos(30 * 0.017453292f), 1e-3);
             EXPECT_NEAR(g.local_position.y, 200 * 0.5f - 200, 1e-3);
             EXPECT_EQ(g.local_position.z, 0);
         }},
        {.label = "archer", .kind = npctype::ARCHO1, .object = "pf_archo", .pos = {120, -400, 40},
         .scale = {100, 100, 1}, .anim = "mato_nashi", .loop = true,
         .check = [](creature_field&, const npc_info& c, const game_object&) {
             // The archer keeps its starting place in dx and dy besides the object's own position.
             EXPECT_EQ(c.dx, 120);
             EXPECT_EQ(c.dy, -400);
         }},
        {.label = "feather right", .kind = npctype::WING1, .point = 4, .object = "pf_wing", .pos = {216, 120, -20},
         .scale = {100, 100, 1}, .anim = "start_r"},
        {.label = "feather middle", .kind = npctype::WING1, .point = 1, .object = "pf_wing", .pos = {0, 340, -20},
         .scale = {100, 100, 1}, .anim = "start_l"},
    };

    creature_field f(night);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (const build_case& bc : cases) {
        SCOPED_TRACE(bc.label);
        f.wc->creatures.npc_clear();
        // Undoes what an earlier row's preparation may have changed: the wave's facing for the
        // woman and the surfer's count for the ghost fire.
        f.wc->waved[0].flip = 1;
        f.pd().cnt = 0;
        if (bc.prep) bc.prep(f);
        // Counted after the preparation, so it doubles as the index of the slot the new creature
        // gets.
        const int before = f.used();
        f.wc->creatures.npc_form(bc.kind, 0, 7, bc.point, bc.parent);
        ASSERT_EQ(f.used(), before + 1);
        const int n = before;  // the lowest free slot: every preparation fills from slot 0
        const npc_info& c = f.slot(n);
        ASSERT_EQ(c.type, bc.kind);
        EXPECT_EQ(c.wave_array_num, 0);
        // A direct form keeps the number it is given, for every kind in the table; the 0 of
        // unbound creatures comes from the group forms.
        EXPECT_EQ(c.wnum, 7);
        EXPECT_EQ(c.parent_npc, bc.parent);
        if (!bc.object) {
            // Kinds without an object have nothing further to compare, and the checks below would
            // need one.
            EXPECT_FALSE(c.obj.alive()) << "an invisible kind";
            continue;
        }
        const game_object* g = c.obj.get();
        // Asserted, since everything below reads through this pointer.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->name, bc.object);
        EXPECT_EQ(g->parent, f.wc->root.slot) << "under the play field's root";
        if (bc.image) {
            const sprite* want = bc.sheet == 0 ? f.t.rt->sprites.resource(bc.image) : f.gen().sprite_menu(bc.sheet, bc.image);
            // Without this, a missing picture on both sides would compare equal as two null
            // pointers.
            ASSERT_NE(want, nullptr) << bc.image;
            EXPECT_EQ(g->renderer.image, want);
            EXPECT_TRUE(g->renderer.enabled);
        }
        if (bc.fixed_pos) {
            EXPECT_EQ(g->local_position, bc.pos);
        }
        // The facing is read from the formed creature, so a random pick still gives an exact
        // expected value.
        const float sx = bc.scale_x_by_flip ? bc.scale.x * c.flip : bc.scale.x;
        EXPECT_FLOAT_EQ(g->local_scale.x, sx);
        EXPECT_FLOAT_EQ(g->local_scale.y, bc.scale.y);
        EXPECT_FLOAT_EQ(g->local_scale.z, bc.scale.z);
        EXPECT_EQ(g->active, bc.shown);
        if (bc.anim) {
            ASSERT_TRUE(g->skeleton) << "a skeleton for " << bc.anim;
            EXPECT_EQ(g->skeleton->current_animation(), bc.anim);
            EXPECT_EQ(g->skeleton->loop(), bc.loop);
            EXPECT_FLOAT_EQ(g->skeleton->time_scale, bc.speed);
        }
        // Comes last, when the object is known to exist and the common fields have been compared.
        if (bc.check) bc.check(f, c, *g);
    }
}

TEST(creature_tick, a_creature_formed_in_a_lower_slot_waits_for_the_next_tick) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // slot 0 free, slot 1 a permanent source, slot 2 free: forms go to 0 (lower) then 2 (higher)
    f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    // Fills slots 0 and 1; deleting slot 0 afterwards leaves a gap below a creature that stays.
    f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    f.wc->creatures.npc_obj_delete(0);
    // An uneven start value, so that the single step to 11 below cannot be confused with a count
    // begun at 0.
    f.slot(1).cnt = 10;
    // a creature formed "during" slot 1's turn into slot 0 first sees its turn next tick
    f.wc->creatures.npc_form(npctype::FISH_FLYING_FORM, 0, 0, 0, -1);
    ASSERT_EQ(f.slot(0).type, npctype::FISH_FLYING_FORM);
    // The claim starts the count at 0. That matters because free slots keep counting too, as the
    // last check shows.
    EXPECT_EQ(f.slot(0).cnt, 0);
    // A pass visits the slots in ascending order and adds one to each count before the turn, so a
    // first turn sees 1 and not 0.
    f.wc->creatures.npc_move();
    EXPECT_EQ(f.slot(0).cnt, 1) << "its first turn sees 1";
    EXPECT_EQ(f.slot(1).cnt, 11);
    EXPECT_EQ(f.slot(5).cnt, 1) << "free slots count too";
}

TEST(creature_tick, a_thrown_fish_moves_in_the_same_pass_only_from_a_higher_slot) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    f.wc->creatures.npc_form(npctype::OCTOPUS, 0, 7, 17, -1);
    ASSERT_EQ(f.slot(2).type, npctype::OCTOPUS);
    f.wc->creatures.npc_obj_delete(0);  // slot 0 free below the octopus, slot 3 free above it
    // Throws fall on counts 30 and 60; setting the count one short makes the next pass the
    // throwing one.
    f.slot(2).cnt = 29;        // it throws on its next turn

    // The octopus in slot 2 throws into slot 0, which this pass has already gone by. The fish
    // therefore waits, unplaced and hidden, until the next pass.
    f.wc->creatures.npc_move();
    ASSERT_EQ(f.slot(0).type, npctype::OCT_FISH);
    EXPECT_EQ(f.slot(0).cnt, 0) << "below the octopus: its first turn is next tick";
    EXPECT_FALSE(f.active(f.slot(0).obj)) << "not placed or shown yet";
    f.wc->creatures.npc_move();
    EXPECT_EQ(f.slot(0).cnt, 1);
    EXPECT_TRUE(f.active(f.slot(0).obj));

    // The first fish still holds slot 0, so the second throw takes slot 3, which the same pass has
    // yet to reach.
    f.slot(2).cnt = 59;
    f.wc->creatures.npc_move();
    ASSERT_EQ(f.slot(3).type, npctype::OCT_FISH);
    EXPECT_EQ(f.slot(3).cnt, 1) << "above the octopus: it moves in the pass it was thrown in";
    EXPECT_TRUE(f.active(f.slot(3).obj));
}

TEST(creature_tick, creatures_on_an_ended_wave_leave_on_their_next_turn) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npcset::FISHx3, 0, 7);
    // Carries wave number 0 and is not tied to wave 7, so it shows that the clean-up picks
    // creatures by their wave.
    f.wc->creatures.npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);  // unbound: stays
    ASSERT_EQ(f.used(), 4);
    // Handles are copied now because the slots no longer lead to these objects after the creatures
    // are gone.
    std::vector<obj_ref> objs;
    for (int i = 0; i < 3; ++i) objs.push_back(f.slot(i).obj);
    f.wc->wave_end(0);
    f.wc->creatures.npc_move();
    EXPECT_EQ(f.used(), 1);
    EXPECT_EQ(f.slot(3).type, npctype::FIRE_ENDLESS);
    // Carries out pending destructions before the handles are asked whether their objects live.
    f.t.rt->objects.flush_destroyed();
    for (const obj_ref& o : objs) EXPECT_FALSE(o.alive());

    // formed on a wave that is not active: claimed without objects, gone at its first turn
    f.wc->creatures.npc_form(npctype::OCTOPUS, 0, 7, 17, -1);
    EXPECT_EQ(f.slot(0).type, npctype::OCTOPUS);
    // With no live wave to stand on, nothing is built, but the slot is still taken. Code that
    // reads a creature's object therefore has to allow for an empty handle.
    EXPECT_FALSE(f.slot(0).obj.alive());
    f.wc->creatures.npc_move();
    EXPECT_EQ(f.slot(0).type, npctype::NONE);
}

TEST(creature_tick, whales_and_rocks_on_an_ended_wave_take_their_spray_along) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // The whale lands in slot 0 and the rock in slot 1, which the effects below use as parents.
    f.wc->creatures.npc_form(npctype::WHALE_STOP, 0, 7, 0, -1);
    f.wc->creatures.npc_form(npctype::ROCK_DOUBLE, 0, 7, 15, -1);
    // The whale's spray hangs on its marker child, the rock's on the rock itself, so both ways of
    // attaching an effect are covered.
    f.t.anim().effect_set({.type = efftype::SPLASH_WHALE3, .pos1 = {0, 0, 0}, .parent = f.slot(0).obj_sub[0]});
    f.t.anim().effect_set({.type = efftype::SPLASH_ROCK1, .pos1 = {0, 0, 0}, .parent = f.slot(1).obj});
    // Both effects must be there beforehand, or the zeros at the end would prove nothing.
    ASSERT_EQ(f.effects(efftype::SPLASH_WHALE3), 1);
    ASSERT_EQ(f.effects(efftype::SPLASH_ROCK1), 1);
    f.wc->wave_end(0);
    f.wc->creatures.npc_move();
    EXPECT_EQ(f.used(), 0);
    EXPECT_EQ(f.effects(efftype::SPLASH_WHALE3), 0) << "the spout's spray leaves its pool slot";
    EXPECT_EQ(f.effects(efftype::SPLASH_ROCK1), 0);
}

TEST(creature_tick, the_whale_spout_flag_is_cleared_each_tick) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Set by hand with no whale in the table, so nothing in the pass can set it again and the
    // clearing is seen alone.
    f.pd().whale_water_hit = true;
    f.wc->creatures.npc_move();
    EXPECT_FALSE(f.pd().whale_water_hit);
}

TEST(creature_hits, circle_tests_are_strict_and_need_the_surfer_in_play) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npctype::ROCK_CHIDORI1, 0, 7, 460, -1);  // touchable from the start
    game_object* g = f.slot(0).obj.get();
    ASSERT_NE(g, nullptr);
    // Moves the plover from its random start to a known point, which the surfer's distances below
    // are measured from.
    g->local_position = {50, 100, 0};
    // Two circles touch at the sum of their radii, the surfer's and the 24 passed to the test.
    const float reach = f.radius() + 24;
    struct hit_case {
        float d;
        bool live, hiton, hit;
    };
    // A distance of exactly the reach is a miss. The last two rows put the surfer on the very
    // centre, so being out of play or the creature being untouchable is the one reason left to
    // miss.
    const hit_case cases[] = {
        {reach - 0.01f, true, true, true},  {reach, true, true, false}, {reach + 1, true, true, false},
        {0, false, true, false},            {0, true, false, false},
    };
    for (const hit_case& c : cases) {
        SCOPED_TRACE(c.d);
        f.pd().ch_live = c.live;
        f.slot(0).hiton = c.hiton;
        f.surfer_at({50, 100}, c.d);
        EXPECT_EQ(f.wc->creatures.npc_circle_collision(0, 0, 0, 24), c.hit);
        // The plain circle test knows no creature and so ignores hiton: in the last row it reports
        // a hit where the creature's own test does not.
        EXPECT_EQ(f.wc->creatures.circle_collision({50, 100, 0}, 24), c.hit || (!c.hiton && c.live));
    }
}

TEST(creature_hits, the_coin_test_sparkles_five_times) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npctype::FAN1, 0, 7, 1, -1);
    // Set by hand so that the fan can be touched without stepping ticks.
    f.slot(0).hiton = true;
    const Vector3 c = f.wc->creatures.npc_pos(0);
    f.surfer_at({c.x, c.y + 48}, 0);
    const int before = f.effects(efftype::SHINE_S1);
    EXPECT_TRUE(f.wc->creatures.coin_collision(0, 0, 48));
    // A difference, so sparkles already in the effect pool do not count.
    EXPECT_EQ(f.effects(efftype::SHINE_S1) - before, 5);
    // At 32 beyond the surfer's radius the coin is out of reach, and the sparkles must not appear
    // on a miss.
    f.surfer_at({c.x, c.y + 48}, f.radius() + 32);
    EXPECT_FALSE(f.wc->creatures.coin_collision(0, 0, 48));
    EXPECT_EQ(f.effects(efftype::SHINE_S1) - before, 5) << "no sparkle without a touch";
}

TEST(creature_hits, a_caught_fish_scores_and_leaves) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npctype::FISH1, 0, 7, 15, -1);
    game_object* g = f.slot(0).obj.get();
    ASSERT_NE(g, nullptr);
    // The depth of 30 is there to be recognised in the catch effect at the end.
    g->local_position = {10, -150, 30};
    f.slot(0).hiton = true;
    const int total = f.pd().score[SCORE_TOTAL], fish = f.pd().score[COUNT_FISH];
    // The catch circle sits 40 above the fish, at y = -110, with a radius of 24.
    f.surfer_at({10, -110}, f.radius() + 24);  // exactly at the edge: not caught
    f.wc->creatures.fish1_collision(0);
    EXPECT_EQ(f.slot(0).type, npctype::FISH1);
    f.surfer_at({10, -110}, f.radius() + 23);
    f.wc->creatures.fish1_collision(0);
    // The slot is emptied inside the collision call, without waiting for the next pass; a caller
    // must not go on using the fish after it.
    EXPECT_EQ(f.slot(0).type, npctype::NONE);
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], total + 1);
    EXPECT_EQ(f.pd().score[COUNT_FISH], fish + 1);
    EXPECT_TRUE(f.played("FISH1"));
    const effect* e = f.first_effect(efftype::FISH1_GET);
    ASSERT_NE(e, nullptr);
    // The effect takes over the fish's depth and so is drawn at the same layer.
    EXPECT_EQ(e->obj->local_position.z, 30);
}

TEST(creature_hits, same_wave_test_ignores_scored_fans) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npcset::FANx3, 0, 7);
    // Asks whether another creature of this one's kind is left on the same wave; the creature
    // itself does not count.
    EXPECT_TRUE(f.wc->creatures.search_same_onwave(0));
    // A fan that has been scored is marked by the wave number -1 while it is still in the table.
    f.slot(1).wnum = -1;
    f.slot(2).wnum = -1;
    EXPECT_FALSE(f.wc->creatures.search_same_onwave(0)) << "scored fans do not count";
    // Now the three fans share the value -1, and a plain comparison of numbers would match them.
    // The mark has to be left out explicitly.
    f.slot(0).wnum = -1;
    EXPECT_FALSE(f.wc->creatures.search_same_onwave(0)) << "-1 matches nothing, not even other -1s";
}

// Calls the hat test directly, with no ticks in between, so the answer and the wobble count are
// seen before the creature's turn acts on them.
TEST(creature_hits, the_hat_wobbles_or_is_snatched) {
    struct hat_case {
        const char* what;
        player_status st;
        Vector3 spd;
        bool snatched;
        int prm2;
    };
    const hat_case cases[] = {
        {"rising fast", player_status::JUMPUP_EFF_OFF, {0, 4.5f, 0}, true, 0},
        {"rising slowly", player_status::JUMPUP_EFF_OFF, {0, 4, 0}, false, 0},
        {"crossing sideways", player_status::ONWAVE, {-4.5f, 0, 0}, false, 30},
        {"short jump", player_status::JUMP_SHORT, {0, 9, 0}, false, 30},
    };
    creature_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npctype::BOAT_MAN1, 0, 7, 15, -1);
    game_object* g = f.slot(0).obj.get();
    ASSERT_NE(g, nullptr);
    // The hit centre is 80 above the boat, so the surfer at y = -120 is exactly on it.
    g->local_position = {0, -200, 0};
    for (const hat_case& c : cases) {
        SCOPED_TRACE(c.what);
        f.slot(0).hiton = true;
        // A running wobble keeps the hat from being taken, so a count left by one row must not
        // reach the next.
        f.slot(0).prm2 = 0;
        f.pd().pstatus = c.st;
        f.pd().ch_spd = c.spd;
        f.surfer_at({0, -120}, 0);
        EXPECT_EQ(f.wc->creatures.boat_man_collision(0), c.snatched);
        EXPECT_EQ(f.slot(0).prm2, c.prm2);
    }
    f.pd().ch_spd = {0, 9, 0};
    f.pd().pstatus = player_status::JUMPUP_EFF_OFF;
    f.surfer_at({0, -120}, f.radius() + 36);
    EXPECT_FALSE(f.wc->creatures.boat_man_collision(0)) << "out of reach";
}

TEST(creature_hits, a_spouting_whale_lifts_the_surfer_inside_its_box) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->creatures.npc_form(npctype::WHALE_STOP, 0, 7, 0, -1);
    game_object* m = f.slot(0).obj_sub[0].get();
    ASSERT_NE(m, nullptr);
    // The box is measured from the marker and not from the whale, so the marker gets a round
    // position.
    m->local_position = {100, -300, 0};
    const float up = f.gen().ch_param[0].whale_upy;
    struct spout_case {
        int prm1;
        Vector3 pos;
        bool lifted;
    };
    // Across, 95 from the marker is inside and 96.1 is outside; upwards, 339 is inside and 340.1
    // outside. The last row stands well within the box but its whale is not spouting.
    const spout_case cases[] = {
        {10, {100, -150, 0}, true},  {10, {195, -150, 0}, true}, {10, {196.1f, -150, 0}, false},
        {10, {100, 39, 0}, true},    {10, {100, 40.1f, 0}, false}, {0, {100, -150, 0}, false},
    };
    for (const spout_case& c : cases) {
        SCOPED_TRACE(c.pos.x + c.pos.y);
        f.slot(0).prm1 = c.prm1;
        // This test reads the surfer's body position and not the hit centre that the circle tests
        // use.
        f.pd().ch_pos = c.pos;
        f.pd().ch_spd = {0, 0, 0};
        // The check just sets the flag and the clearing belongs to the tick, so it is reset by
        // hand between rows.
        f.pd().whale_water_hit = false;
        f.wc->creatures.whale_splash_hit_check(0);
        EXPECT_EQ(f.pd().whale_water_hit, c.lifted);
        // The lift comes from the character's own data and is compared from a standing start, so
        // the speed after it equals the lift.
        EXPECT_FLOAT_EQ(f.pd().ch_spd.y, c.lifted ? up : 0);
    }
}

TEST(creature_obstacles, boxes_answer_their_waves_number) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // With nothing in the way the answer is this special number, which callers compare against to
    // tell a free path from a wave's number.
    EXPECT_EQ(f.wc->creatures.octopus_collision(), general::EXCLUSION_NUMBER);
    f.wc->creatures.npc_form(npctype::OCTOPUS, 0, 7, 17, -1);
    f.slot(0).obj->local_position = {0, -200, 0};
    // The box is centred (88, 68) from the octopus and reaches less than 160 across: 159 is
    // stopped, 160 is not.
    f.pd().ch_hit_pos = {88 + 159, -200 + 68, 0};
    EXPECT_EQ(f.wc->creatures.octopus_collision(), 7);
    f.pd().ch_hit_pos = {88 + 160, -200 + 68, 0};
    EXPECT_EQ(f.wc->creatures.octopus_collision(), general::EXCLUSION_NUMBER);

    f.wc->creatures.npc_form(npctype::UMIBOUZU, 0, 7, 21, -1);
    f.slot(1).obj->local_position = {0, -100, 0};
    // The monster's box is centred 100 above its position, here at y = 0. 159 up and 119 across is
    // still inside; 160 up is outside.
    f.pd().ch_hit_pos = {119, 0 + 159, 0};
    EXPECT_EQ(f.wc->creatures.umibouzu_collision(), 7);
    f.pd().ch_hit_pos = {0, -100 + 100 + 160, 0};
    EXPECT_EQ(f.wc->creatures.umibouzu_collision(), general::EXCLUSION_NUMBER);
}

TEST(creature_obstacles, the_wedded_rocks_stop_the_surfer_and_show_the_impact) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // A second live wave with the same progress, told apart by its number 8, so that the answer
    // shows which rock was found.
    f.wc->waved[1] = f.wc->waved[0];
    f.wc->waved[1].num = 8;
    f.wc->creatures.npc_form(npctype::ROCK_DOUBLE, 0, 7, 15, -1);
    f.wc->creatures.npc_form(npctype::ROCK_DOUBLE, 1, 8, 15, -1);
    // Both rocks stand on the same spot, so either could answer and the order of the search
    // decides.
    f.slot(0).obj->local_position = {0, -300, 100};
    f.slot(1).obj->local_position = {0, -300, 100};
    // Offsets from the rock's position: one point in the left rock's box and one in the gap
    // between the two.
    const Vector3 left_box{-130, -300 + 295, 0}, centre{0, -300 + 230, 0};

    f.pd().ch_hit_pos = left_box;
    // The hit centre decides whether the surfer is stopped, the body position where the impact is
    // drawn.
    f.pd().ch_pos = left_box;
    f.t.snd().clear_trace();
    // With false the call is a pure question, with neither effect nor sound; true adds both to the
    // same answer.
    EXPECT_EQ(f.wc->creatures.rock_collision(false), 7) << "the lower slot answers first";
    EXPECT_EQ(f.effects(efftype::ROCK_HIT), 0);
    EXPECT_FALSE(f.played("ROCKHIT"));
    EXPECT_EQ(f.wc->creatures.rock_collision(true), 7);
    EXPECT_EQ(f.effects(efftype::ROCK_HIT), 1);
    EXPECT_TRUE(f.played("ROCKHIT"));
    {
        // the impact hangs on the rock, where the surfer is, scaled into the rock's own space
        const effect* e = f.first_effect(efftype::ROCK_HIT);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(f.t.rt->objects.parent_of(e->obj), f.slot(0).obj);
        // The rock is drawn at scale 1.2, so a child's offset is divided by it: (-130, 295)
        // becomes about (-108.3, 245.8).
        const Vector3 v = (left_box - Vector3{0, -300, 100}) / 1.2f;
        EXPECT_NEAR(e->obj->local_position.x, v.x, 1e-3);
        EXPECT_NEAR(e->obj->local_position.y, v.y, 1e-3);
        EXPECT_NEAR(e->obj->local_position.z, -0.1f, 1e-5);
    }

    // the centre between the rocks: only character 3 is stopped there, with two impacts
    f.pd().ch_hit_pos = centre;
    f.pd().ch_pos = centre;
    EXPECT_EQ(f.wc->creatures.rock_collision(true), general::EXCLUSION_NUMBER);
    // The field was made with character 0, who passes through the gap; the same position is now
    // tried again with character 3.
    f.gen().save1.character = 3;
    const int before = f.effects(efftype::ROCK_HIT);
    EXPECT_EQ(f.wc->creatures.rock_collision(true), 7);
    EXPECT_EQ(f.effects(efftype::ROCK_HIT) - before, 2);
    {
        // one impact either side of the surfer
        std::vector<float> xs;
        // The earlier impact is still in the pool, at depth -0.1, and is left out by that depth.
        // The new pair sits at -75, and each is expected at y = 230 * 0.75 = 172.5.
        for (const effect& e : f.t.anim().effdata)
            if (e.type == efftype::ROCK_HIT && e.obj.alive() && e.obj->local_position.z != -0.1f) {
                EXPECT_EQ(f.t.rt->objects.parent_of(e.obj), f.slot(0).obj);
                EXPECT_NEAR(e.obj->local_position.y, (centre.y + 300) * 0.75f, 1e-3);
                EXPECT_NEAR(e.obj->local_position.z, -100 * 0.75f, 1e-3);
                xs.push_back(e.obj->local_position.x);
            }
        // Asserted, because two entries are read by index below.
        ASSERT_EQ(xs.size(), 2u);
        // The pool's order says nothing about left and right, so the positions are sorted before
        // being compared with -75 and 75.
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[0], -100 * 0.75f, 1e-3);
        EXPECT_NEAR(xs[1], 100 * 0.75f, 1e-3);
    }

    // a young wave's rocks stop nobody
    f.wc->waved[0].wpos = 0.15f;
    // Both waves have to be young: with the first one alone, the rock in slot 1 would still answer
    // 8.
    f.wc->waved[1].wpos = 0.15f;
    f.pd().ch_hit_pos = left_box;
    EXPECT_EQ(f.wc->creatures.rock_collision(false), general::EXCLUSION_NUMBER);
}

}  // namespace
}  // namespace kw
