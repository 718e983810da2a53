// The fish family in the creature tick: the rising fish, the octopus and its thrown fish, and the
// flying fish with their endless source. Each test drives the real wave controller of a loaded
// play scene on one still, flat wave and places the surfer's hit point by hand.
#include <cmath>
#include <vector>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "tests/alloc_counter.h"
#include "tests/run_fixture.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {
namespace {

constexpr float WAVE_Y = -100;    // the flat surface of the test wave
constexpr float WAVE_BASE = -180;  // its base line
constexpr Vector3 FAR_AWAY{0, -5000, 0};

// One live wave in one slot, no other wave and no creature; the field never moves by itself, so
// every change comes from the creature ticks the test runs.
struct fish_field {
    test::run_field f;
    int slot = -1;

    explicit fish_field(stagename st = kanagawa) : f(st) {
        if (!f.ok()) return;
        for (int i = 0; i < wave_controler::W_ALOT; ++i)
            if (wc().waved[i].active) {
                slot = i;
                break;
            }
        if (slot < 0) return;
        f.only({slot});
        wc().creatures.npc_clear();
        f.surface(slot, WAVE_Y, 0, 0.3f);
        wc().waved[slot].base_y = WAVE_BASE;
        f.draw(slot).base_y = WAVE_BASE;
        pd().ch_live = true;
        pd().ch_hit_pos = FAR_AWAY;
        f.t.snd().clear_trace();
    }
    bool ok() const { return slot >= 0; }
    wave_controler& wc() { return *f.wc; }
    playdata& pd() { return f.pd(); }
    npc_info& npc(int n) { return wc().creatures.npc[n]; }
    float radius() { return f.gen().ch_param[f.gen().save1.character].radius; }
    void wpos(float w) { wc().waved[slot].wpos = w; }
    Vector2 surface(int point) { return f.draw(slot).surface[point]; }
    float wave_z() { return wc().waved[slot].waveobj->local_position.z; }

    // Forms one creature on the test wave and answers its slot (-1 when nothing was formed).
    int form(npctype t, int point, int parent = creature_table::NO_PARENT) {
        int free = -1;
        for (int i = 0; i < creature_table::NPCMAX && free < 0; ++i)
            if (npc(i).type == npctype::NONE) free = i;
        wc().creatures.npc_form(t, slot, wc().waved[slot].num, point, parent);
        return (free >= 0 && npc(free).type == t) ? free : -1;
    }
    void tick(int n = 1) {
        for (int k = 0; k < n; ++k) wc().creatures.npc_move();
    }
    Vector3 pos(int n) { return npc(n).obj->local_position; }
    int count(npctype t) {
        int c = 0;
        for (auto& n : wc().creatures.npc) c += n.type == t;
        return c;
    }
};

// ---- the rising fish ----------------------------------------------------------------------------

TEST(fish_rising, waits_hidden_until_its_wave_is_deep_and_its_delay_has_run) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FISH1, 12);
    ASSERT_GE(n, 0);
    w.npc(n).prm1 = 3;
    obj_ref o = w.npc(n).obj;
    ASSERT_TRUE(o);

    // 0.19 is still too young: the delay does not run at all
    w.wpos(0.19f);
    w.tick(20);
    EXPECT_EQ(w.npc(n).prm1, 3);
    EXPECT_FALSE(o->active);
    EXPECT_FALSE(w.npc(n).hiton);

    w.wpos(0.2f);
    w.tick(2);
    EXPECT_EQ(w.npc(n).prm1, 1);
    EXPECT_FALSE(o->active);
    w.tick();  // the delay reaches 0: shown, swimming and touchable, one easing step taken
    EXPECT_TRUE(o->active);
    EXPECT_TRUE(w.npc(n).hiton);
    ASSERT_NE(o->skeleton, nullptr);
    EXPECT_EQ(o->skeleton->current_animation(), "move1");
    EXPECT_TRUE(o->skeleton->loop());
    EXPECT_FLOAT_EQ(o->skeleton->time_scale, 1.4f);
    const Vector2 s = w.surface(12);
    EXPECT_FLOAT_EQ(o->local_position.x, s.x);
    EXPECT_NEAR(o->local_position.y, s.y - 88 * 0.9f, 1e-3);
    EXPECT_NEAR(o->local_position.z, w.wave_z() + 0.1f, 1e-5);

    // it eases up to the surface by a tenth of the gap every tick
    w.tick(30);
    EXPECT_NEAR(o->local_position.y, s.y - 88 * std::pow(0.9f, 31.f), 1e-2);
    EXPECT_GT(o->local_position.y, s.y - 4);
}

TEST(fish_rising, a_fish_whose_wave_ends_before_it_shows_is_removed_unseen) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FISH1, 15);
    ASSERT_GE(n, 0);
    w.npc(n).prm1 = 50;
    obj_ref o = w.npc(n).obj;
    w.tick(10);
    EXPECT_FALSE(o->active);
    w.f.wc->wave_end(w.slot);
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
    EXPECT_EQ(w.pd().score[COUNT_FISH], 0);
}

TEST(fish_rising, caught_only_once_shown_around_the_point_forty_above_it) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FISH1, 15);
    ASSERT_GE(n, 0);
    w.npc(n).prm1 = 5;
    obj_ref o = w.npc(n).obj;
    const Vector2 s = w.surface(15);
    // the surfer sits where the fish will be: nothing happens while the fish is hidden
    w.pd().ch_hit_pos = {s.x, s.y - 88 + 40, 0};
    w.tick(4);
    EXPECT_EQ(w.npc(n).type, npctype::FISH1);
    EXPECT_EQ(w.pd().score[COUNT_FISH], 0);

    w.tick();  // shown this tick and caught in the same turn
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
    EXPECT_EQ(w.pd().score[COUNT_FISH], 1);
    EXPECT_EQ(w.pd().score[SCORE_TOTAL], 1);
    EXPECT_TRUE(w.f.played("FISH1"));
    EXPECT_EQ(w.f.effects(efftype::FISH1_GET), 1);
}

// ---- the octopus -----------------------------------------------------------------------------

TEST(octopus, appears_on_its_second_tick_and_bobs_above_its_point) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::OCTOPUS, 17);
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    w.wpos(0.1f);
    w.tick();
    EXPECT_EQ(o->local_scale, (Vector3{0, 0, 0})) << "not seen on the first placement";
    w.tick();
    EXPECT_TRUE(o->active);
    EXPECT_EQ(o->local_scale, (Vector3{100, 100, 1}));
    const Vector2 s = w.surface(17);
    for (int cnt = 3; cnt <= 120; ++cnt) {
        w.tick();
        ASSERT_NEAR(o->local_position.y, s.y - 60 + 20 * std::sin(3.f * cnt * 0.017453292f), 1e-3) << cnt;
    }
    EXPECT_FLOAT_EQ(o->local_position.x, s.x);
    EXPECT_NEAR(o->local_position.z, w.wave_z() + 1.1f, 1e-5);
    EXPECT_EQ(w.count(npctype::OCT_FISH), 0) << "a wave at 0.1 is too young to throw";
}

TEST(octopus, throws_a_fish_every_thirty_ticks_once_its_wave_is_past_fifteen_hundredths) {
    struct throw_case {
        float wpos;
        int ticks;
        int fish;
    };
    const throw_case cases[] = {
        {0.15f, 90, 0},  // strictly past the threshold
        {0.151f, 29, 0},
        {0.151f, 30, 1},
        {0.151f, 89, 2},
        {0.151f, 90, 3},
    };
    for (const throw_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wpos << " after " << c.ticks);
        fish_field w;
        ASSERT_TRUE(w.ok());
        const int oct = w.form(npctype::OCTOPUS, 17);
        ASSERT_EQ(oct, 0);
        w.wpos(c.wpos);
        w.tick(c.ticks);
        // the fish fly for 100 ticks, so none of these has gone yet
        EXPECT_EQ(w.count(npctype::OCT_FISH), c.fish);
    }
}

TEST(octopus, each_thrown_fish_is_anchored_by_the_slot_it_lands_in) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    // a few slots taken first, so the fish land in slots 3, 4 and 5
    const int oct = w.form(npctype::OCTOPUS, 17);
    ASSERT_EQ(oct, 0);
    w.form(npctype::FISH_FLYING_FORM, 0);
    w.form(npctype::FISH_FLYING_FORM, 0);
    w.wpos(0.4f);
    w.tick(90);
    for (int slot : {3, 4, 5}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(w.npc(slot).type, npctype::OCT_FISH);
        EXPECT_EQ(w.npc(slot).point, (3 * slot) % 5 + 12);
        EXPECT_EQ(w.npc(slot).parent_npc, oct);
        EXPECT_EQ(w.npc(slot).wnum, w.npc(oct).wnum);
    }
}

// ---- the thrown fish ---------------------------------------------------------------------------

TEST(thrown_fish, flies_its_arc_with_a_splash_on_its_wave_and_is_gone_after_a_hundred_ticks) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    w.pd().ch_live = false;
    const int n = w.form(npctype::OCT_FISH, 15);
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    EXPECT_FALSE(o->active);
    const float flip = w.npc(n).flip;
    const Vector2 s = w.surface(w.npc(n).point);

    // the same arc, worked out here step by step
    float vx = w.npc(n).spd.x, vy = w.npc(n).spd.y, dx = 0, dy = 0;
    for (int cnt = 1; cnt <= 100; ++cnt) {
        w.tick();
        vx *= 0.98f;
        vy -= 0.16f;
        dx += vx;
        dy += vy;
        ASSERT_EQ(w.npc(n).type, npctype::OCT_FISH) << cnt;
        ASSERT_TRUE(o->active) << cnt;
        ASSERT_NEAR(o->local_position.x, s.x + dx, 1e-2) << cnt;
        ASSERT_NEAR(o->local_position.y, s.y + dy, 1e-2) << cnt;
        ASSERT_NEAR(o->local_rotation.z, -1.6f * cnt * flip, 1e-3) << cnt;
        if (cnt == 1) {
            // the splash hangs on the wave's unmirrored child, where the fish leaves the water
            const effect* e = w.f.first_effect(efftype::SPLASH_FISH);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(w.f.t.rt->objects.parent_of(e->obj), w.f.draw(w.slot).dummy_obj_non_flip);
            EXPECT_EQ(e->obj->local_position, (Vector3{s.x, s.y - WAVE_BASE, 0.2f}));
        }
    }
    EXPECT_NEAR(o->local_position.z, w.wave_z() + 0.2f, 1e-5);
    EXPECT_EQ(w.f.effects(efftype::SPLASH_FISH), 1) << "one splash, on the first tick only";
    w.tick();  // tick 101
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
}

TEST(thrown_fish, cannot_be_caught_before_its_fifteenth_tick) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::OCT_FISH, 15);
    ASSERT_GE(n, 0);
    // the surfer follows the fish: it is under the hit point every tick
    auto follow = [&] {
        const npc_info& c = w.npc(n);
        const Vector2 s = w.surface(c.point);
        const float vx = c.spd.x * 0.98f, vy = c.spd.y - 0.16f;
        w.pd().ch_hit_pos = {s.x + c.dx + vx, s.y + c.dy + vy, 0};
    };
    for (int cnt = 1; cnt <= 14; ++cnt) {
        follow();
        w.tick();
        ASSERT_EQ(w.npc(n).type, npctype::OCT_FISH) << cnt;
    }
    follow();
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_EQ(w.pd().score[COUNT_OCT_FISH], 1);
    EXPECT_EQ(w.pd().score[SCORE_TOTAL], 1);
    EXPECT_TRUE(w.f.played("FISH1"));
}

// ---- flying fish ------------------------------------------------------------------------------

TEST(flying_fish, the_source_sends_a_low_and_a_high_fish_every_240_ticks) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    const int src = w.form(npctype::FISH_FLYING_FORM, 0);
    ASSERT_EQ(src, 0);
    EXPECT_FALSE(w.npc(src).obj.alive());
    std::vector<int> heights;  // the point of each fish as it appears
    for (int t = 1; t <= 600; ++t) {
        w.tick();
        for (int i = 1; i < creature_table::NPCMAX; ++i)
            if (w.npc(i).type == npctype::FISH_FLYING && w.npc(i).cnt == 1) {
                heights.push_back(w.npc(i).point);
                // a fish formed into a higher slot flies in the same pass
                EXPECT_TRUE(t == 120 || t == 239 || t == 360 || t == 479 || t == 600) << t;
            }
    }
    EXPECT_EQ(heights, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(w.npc(src).type, npctype::FISH_FLYING_FORM) << "the source stays for the rest of the stage";
}

TEST(flying_fish, crosses_the_field_beats_its_fins_and_is_touchable_only_inside_the_band) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    w.pd().ch_live = false;
    const int n = w.form(npctype::FISH_FLYING, 0);
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    const float flip = w.npc(n).flip;
    ASSERT_FLOAT_EQ(o->local_position.x, -500 * flip);
    const float y0 = o->local_position.y;
    const sprite* fins_up = w.f.gen().sprite_menu(1, "fish3a");
    const sprite* fins_down = w.f.gen().sprite_menu(1, "fish3b");
    ASSERT_NE(fins_up, nullptr);
    ASSERT_NE(fins_down, nullptr);

    // with PLAYER_LIMITX 320 the band is |x| < 280; the band test comes before the move, so the
    // fish becomes touchable on the turn that starts at 279.2 from the side (the 47th)
    ASSERT_FLOAT_EQ(w.f.gen().PLAYER_LIMITX, 320);
    float vy = 8, y = y0;
    for (int cnt = 1; cnt <= 240; ++cnt) {
        w.tick();
        vy -= 0.08f;
        y += vy;
        ASSERT_EQ(w.npc(n).type, npctype::FISH_FLYING) << cnt;
        ASSERT_NEAR(o->local_position.x, (-500 + 4.8f * cnt) * flip, 1e-2) << cnt;
        ASSERT_NEAR(o->local_position.y, y, 1e-2) << cnt;
        ASSERT_NEAR(o->local_rotation.z, (40 - 0.3f * cnt) * flip, 1e-3) << cnt;
        ASSERT_EQ(o->renderer.image, (cnt / 3) % 2 == 1 ? fins_down : fins_up) << cnt;
        ASSERT_EQ(w.npc(n).hiton, cnt >= 47) << cnt;
    }
    w.tick();  // gone after 240 ticks whether or not it crossed
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
}

TEST(flying_fish, caught_counts_a_flying_fish_and_a_combo_step) {
    fish_field w(redfuji);
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE(w.pd().enable_combo);
    const int n = w.form(npctype::FISH_FLYING, 1);
    ASSERT_GE(n, 0);
    w.npc(n).hiton = true;
    // put the surfer just inside its circle after the next move
    const Vector3 p = w.pos(n);
    const Vector2 next{p.x + w.npc(n).spd.x, p.y + w.npc(n).spd.y - 0.08f};
    w.pd().ch_hit_pos = {next.x, next.y + w.radius() + 32 - 0.5f, 0};
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_EQ(w.pd().score[COUNT_FISHFLYING], 1);
    EXPECT_EQ(w.pd().score[SCORE_TOTAL], 1);
    EXPECT_EQ(w.pd().combo_count, 1);
    EXPECT_TRUE(w.f.played("FISH1"));
}

TEST(flying_fish, a_surfer_just_outside_its_circle_misses_it) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FISH_FLYING, 1);
    ASSERT_GE(n, 0);
    w.npc(n).hiton = true;
    const Vector3 p = w.pos(n);
    const Vector2 next{p.x + w.npc(n).spd.x, p.y + w.npc(n).spd.y - 0.08f};
    w.pd().ch_hit_pos = {next.x, next.y + w.radius() + 32 + 0.5f, 0};
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::FISH_FLYING);
    EXPECT_EQ(w.pd().score[COUNT_FISHFLYING], 0);
}


// Between spawns and removals the fish family only moves what it has: nothing is allocated.
TEST(fish_family, steady_ticks_allocate_nothing) {
    fish_field w;
    ASSERT_TRUE(w.ok());
    w.wpos(0.14f);  // the octopus does not throw yet
    const int fish = w.form(npctype::FISH1, 12);
    ASSERT_GE(fish, 0);
    w.npc(fish).prm1 = 0;
    w.npc(fish).hiton = true;
    w.npc(fish).obj->active = true;
    w.form(npctype::OCTOPUS, 17);
    w.form(npctype::OCT_FISH, 15);
    w.form(npctype::FISH_FLYING, 0);
    w.form(npctype::FISH_FLYING_FORM, 0);
    w.tick(3);
    test::alloc_scope scope;
    w.tick(90);  // the source's first fish is due at 120, the thrown fish leaves at 101
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(w.count(npctype::OCT_FISH), 1);
    EXPECT_EQ(w.count(npctype::FISH_FLYING), 1);
}

}  // namespace
}  // namespace kw
