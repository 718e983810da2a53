// The creature table: claiming slots, the groups a wave brings, the order of turns, removal, the
// placement helpers, and every hit test and obstacle box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

using test::run_field;

// A play field with one live wave in slot 0 (flat surface at y = -200) and every creature removed.
struct creature_field : run_field {
    explicit creature_field(stagename st = kanagawa, int character = 0) : run_field(st, character) {
        if (!ok()) return;
        wc->npc_clear();
        only({0});
        surface(0, -200, 0, 0.3f);
        wc->waved[0].active = true;
        wc->waved[0].num = 7;
        wc->waved[0].flip = 1;
        pd().ch_live = true;
    }
    npc_info& slot(int i) { return wc->npc[i]; }
    int used() const {
        int n = 0;
        for (const npc_info& c : wc->npc) n += c.type != npctype::NONE;
        return n;
    }
    // the surfer's hit centre at a distance d to the right of a point
    void surfer_at(Vector2 p, float d) { pd().ch_hit_pos = {p.x + d, p.y, 0}; }
    float radius() { return gen().ch_param[gen().save1.character].radius; }
};

TEST(creature_table, a_full_table_logs_and_changes_nothing) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (int i = 0; i < wave_controler::NPCMAX; ++i) f.wc->npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    ASSERT_EQ(f.used(), wave_controler::NPCMAX);
    EXPECT_FALSE(f.logged("NPCが生成できない"));
    const npc_info before = f.slot(79);
    f.wc->npc_form(npctype::FISH1, 0, 7, 12, -1);
    EXPECT_TRUE(f.logged("NPCが生成できない"));
    EXPECT_EQ(f.used(), wave_controler::NPCMAX);
    EXPECT_EQ(f.slot(79).type, before.type);
    for (const npc_info& c : f.wc->npc) EXPECT_EQ(c.type, npctype::FIRE_ENDLESS);
}

TEST(creature_table, nothing_is_spawned_at_the_result) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pd().pstatus = player_status::RESULT;
    f.wc->npc_form(npcset::FISHx3, 0, 7);
    f.wc->npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    EXPECT_EQ(f.used(), 0);
}

TEST(creature_table, a_claimed_slot_starts_from_nothing) {
    creature_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // a boat man leaves counters, offsets and a facing behind in slot 0
    f.wc->npc_form(npctype::BOAT_MAN1, 0, 7, 15, -1);
    ASSERT_EQ(f.slot(0).type, npctype::BOAT_MAN1);
    npc_info& b = f.slot(0);
    b.prm1 = 5, b.prm2 = 30, b.dx = 3, b.dy = 4, b.spd = {1, 2}, b.hiton = true;
    const obj_ref hat = b.obj_sub[0];
    ASSERT_TRUE(hat.alive());
    f.wc->npc_obj_delete(0);
    EXPECT_FALSE(hat.alive()) << "the hat goes with the boat";
    EXPECT_EQ(f.slot(0).prm2, 30) << "fields keep their values until the slot is claimed again";

    f.wc->npc_form(npctype::FISH_FLYING_FORM, 0, 0, 0, -1);
    const npc_info& c = f.slot(0);
    EXPECT_EQ(c.type, npctype::FISH_FLYING_FORM);
    EXPECT_EQ(c.prm1, 0);
    EXPECT_EQ(c.prm2, 0);
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(c.dy, 0);
    EXPECT_EQ(c.spd.x, 0);
    EXPECT_EQ(c.flip, 0);
    EXPECT_FALSE(c.hiton);
    EXPECT_FALSE(c.obj.alive());
    EXPECT_EQ(c.parent_npc, -1);
}

TEST(creature_table, groups_take_ascending_slots_in_their_order) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.slot(1).type = npctype::FIRE_ENDLESS;  // slot 1 is taken: the group fills 0, 2, 3, 4, 5
    f.wc->npc_form(npcset::ROCK_DOUBLE, 0, 7);
    EXPECT_EQ(f.slot(0).type, npctype::ROCK_DOUBLE);
    EXPECT_EQ(f.slot(0).point, 15);
    const int expected[] = {460, 540, 600, 650};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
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
        f.wc->npc_clear();
        f.wc->npc_form(c.group, 0, 7);
        EXPECT_EQ(f.used(), c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(f.slot(i).type, c.kind);
            EXPECT_EQ(f.slot(i).wnum, c.bound ? 7 : 0);
            EXPECT_EQ(f.slot(i).parent_npc, -1);
        }
    }
}

TEST(creature_table, placement_follows_the_wave) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.surface(0, -200, 30, 0.3f);  // rising 30 degrees to the right
    f.wc->npc_form(npctype::FISH1, 0, 7, 15, -1);
    const wave_draw1& d = f.draw(0);
    const Vector2 s15 = d.surface[15];
    EXPECT_EQ(f.wc->npc_anchor(0).x, s15.x);
    EXPECT_EQ(f.wc->npc_anchor(0).y, s15.y);
    const Vector2 half = f.wc->npc_fraction_point(0, 0.5f);  // f = 14.5: between points 14 and 15
    EXPECT_NEAR(half.x, (d.surface[14].x + d.surface[15].x) / 2, 1e-3);
    EXPECT_NEAR(half.y, (d.surface[14].y + d.surface[15].y) / 2, 1e-3);
    // the slope of a segment rising to the right is its angle above the horizontal
    EXPECT_NEAR(f.wc->npc_slope_angle(0, 3), 30, 1e-2);
    f.surface(0, -200, 0, 0.3f);
    EXPECT_NEAR(f.wc->npc_slope_angle(0, 3), 0, 1e-3) << "a flat segment gives 0";
    // fractions at and past the ends stay on the surface
    const Vector2 end = f.wc->npc_fraction_point(0, 1.0f);
    EXPECT_NEAR(end.x, d.surface.back().x, 1e-3);
}

TEST(creature_tick, a_creature_formed_in_a_lower_slot_waits_for_the_next_tick) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // slot 0 free, slot 1 a permanent source, slot 2 free: forms go to 0 (lower) then 2 (higher)
    f.wc->npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    f.wc->npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);
    f.wc->npc_obj_delete(0);
    f.slot(1).cnt = 10;
    // a creature formed "during" slot 1's turn into slot 0 first sees its turn next tick
    f.wc->npc_form(npctype::FISH_FLYING_FORM, 0, 0, 0, -1);
    ASSERT_EQ(f.slot(0).type, npctype::FISH_FLYING_FORM);
    EXPECT_EQ(f.slot(0).cnt, 0);
    f.wc->npc_move();
    EXPECT_EQ(f.slot(0).cnt, 1) << "its first turn sees 1";
    EXPECT_EQ(f.slot(1).cnt, 11);
    EXPECT_EQ(f.slot(5).cnt, 1) << "free slots count too";
}

TEST(creature_tick, creatures_on_an_ended_wave_leave_on_their_next_turn) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->npc_form(npcset::FISHx3, 0, 7);
    f.wc->npc_form(npctype::FIRE_ENDLESS, 0, 0, 0, -1);  // unbound: stays
    ASSERT_EQ(f.used(), 4);
    std::vector<obj_ref> objs;
    for (int i = 0; i < 3; ++i) objs.push_back(f.slot(i).obj);
    f.wc->wave_end(0);
    f.wc->npc_move();
    EXPECT_EQ(f.used(), 1);
    EXPECT_EQ(f.slot(3).type, npctype::FIRE_ENDLESS);
    f.t.rt->objects.flush_destroyed();
    for (const obj_ref& o : objs) EXPECT_FALSE(o.alive());

    // formed on a wave that is not active: claimed without objects, gone at its first turn
    f.wc->npc_form(npctype::OCTOPUS, 0, 7, 17, -1);
    EXPECT_EQ(f.slot(0).type, npctype::OCTOPUS);
    EXPECT_FALSE(f.slot(0).obj.alive());
    f.wc->npc_move();
    EXPECT_EQ(f.slot(0).type, npctype::NONE);
}

TEST(creature_tick, whales_and_rocks_on_an_ended_wave_take_their_spray_along) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->npc_form(npctype::WHALE_STOP, 0, 7, 0, -1);
    f.wc->npc_form(npctype::ROCK_DOUBLE, 0, 7, 15, -1);
    f.t.anim().effect_set(efftype::SPLASH_WHALE3, {0, 0, 0}, 1, 1, 0, 0, f.slot(0).obj_sub[0]);
    f.t.anim().effect_set(efftype::SPLASH_ROCK1, {0, 0, 0}, 1, 1, 0, 0, f.slot(1).obj);
    ASSERT_EQ(f.effects(efftype::SPLASH_WHALE3), 1);
    ASSERT_EQ(f.effects(efftype::SPLASH_ROCK1), 1);
    f.wc->wave_end(0);
    f.wc->npc_move();
    EXPECT_EQ(f.used(), 0);
    EXPECT_EQ(f.effects(efftype::SPLASH_WHALE3), 0) << "the spout's spray leaves its pool slot";
    EXPECT_EQ(f.effects(efftype::SPLASH_ROCK1), 0);
}

TEST(creature_tick, the_whale_spout_flag_is_cleared_each_tick) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pd().whale_water_hit = true;
    f.wc->npc_move();
    EXPECT_FALSE(f.pd().whale_water_hit);
}

TEST(creature_hits, circle_tests_are_strict_and_need_the_surfer_in_play) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->npc_form(npctype::ROCK_CHIDORI1, 0, 7, 460, -1);  // touchable from the start
    game_object* g = f.slot(0).obj.get();
    ASSERT_NE(g, nullptr);
    g->local_position = {50, 100, 0};
    const float reach = f.radius() + 24;
    struct hit_case {
        float d;
        bool live, hiton, hit;
    };
    const hit_case cases[] = {
        {reach - 0.01f, true, true, true},  {reach, true, true, false}, {reach + 1, true, true, false},
        {0, false, true, false},            {0, true, false, false},
    };
    for (const hit_case& c : cases) {
        SCOPED_TRACE(c.d);
        f.pd().ch_live = c.live;
        f.slot(0).hiton = c.hiton;
        f.surfer_at({50, 100}, c.d);
        EXPECT_EQ(f.wc->npc_circle_collision(0, 0, 0, 24), c.hit);
        EXPECT_EQ(f.wc->circle_collision({50, 100, 0}, 24), c.hit || (!c.hiton && c.live));
    }
}

TEST(creature_hits, the_coin_test_sparkles_five_times) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->npc_form(npctype::FAN1, 0, 7, 1, -1);
    f.slot(0).hiton = true;
    const Vector3 c = f.wc->npc_pos(0);
    f.surfer_at({c.x, c.y + 48}, 0);
    const int before = f.effects(efftype::SHINE_S1);
    EXPECT_TRUE(f.wc->coin_collision(0, 0, 48));
    EXPECT_EQ(f.effects(efftype::SHINE_S1) - before, 5);
    f.surfer_at({c.x, c.y + 48}, f.radius() + 32);
    EXPECT_FALSE(f.wc->coin_collision(0, 0, 48));
    EXPECT_EQ(f.effects(efftype::SHINE_S1) - before, 5) << "no sparkle without a touch";
}

TEST(creature_hits, a_caught_fish_scores_and_leaves) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->npc_form(npctype::FISH1, 0, 7, 15, -1);
    game_object* g = f.slot(0).obj.get();
    ASSERT_NE(g, nullptr);
    g->local_position = {10, -150, 30};
    f.slot(0).hiton = true;
    const int total = f.pd().score[SCORE_TOTAL], fish = f.pd().score[COUNT_FISH];
    f.surfer_at({10, -110}, f.radius() + 24);  // exactly at the edge: not caught
    f.wc->fish1_collision(0);
    EXPECT_EQ(f.slot(0).type, npctype::FISH1);
    f.surfer_at({10, -110}, f.radius() + 23);
    f.wc->fish1_collision(0);
    EXPECT_EQ(f.slot(0).type, npctype::NONE);
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], total + 1);
    EXPECT_EQ(f.pd().score[COUNT_FISH], fish + 1);
    EXPECT_TRUE(f.played("FISH1"));
    const effect* e = f.first_effect(efftype::FISH1_GET);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->obj->local_position.z, 30);
}

TEST(creature_hits, same_wave_test_ignores_scored_fans) {
    creature_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->npc_form(npcset::FANx3, 0, 7);
    EXPECT_TRUE(f.wc->search_same_onwave(0));
    f.slot(1).wnum = -1;
    f.slot(2).wnum = -1;
    EXPECT_FALSE(f.wc->search_same_onwave(0)) << "scored fans do not count";
    f.slot(0).wnum = -1;
    EXPECT_FALSE(f.wc->search_same_onwave(0)) << "-1 matches nothing, not even other -1s";
}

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
    f.wc->npc_form(npctype::BOAT_MAN1, 0, 7, 15, -1);
    game_object* g = f.slot(0).obj.get();
    ASSERT_NE(g, nullptr);
    g->local_position = {0, -200, 0};
    for (const hat_case& c : cases) {
        SCOPED_TRACE(c.what);
        f.slot(0).hiton = true;
        f.slot(0).prm2 = 0;
        f.pd().pstatus = c.st;
        f.pd().ch_spd = c.spd;
        f.surfer_at({0, -120}, 0);
        EXPECT_EQ(f.wc->boat_man_collision(0), c.snatched);
        EXPECT_EQ(f.slot(0).prm2, c.prm2);
    }
    f.pd().ch_spd = {0, 9, 0};
    f.pd().pstatus = player_status::JUMPUP_EFF_OFF;
    f.surfer_at({0, -120}, f.radius() + 36);
    EXPECT_FALSE(f.wc->boat_man_collision(0)) << "out of reach";
}

TEST(creature_hits, a_spouting_whale_lifts_the_surfer_inside_its_box) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->npc_form(npctype::WHALE_STOP, 0, 7, 0, -1);
    game_object* m = f.slot(0).obj_sub[0].get();
    ASSERT_NE(m, nullptr);
    m->local_position = {100, -300, 0};
    const float up = f.gen().ch_param[0].whale_upy;
    struct spout_case {
        int prm1;
        Vector3 pos;
        bool lifted;
    };
    const spout_case cases[] = {
        {10, {100, -150, 0}, true},  {10, {195, -150, 0}, true}, {10, {196.1f, -150, 0}, false},
        {10, {100, 39, 0}, true},    {10, {100, 40.1f, 0}, false}, {0, {100, -150, 0}, false},
    };
    for (const spout_case& c : cases) {
        SCOPED_TRACE(c.pos.x + c.pos.y);
        f.slot(0).prm1 = c.prm1;
        f.pd().ch_pos = c.pos;
        f.pd().ch_spd = {0, 0, 0};
        f.pd().whale_water_hit = false;
        f.wc->whale_splash_hit_check(0);
        EXPECT_EQ(f.pd().whale_water_hit, c.lifted);
        EXPECT_FLOAT_EQ(f.pd().ch_spd.y, c.lifted ? up : 0);
    }
}

TEST(creature_obstacles, boxes_answer_their_waves_number) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    EXPECT_EQ(f.wc->octopus_collision(), general::EXCLUSION_NUMBER);
    f.wc->npc_form(npctype::OCTOPUS, 0, 7, 17, -1);
    f.slot(0).obj->local_position = {0, -200, 0};
    f.pd().ch_hit_pos = {88 + 159, -200 + 68, 0};
    EXPECT_EQ(f.wc->octopus_collision(), 7);
    f.pd().ch_hit_pos = {88 + 160, -200 + 68, 0};
    EXPECT_EQ(f.wc->octopus_collision(), general::EXCLUSION_NUMBER);

    f.wc->npc_form(npctype::UMIBOUZU, 0, 7, 21, -1);
    f.slot(1).obj->local_position = {0, -100, 0};
    f.pd().ch_hit_pos = {119, 0 + 159, 0};
    EXPECT_EQ(f.wc->umibouzu_collision(), 7);
    f.pd().ch_hit_pos = {0, -100 + 100 + 160, 0};
    EXPECT_EQ(f.wc->umibouzu_collision(), general::EXCLUSION_NUMBER);
}

TEST(creature_obstacles, the_wedded_rocks_stop_the_surfer_and_show_the_impact) {
    creature_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->waved[1] = f.wc->waved[0];
    f.wc->waved[1].num = 8;
    f.wc->npc_form(npctype::ROCK_DOUBLE, 0, 7, 15, -1);
    f.wc->npc_form(npctype::ROCK_DOUBLE, 1, 8, 15, -1);
    f.slot(0).obj->local_position = {0, -300, 100};
    f.slot(1).obj->local_position = {0, -300, 100};
    const Vector3 left_box{-130, -300 + 295, 0}, centre{0, -300 + 230, 0};

    f.pd().ch_hit_pos = left_box;
    f.pd().ch_pos = left_box;
    f.t.snd().clear_trace();
    EXPECT_EQ(f.wc->rock_collision(false), 7) << "the lower slot answers first";
    EXPECT_EQ(f.effects(efftype::ROCK_HIT), 0);
    EXPECT_FALSE(f.played("ROCKHIT"));
    EXPECT_EQ(f.wc->rock_collision(true), 7);
    EXPECT_EQ(f.effects(efftype::ROCK_HIT), 1);
    EXPECT_TRUE(f.played("ROCKHIT"));

    // the centre between the rocks: only character 3 is stopped there, with two impacts
    f.pd().ch_hit_pos = centre;
    f.pd().ch_pos = centre;
    EXPECT_EQ(f.wc->rock_collision(true), general::EXCLUSION_NUMBER);
    f.gen().save1.character = 3;
    const int before = f.effects(efftype::ROCK_HIT);
    EXPECT_EQ(f.wc->rock_collision(true), 7);
    EXPECT_EQ(f.effects(efftype::ROCK_HIT) - before, 2);

    // a young wave's rocks stop nobody
    f.wc->waved[0].wpos = 0.15f;
    f.wc->waved[1].wpos = 0.15f;
    f.pd().ch_hit_pos = left_box;
    EXPECT_EQ(f.wc->rock_collision(false), general::EXCLUSION_NUMBER);
}

}  // namespace
}  // namespace kw
