// The night sea's creatures on the real wave controller: Heike ghosts, Heike women, the ghost-fire
// source and its fires, the sea monster with its fires, and the archer with the fan target.
// Each test builds a run on the night stage, keeps one hand-made wave and steps the creature
// tick directly, with the surfer's hit point placed where a case needs it.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "platform/skeleton.h"
#include "platform/tween.h"
#include "sound/sound.h"
#include "tests/run_fixture.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {
namespace {

using test::run_field;
using T = npctype;

constexpr float RAD = 0.017453292f;
constexpr int W = 4;        // the wave slot the creatures live on
constexpr int WNUM = 321;   // its serial number
constexpr float WAVE_Y = 100;
constexpr float BASE_Y = -150;
constexpr float WAVE_Z = 30;

// The night stage with one straight wave in slot W and an empty creature table.
struct night_sea {
    run_field f;

    explicit night_sea(int screen_w = 1080, int screen_h = 1920) : f(night, 0, screen_w, screen_h) {
        if (!f.ok()) return;
        f.wc->creatures.npc_clear();
        f.only({W});
        wave_info& w = f.wc->waved[W];
        w.active = true;
        w.num = WNUM;
        w.flip = 1;
        w.base_y = BASE_Y;
        if (game_object* g = w.waveobj.get()) g->local_position.z = WAVE_Z;
        f.surface(W, WAVE_Y, 0, 0.1f);
        away();
        f.t.snd().clear_trace();
    }
    bool ok() const { return f.ok() && f.wc->wave_draw[W] && f.wc->wave_draw[W]->surface.size() == 30; }
    wave_controler& wc() { return *f.wc; }
    playdata& pd() { return f.pd(); }
    npc_info& npc(int n) { return f.wc->creatures.npc[static_cast<size_t>(n)]; }
    game_object* obj(int n) { return npc(n).obj.get(); }
    Vector3 pos(int n) { return f.wc->creatures.npc_pos(n); }
    void wpos(float p) { f.wc->waved[W].wpos = p; }
    void slope(float deg) { f.surface(W, WAVE_Y, deg, f.wc->waved[W].wpos); }

    // A creature of a kind on the wave (or unbound); answers its slot.
    int form(T type, int point = 0, int parent = creature_table::NO_PARENT, bool bound = true) {
        const int before = first_free();
        f.wc->creatures.npc_form(type, bound ? W : 0, bound ? WNUM : 0, point, parent);
        return before;
    }
    int first_free() {
        for (int i = 0; i < creature_table::NPCMAX; ++i)
            if (npc(i).type == T::NONE) return i;
        return -1;
    }
    // Ticks of the run as the creatures see them: the play counter rises, then the creature tick.
    void tick(int n = 1) {
        for (int k = 0; k < n; ++k) {
            ++pd().cnt;
            f.wc->creatures.npc_move();
        }
    }
    void at(Vector3 p) {
        pd().ch_live = true;
        pd().ch_hit_pos = p;
        pd().ch_pos = p;
    }
    void away() { at({0, 5000, 0}); }
    int count(T type) {
        int c = 0;
        for (int i = 0; i < creature_table::NPCMAX; ++i) c += npc(i).type == type ? 1 : 0;
        return c;
    }
    std::vector<int> slots_of(T type) {
        std::vector<int> v;
        for (int i = 0; i < creature_table::NPCMAX; ++i)
            if (npc(i).type == type) v.push_back(i);
        return v;
    }
    int sounds(const char* name) {
        int c = 0;
        for (const auto& s : f.sounds()) c += s == name ? 1 : 0;
        return c;
    }
    int effects(efftype e) { return f.effects(e); }
    Vector2 surface(int k) { return f.wc->wave_draw[W]->surface[static_cast<size_t>(k)]; }
};

// What one catch changed: points, ghost fires in stock, the counters.
struct tally {
    int total, woman, stock;
    explicit tally(const playdata& p) : total(p.score[SCORE_TOTAL]), woman(p.score[COUNT_WOMAN]), stock(p.fire_stock) {}
};

// ---- Heike ghosts ---------------------------------------------------------------------------------

TEST(creatures_night, ghost_shows_on_its_own_tick_under_the_surface_and_stays_out_of_reach_on_a_young_wave) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.wpos(0.25f);  // not past the threshold: the ghost never rises
    const int g = s.form(T::HEIKE, 15);
    const int show = s.npc(g).prm1;
    ASSERT_GE(show, 1);
    ASSERT_LT(show, 60);
    if (show > 1) {
        s.tick(show - 1);
        EXPECT_FALSE(s.obj(g)->active);
    }
    s.tick();
    ASSERT_TRUE(s.obj(g)->active);
    const std::string anim = "anim" + std::to_string(g % 4 + 1);
    EXPECT_EQ(s.obj(g)->skeleton->current_animation(), anim);
    EXPECT_TRUE(s.obj(g)->skeleton->loop());

    const Vector2 a = s.surface(15);
    EXPECT_NEAR(s.pos(g).x, a.x, 1e-3);
    EXPECT_NEAR(s.pos(g).y, a.y - 88, 1e-3);
    EXPECT_NEAR(s.pos(g).z, WAVE_Z + 0.1f, 1e-4);

    // a surfer sitting on it for a long while catches nothing
    s.at(s.pos(g));
    s.tick(300);
    EXPECT_EQ(s.npc(g).type, T::HEIKE);
    EXPECT_FALSE(s.npc(g).hiton);
    EXPECT_FLOAT_EQ(s.npc(g).dy, -88);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 0);
}

TEST(creatures_night, ghost_rises_past_a_quarter_and_is_caught_on_the_tick_it_comes_within_eight) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.wpos(0.26f);
    const int g = s.form(T::HEIKE, 10);
    // -88 × 0.92^28 is -8.53, × 0.92^29 is -7.85: touchable on the 29th rising tick
    s.tick(28);
    EXPECT_FALSE(s.npc(g).hiton);
    EXPECT_NEAR(s.npc(g).dy, -88 * std::pow(0.92f, 28), 1e-3);
    const Vector2 a = s.surface(10);
    s.at({a.x, a.y, 0});  // on the surface: the ghost comes up to the surfer
    const tally before(s.pd());
    s.tick();
    EXPECT_EQ(s.npc(g).type, T::NONE);
    EXPECT_FALSE(s.npc(g).obj);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], before.total + 1);
    EXPECT_EQ(s.pd().score[COUNT_WOMAN], before.woman + 1);
    EXPECT_EQ(s.pd().fire_stock, before.stock + 1);
    EXPECT_EQ(s.sounds("BOMB"), 1);
    EXPECT_EQ(s.effects(efftype::FIRE_GET), 1);
    EXPECT_EQ(s.effects(efftype::SMOKE), 5);
}

TEST(creatures_night, ghosts_and_women_leave_with_their_wave) {
    for (T type : {T::HEIKE, T::HEIKE_WOMAN}) {
        SCOPED_TRACE(name_of(type));
        night_sea s;
        ASSERT_TRUE(s.ok()) << s.f.t.err;
        s.wpos(0.5f);
        const int g = s.form(type, 0);
        s.tick(3);
        ASSERT_EQ(s.npc(g).type, type);
        obj_ref o = s.npc(g).obj;
        s.wc().wave_end(W);
        s.tick();
        EXPECT_EQ(s.npc(g).type, T::NONE);
        EXPECT_FALSE(o);
    }
}

// ---- Heike women --------------------------------------------------------------------------------------

TEST(creatures_night, woman_walks_the_wave_end_to_end_touchable_past_the_layout_limit) {
    struct walk_case {
        int w, h;       // screen
        float flip;     // the wave's mirroring
        float start;    // her fraction along the wave before her first step
        int touchable;  // walking tick on which she can first be caught
    };
    // 0.004 per tick: from 0.01 past 0.22 on tick 53 (past 0.12 on tick 28 on a squarer screen),
    // and over the far end on tick 248 either way
    for (auto c : {walk_case{1080, 1920, 1, 0.01f, 53}, walk_case{1080, 1920, -1, 0.99f, 53},
                   walk_case{1536, 2048, 1, 0.01f, 28}, walk_case{1536, 2048, -1, 0.99f, 28}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flip " << c.flip);
        night_sea s(c.w, c.h);
        ASSERT_TRUE(s.ok()) << s.f.t.err;
        s.wc().waved[W].flip = c.flip;
        s.wpos(0.2f);  // exactly the start threshold: she walks
        const int g = s.form(T::HEIKE_WOMAN, 0);
        EXPECT_FLOAT_EQ(s.npc(g).flip, c.flip);
        EXPECT_FLOAT_EQ(s.npc(g).dx, c.start);
        EXPECT_FLOAT_EQ(s.obj(g)->local_scale.x, -130 * c.flip);
        EXPECT_FALSE(s.obj(g)->active);
        int touchable = 0, gone = 0;
        for (int t = 1; t <= 300 && !gone; ++t) {
            s.tick();
            if (s.npc(g).type == T::NONE) {
                gone = t;
                break;
            }
            if (!touchable && s.npc(g).hiton) touchable = t;
            ASSERT_TRUE(s.obj(g)->active);
            ASSERT_NEAR(s.npc(g).dx, c.start + c.flip * 0.004f * static_cast<float>(t), 1e-4);
            // she stands on the surface at her fraction
            const float fr = 29 * s.npc(g).dx;
            const int k = static_cast<int>(fr);
            const Vector2 a = s.surface(k), b = s.surface(k + 1);
            ASSERT_NEAR(s.pos(g).x, a.x + (b.x - a.x) * (fr - static_cast<float>(k)), 1e-2);
            ASSERT_NEAR(s.pos(g).y, WAVE_Y, 1e-3);
            ASSERT_NEAR(s.pos(g).z, WAVE_Z + 0.1f, 1e-4);
        }
        EXPECT_EQ(touchable, c.touchable);
        EXPECT_EQ(gone, 248);
        EXPECT_EQ(s.pd().score[SCORE_TOTAL], 0);
    }
}

TEST(creatures_night, woman_waits_for_the_wave_then_for_her_delay) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.wpos(0.199f);
    s.wc().creatures.npc_form(npcset::HEIKE_WOMANx5, W, WNUM);
    const std::vector<int> women = s.slots_of(T::HEIKE_WOMAN);
    ASSERT_EQ(women.size(), 4u);
    s.tick(100);  // a young wave holds them all, delays untouched
    for (int g : women) {
        EXPECT_FLOAT_EQ(s.npc(g).dx, 0.01f);
        EXPECT_FALSE(s.obj(g)->active);
    }
    EXPECT_EQ(s.npc(women[3]).prm1, 180);

    s.wpos(0.21f);
    std::vector<int> first_step(women.size(), 0);
    for (int t = 1; t <= 200; ++t) {
        s.tick();
        for (size_t k = 0; k < women.size(); ++k)
            if (!first_step[k] && s.npc(women[k]).dx != 0.01f) first_step[k] = t;
    }
    EXPECT_EQ(first_step, (std::vector<int>{1, 61, 121, 181}));
}

TEST(creatures_night, pair_of_women_starts_sixty_ticks_apart) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.wc().creatures.npc_form(npcset::HEIKE_WOMANx2, W, WNUM);
    const std::vector<int> women = s.slots_of(T::HEIKE_WOMAN);
    ASSERT_EQ(women.size(), 2u);
    EXPECT_EQ(s.npc(women[1]).prm1 - s.npc(women[0]).prm1, 60);
    EXPECT_GE(s.npc(women[0]).prm1, 0);
    EXPECT_LT(s.npc(women[0]).prm1, 60);
}

TEST(creatures_night, woman_leans_into_the_slope_a_fifth_of_the_way_per_tick) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.wpos(0.3f);
    s.slope(10);
    const int g = s.form(T::HEIKE_WOMAN, 0);
    s.tick();
    EXPECT_NEAR(s.obj(g)->local_rotation.z, 2, 1e-3);
    s.tick();
    EXPECT_NEAR(s.obj(g)->local_rotation.z, 3.6f, 1e-3);
    s.tick(60);
    EXPECT_NEAR(s.obj(g)->local_rotation.z, 10, 1e-3);
    // on a falling wave she turns the other way
    s.slope(-20);
    s.tick(60);
    EXPECT_NEAR(s.obj(g)->local_rotation.z, -20, 1e-3);
}

TEST(creatures_night, woman_is_caught_only_once_touchable) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.wpos(0.3f);
    const int g = s.form(T::HEIKE_WOMAN, 0);
    // the surfer follows her from the start; she cannot be taken before tick 53
    for (int t = 1; t <= 52; ++t) {
        s.tick();
        s.at(s.pos(g));
    }
    ASSERT_EQ(s.npc(g).type, T::HEIKE_WOMAN);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 0);
    s.tick();
    EXPECT_EQ(s.npc(g).type, T::NONE);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 1);
    EXPECT_EQ(s.pd().score[COUNT_WOMAN], 1);
    EXPECT_EQ(s.pd().fire_stock, 1);
    EXPECT_EQ(s.sounds("BOMB"), 1);
    EXPECT_EQ(s.sounds("UMIBOUZU"), 0);
}

// ---- the ghost-fire source and its fires --------------------------------------------------------------

TEST(creatures_night, fire_source_brings_five_fires_thirty_ticks_apart_and_no_more_while_they_stay) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int src = s.form(T::FIRE_ENDLESS, 0, creature_table::NO_PARENT, false);
    std::vector<int> formed_on;
    int fires = 0;
    for (int t = 1; t <= 900; ++t) {
        const int cnt_at_form = s.pd().cnt + 1;
        s.tick();
        const int now = s.count(T::FIRE);
        if (now > fires) {
            formed_on.push_back(t);
            // placed on the ellipse by the play counter, then moved once in its first turn
            const int f = s.slots_of(T::FIRE).back();
            const float a = 2.f * static_cast<float>(cnt_at_form) * RAD;
            EXPECT_NEAR(s.pos(f).x, 280 * std::cos(a) + std::cos(RAD), 1e-2);
            EXPECT_NEAR(s.pos(f).y, 200 * std::sin(a) - 200 + std::sin(2 * RAD), 1e-2);
            EXPECT_EQ(s.npc(f).parent_npc, src);
            EXPECT_EQ(s.npc(f).cnt, 1);
        }
        fires = now;
    }
    EXPECT_EQ(formed_on, (std::vector<int>{120, 150, 180, 210, 240}));
    EXPECT_EQ(s.sounds("HEIKE1"), 5);
    EXPECT_EQ(s.npc(src).type, T::FIRE_ENDLESS);
}

TEST(creatures_night, fire_fades_in_and_is_touchable_from_tick_thirty) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int f = s.form(T::FIRE, 0, creature_table::NO_PARENT, false);
    for (int t = 1; t <= 9; ++t) {
        s.tick();
        const Color c = s.obj(f)->skeleton->tint;
        EXPECT_FLOAT_EQ(c.a, static_cast<float>(t) / 10) << t;
        EXPECT_FLOAT_EQ(c.r, 0.2f);
        EXPECT_FLOAT_EQ(c.g, 0.6f);
        EXPECT_FLOAT_EQ(c.b, 0.8f);
    }
    // the surfer stays on it; nothing happens before its 30th tick
    for (int t = 10; t <= 29; ++t) {
        s.at(s.pos(f));
        s.tick();
        ASSERT_EQ(s.npc(f).type, T::FIRE) << t;
    }
    EXPECT_FALSE(s.npc(f).hiton);
    s.at(s.pos(f));
    s.tick();
    EXPECT_EQ(s.npc(f).type, T::NONE);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 1);
    EXPECT_EQ(s.pd().fire_stock, 1);
    EXPECT_EQ(s.pd().score[COUNT_WOMAN], 0);
    EXPECT_EQ(s.sounds("UMIBOUZU"), 1);
    EXPECT_EQ(s.sounds("BOMB"), 0);
    EXPECT_EQ(s.effects(efftype::FIRE_GET), 1);
    EXPECT_EQ(s.effects(efftype::SMOKE), 3);
}

TEST(creatures_night, fire_hovers_on_a_closed_figure_of_eight) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int f = s.form(T::FIRE, 0, creature_table::NO_PARENT, false);
    s.tick();
    const Vector3 start = s.pos(f);
    float xmin = start.x, xmax = start.x;
    for (int t = 2; t <= 361; ++t) {
        s.tick();
        xmin = std::min(xmin, s.pos(f).x);
        xmax = std::max(xmax, s.pos(f).x);
    }
    // one turn of 360 ticks brings it back where it was; the loop is about 115 units wide
    EXPECT_NEAR(s.pos(f).x, start.x, 0.05);
    EXPECT_NEAR(s.pos(f).y, start.y, 0.05);
    EXPECT_NEAR(xmax - xmin, 2 / RAD, 1);
}

TEST(creatures_night, a_whole_batch_caught_brings_the_next_one_from_the_following_tick) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int src = s.form(T::FIRE_ENDLESS, 0, creature_table::NO_PARENT, false);
    s.tick(240);
    ASSERT_EQ(s.count(T::FIRE), 5);
    s.tick(30);  // the last one is touchable now
    // take them one per tick; four caught leave the source waiting
    std::vector<int> fires = s.slots_of(T::FIRE);
    for (size_t k = 0; k < 4; ++k) {
        s.at(s.pos(fires[k]));
        s.tick();
        ASSERT_EQ(s.npc(fires[k]).type, T::NONE);
    }
    EXPECT_EQ(s.npc(src).prm1, 4);
    s.away();
    s.tick(400);
    EXPECT_EQ(s.count(T::FIRE), 1);

    s.at(s.pos(fires[4]));
    s.tick();
    ASSERT_EQ(s.count(T::FIRE), 0);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 5);
    EXPECT_EQ(s.pd().fire_stock, 5);
    s.away();
    int next = 0;
    for (int t = 1; t <= 300 && !next; ++t) {
        s.tick();
        if (s.count(T::FIRE) > 0) next = t;
    }
    // the tick after the fifth catch restarts the count; the next batch opens 120 ticks on
    EXPECT_EQ(next, 121);
    EXPECT_EQ(s.npc(src).prm1, 0);
}

// ---- how near the surfer must come -------------------------------------------------------------------

TEST(creatures_night, each_kind_is_caught_within_its_own_reach) {
    struct reach_case {
        T type;
        float radius;  // added to the surfer's own
    };
    for (auto c : {reach_case{T::HEIKE, 44}, reach_case{T::HEIKE_WOMAN, 44}, reach_case{T::FIRE, 30},
                   reach_case{T::UMIBOUZU_FIRE, 24}}) {
        // 3 inside and 3 outside: more than any of them drifts in a tick
        for (float off : {-3.f, 3.f}) {
            SCOPED_TRACE(testing::Message() << name_of(c.type) << " " << off);
            night_sea s;
            ASSERT_TRUE(s.ok()) << s.f.t.err;
            s.wpos(0.31f);
            int n = -1;
            float step_x = 0;  // where it goes in the coming tick
            switch (c.type) {
                case T::HEIKE:
                    n = s.form(T::HEIKE, 15);
                    s.tick(200);  // risen to the surface: it stands still
                    break;
                case T::HEIKE_WOMAN:
                    n = s.form(T::HEIKE_WOMAN, 0);
                    s.tick(100);
                    step_x = 4;  // 0.004 of a 1000-wide flat wave
                    break;
                case T::FIRE:
                    n = s.form(T::FIRE, 0, creature_table::NO_PARENT, false);
                    s.tick(40);
                    break;
                default: {
                    const int m = s.form(T::UMIBOUZU, 15);
                    s.npc(m).cnt = 39;
                    s.tick();
                    n = s.slots_of(T::UMIBOUZU_FIRE).at(0);
                    s.tick(40);
                    break;
                }
            }
            ASSERT_EQ(s.npc(n).type, c.type);
            ASSERT_TRUE(s.npc(n).hiton);
            const Vector3 p = s.pos(n);
            const float reach = s.f.gen().ch_param[0].radius + c.radius + off;
            s.at({p.x + step_x, p.y + reach, 0});
            s.tick();
            EXPECT_EQ(s.npc(n).type == T::NONE, off < 0);
            EXPECT_EQ(s.pd().score[SCORE_TOTAL], off < 0 ? 1 : 0);
        }
    }
}

// ---- the sea monster ------------------------------------------------------------------------------------

// A monster on the wave with its slot, anchored at a point; the wave is past the throwing line.
struct monster_sea : night_sea {
    int m = -1;
    explicit monster_sea(int point = 21) {
        if (!ok()) return;
        wpos(0.31f);
        m = form(T::UMIBOUZU, point);
    }
    // Steps until the monster's next fire is touchable and takes it; answers the fire's slot.
    int catch_next_fire() {
        for (int t = 0; t < 400; ++t) {
            for (int f : slots_of(T::UMIBOUZU_FIRE))
                if (npc(f).hiton) {
                    at(pos(f));
                    tick();
                    away();
                    return f;
                }
            tick();
        }
        return -1;
    }
};

TEST(creatures_night, monster_stands_behind_its_wave_facing_by_its_anchor) {
    struct stand_case {
        int point;
        float flip;
    };
    for (auto c : {stand_case{21, -1}, stand_case{9, 1}}) {
        SCOPED_TRACE(c.point);
        monster_sea s(c.point);
        ASSERT_TRUE(s.ok()) << s.f.t.err;
        s.slope(15);  // the anchor's height differs from the wave's middle
        s.tick();
        const Vector2 a = s.surface(c.point);
        EXPECT_NEAR(s.pos(s.m).x, a.x, 1e-3);
        EXPECT_NEAR(s.pos(s.m).y, (a.y - BASE_Y) * 0.3f + BASE_Y + 224, 1e-3);
        EXPECT_NEAR(s.pos(s.m).z, WAVE_Z + 2, 1e-4);
        EXPECT_FLOAT_EQ(s.npc(s.m).flip, c.flip);
        EXPECT_FLOAT_EQ(s.obj(s.m)->local_scale.x, 0.8f * c.flip);
    }
}

TEST(creatures_night, monster_throws_five_fires_forty_ticks_apart_only_past_three_tenths) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.wpos(0.3f);  // at the line, not past it
    const int m = s.form(T::UMIBOUZU, 21);
    s.tick(200);
    EXPECT_EQ(s.count(T::UMIBOUZU_FIRE), 0);
    EXPECT_EQ(s.npc(m).prm2, 0);

    s.wpos(0.301f);
    std::vector<int> thrown_on;
    int fires = 0;
    for (int t = 1; t <= 600; ++t) {
        s.tick();
        const int now = s.count(T::UMIBOUZU_FIRE);
        if (now > fires) thrown_on.push_back(s.npc(m).cnt);
        fires = now;
    }
    EXPECT_EQ(thrown_on, (std::vector<int>{240, 280, 320, 360, 400}));
    EXPECT_EQ(s.npc(m).prm2, 5);
    EXPECT_EQ(s.npc(m).type, T::UMIBOUZU);  // nothing caught: it lives on
}

TEST(creatures_night, monster_fire_circles_its_anchor_entry_and_fades_in) {
    monster_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.npc(s.m).cnt = 39;
    s.tick();
    const std::vector<int> fires = s.slots_of(T::UMIBOUZU_FIRE);
    ASSERT_EQ(fires.size(), 1u);
    const int f = fires[0];
    EXPECT_EQ(s.npc(f).parent_npc, s.m);
    EXPECT_EQ(s.npc(f).point, 21);
    // the first fire of the monster in slot m takes entry m of the twelve
    const Vector2 e = s.wc().creatures.umibouzu_fire_pos[static_cast<size_t>(s.m % 12)];
    EXPECT_FLOAT_EQ(s.npc(f).dx, 1.1f * e.x);
    EXPECT_FLOAT_EQ(s.npc(f).dy, 1.5f * e.y);
    for (int t = 2; t <= 12; ++t) s.tick();
    const int c = s.npc(f).cnt;
    const Vector2 a = s.surface(21);
    const float r = static_cast<float>(c) * RAD;
    EXPECT_NEAR(s.pos(f).x, a.x + 1.1f * e.x + 30 * std::cos(r), 1e-3);
    EXPECT_NEAR(s.pos(f).y, a.y + 1.5f * e.y + 30 * std::sin(2 * r), 1e-3);
    EXPECT_NEAR(s.pos(f).z, WAVE_Z - 2, 1e-4);
    EXPECT_TRUE(s.obj(f)->active);
    EXPECT_FLOAT_EQ(s.obj(f)->skeleton->tint.a, 0.9f);  // its last fade step, tick 9
    EXPECT_FALSE(s.npc(f).hiton);
}

TEST(creatures_night, each_caught_fire_squashes_and_flashes_the_monster_without_feeding_the_stock) {
    monster_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int f = s.catch_next_fire();
    ASSERT_GE(f, 0);
    EXPECT_EQ(s.npc(f).type, T::NONE);
    EXPECT_EQ(s.npc(s.m).prm1, 1);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 1);
    EXPECT_EQ(s.pd().fire_stock, 0);
    EXPECT_EQ(s.sounds("HEIKE1"), 1);
    EXPECT_EQ(s.effects(efftype::FIRE_GET), 1);
    EXPECT_EQ(s.effects(efftype::SMOKE), 3);

    game_object* g = s.obj(s.m);
    EXPECT_FLOAT_EQ(g->local_scale.x, -0.8f);
    EXPECT_FLOAT_EQ(g->local_scale.y, 0.64f);
    // The catch may come before or after the monster's turn in the same tick; the flash has at
    // most one step of its way back behind it.
    EXPECT_LE(g->renderer.color.r, 1.f / 30 + 1e-4f);
    EXPECT_FLOAT_EQ(g->renderer.color.b, 1);
    // the squash springs back in 0.2 s, the flash is gone in 30 ticks
    s.f.t.rt->tweens.update(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(g->local_scale.x, -0.8f);
    EXPECT_FLOAT_EQ(g->local_scale.y, 0.8f);
    s.tick(15);
    EXPECT_GT(g->renderer.color.r, 0.4f);
    EXPECT_LT(g->renderer.color.r, 0.6f);
    s.tick(15);
    EXPECT_EQ(g->renderer.color, WHITE);
}

TEST(creatures_night, five_hits_kill_the_monster_for_fifty_and_it_burns_out_in_sixty_ticks) {
    monster_sea s(15);  // near the middle, so that no flame falls off the screen's sides
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    for (int k = 0; k < 4; ++k) ASSERT_GE(s.catch_next_fire(), 0) << k;
    s.tick(100);
    EXPECT_EQ(s.npc(s.m).type, T::UMIBOUZU);  // four hits are not enough
    EXPECT_EQ(s.npc(s.m).prm1, 4);

    ASSERT_GE(s.catch_next_fire(), 0);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 5);
    // the monster notices on its next turn (the fire may lie above or below its slot)
    if (s.npc(s.m).type == T::UMIBOUZU) s.tick();
    ASSERT_EQ(s.npc(s.m).type, T::UMIBOUZU_DEATH);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 55);
    EXPECT_EQ(s.pd().score[COUNT_UMIBOUZUFIRE], 1);
    ASSERT_EQ(s.effects(efftype::POINT_PLAY), 1);
    const effect* points = s.f.first_effect(efftype::POINT_PLAY);
    EXPECT_EQ(points->prm1, 50);
    EXPECT_TRUE(s.f.t.rt->objects.parent_of(points->obj) == s.wc().root);  // placed in the field's space
    EXPECT_EQ(s.sounds("BOMB"), 1);
    const sound& snd = s.f.t.snd();
    const int last = (snd.channel_num + sound::CHMAX - 1) % sound::CHMAX;
    EXPECT_FLOAT_EQ(snd.audios_se[static_cast<size_t>(last)]->pitch, 0.7f);  // a deep boom

    obj_ref o = s.npc(s.m).obj;
    const int flames_before = s.effects(efftype::FIRE_UMIBOUZU_DEATH);
    for (int t = 1; t <= 59; ++t) {
        s.tick();
        ASSERT_EQ(s.npc(s.m).type, T::UMIBOUZU_DEATH) << t;
        ASSERT_NEAR(o->renderer.color.a, (60.f - static_cast<float>(t)) / 60, 1e-5) << t;
    }
    // a flame on ticks 1, 5, ..., 57 within ±136 across and -60..160 up of the monster
    EXPECT_EQ(s.effects(efftype::FIRE_UMIBOUZU_DEATH) - flames_before, 15);
    s.tick();
    EXPECT_EQ(s.npc(s.m).type, T::NONE);
    EXPECT_FALSE(o);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 55);  // counted once
    EXPECT_EQ(s.pd().score[COUNT_UMIBOUZUFIRE], 1);
}

TEST(creatures_night, damage_only_reaches_a_living_monster) {
    monster_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.tick();
    s.wc().creatures.npc_change(s.m, T::UMIBOUZU_DEATH);
    const Vector3 scale = s.obj(s.m)->local_scale;
    s.wc().creatures.umibouzu_damage(s.m);
    EXPECT_EQ(s.npc(s.m).prm1, 0);
    EXPECT_EQ(s.obj(s.m)->local_scale, scale);
    EXPECT_EQ(s.obj(s.m)->renderer.color, WHITE);
    // a free slot, no parent and a slot out of the table change nothing either
    for (int n : {s.m + 1, creature_table::NO_PARENT, creature_table::NPCMAX}) s.wc().creatures.umibouzu_damage(n);
    EXPECT_EQ(s.npc(s.m + 1).type, T::NONE);
    EXPECT_EQ(s.npc(s.m + 1).prm1, 0);
}

TEST(creatures_night, monster_and_its_fires_leave_with_their_wave) {
    monster_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    s.tick(90);
    ASSERT_EQ(s.count(T::UMIBOUZU_FIRE), 2);
    s.wc().wave_end(W);
    s.tick();
    EXPECT_EQ(s.count(T::UMIBOUZU), 0);
    EXPECT_EQ(s.count(T::UMIBOUZU_FIRE), 0);
}

// ---- the archer --------------------------------------------------------------------------------------

// The fan's place in the play field's root: the bone's world position less the root's own, so
// that a tall screen, whose root is raised, is measured right.
Vector3 target_in_root(night_sea& s, int a) {
    Vector3 b{};
    EXPECT_TRUE(bone_world_position(s.f.t.rt->objects, s.npc(a).obj, "mato", b));
    const Vector3 r = s.f.t.rt->objects.world_position(s.wc().root);
    return {b.x - r.x, b.y - r.y, b.z - r.z};
}

TEST(creatures_night, archer_rises_rocking_raises_the_fan_and_waits) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int a = s.form(T::ARCHO1, 0, creature_table::NO_PARENT, false);
    game_object* g = s.obj(a);
    EXPECT_EQ(g->skeleton->current_animation(), "mato_nashi");
    for (int t = 1; t <= 89; ++t) {
        s.tick();
        ASSERT_EQ(s.npc(a).type, T::ARCHO1);
        const float c = static_cast<float>(s.pd().cnt) * RAD;
        ASSERT_NEAR(s.npc(a).dy, -400 * std::pow(0.96f, static_cast<float>(t)), 1e-2);
        ASSERT_NEAR(g->local_position.x, 120, 1e-4);
        ASSERT_NEAR(g->local_position.y, s.npc(a).dy + 30 + 20 * std::sin(1.2f * c), 1e-3);
        ASSERT_NEAR(g->local_position.z, 40, 1e-4);
        ASSERT_NEAR(g->local_rotation.z, 20 * std::sin(1.1f * c), 1e-3);
        if (t == 60) {
            EXPECT_EQ(g->skeleton->current_animation(), "mato_up");
            EXPECT_FALSE(g->skeleton->loop());
            EXPECT_FLOAT_EQ(g->skeleton->mix_duration, 0);
        }
    }
    s.tick();
    EXPECT_EQ(s.npc(a).type, T::ARCHO2);
    // 90 rising ticks, the last one the tick it takes up the target: about 10 below its line
    const float rest = s.npc(a).dy;
    EXPECT_NEAR(rest, -400 * std::pow(0.96f, 90.f), 1e-2);
    s.tick();
    EXPECT_EQ(g->skeleton->current_animation(), "main_wait");
    EXPECT_TRUE(g->skeleton->loop());
    s.tick(1000);  // no surfer: it waits as long as it takes, without rising further
    EXPECT_EQ(s.npc(a).type, T::ARCHO2);
    EXPECT_FLOAT_EQ(s.npc(a).dy, rest);
}

TEST(creatures_night, archers_rock_in_step) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int a = s.form(T::ARCHO1, 0, creature_table::NO_PARENT, false);
    s.tick(37);
    const int b = s.form(T::ARCHO1, 0, creature_table::NO_PARENT, false);
    s.tick(200);
    EXPECT_FLOAT_EQ(s.obj(a)->local_rotation.z, s.obj(b)->local_rotation.z);
    EXPECT_NEAR(s.obj(a)->local_position.y - s.npc(a).dy, s.obj(b)->local_position.y - s.npc(b).dy, 1e-4);
}

TEST(creatures_night, the_fan_cannot_be_hit_while_the_archer_rises) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int a = s.form(T::ARCHO1, 0, creature_table::NO_PARENT, false);
    for (int t = 1; t <= 89; ++t) {
        s.tick();
        s.at(target_in_root(s, a));
    }
    EXPECT_EQ(s.npc(a).type, T::ARCHO1);
    EXPECT_EQ(s.pd().score[COUNT_ARCHO], 0);
    EXPECT_EQ(s.sounds("ARCHO"), 0);
}

TEST(creatures_night, hitting_the_fan_cashes_the_stock_once_burns_and_brings_a_new_archer) {
    // a tall screen raises the field's root: the fan must be looked for in the root's space
    for (int h : {1920, 2160}) {
        SCOPED_TRACE(h);
        night_sea s(1080, h);
        ASSERT_TRUE(s.ok()) << s.f.t.err;
        const int a = s.form(T::ARCHO1, 0, creature_table::NO_PARENT, false);
        s.tick(120);
        ASSERT_EQ(s.npc(a).type, T::ARCHO2);

        // the archer's own middle is not the target
        s.at(s.pos(a));
        s.tick();
        ASSERT_EQ(s.npc(a).type, T::ARCHO2);

        // just outside the fan's circle, then just inside it from below: a fan looked for in
        // world space would sit 48 higher on the tall screen and be missed
        const float reach = s.f.gen().ch_param[0].radius + 32;
        Vector3 b = target_in_root(s, a);
        s.at({b.x, b.y - reach - 15, 0});
        s.tick();
        ASSERT_EQ(s.npc(a).type, T::ARCHO2);

        s.pd().fire_stock = 20;
        const int pay = s.f.gen().firecombo_score[20];
        const int total = s.pd().score[SCORE_TOTAL];
        b = target_in_root(s, a);
        s.at({b.x, b.y - reach + 20, 0});
        s.tick();
        ASSERT_EQ(s.npc(a).type, T::ARCHO3);
        EXPECT_EQ(s.obj(a)->skeleton->current_animation(), "after_hit");
        EXPECT_FALSE(s.obj(a)->skeleton->loop());
        EXPECT_EQ(s.pd().score[COUNT_ARCHO], 1);
        EXPECT_EQ(s.pd().score[SCORE_TOTAL], total + pay);
        EXPECT_EQ(s.pd().fire_stock, 0);
        EXPECT_EQ(s.sounds("ARCHO"), 1);
        EXPECT_EQ(s.sounds("KAMINARI"), 1);
        EXPECT_EQ(s.effects(efftype::FAN_DARK), 1);
        EXPECT_EQ(s.effects(efftype::ROCK_HIT), 1);

        // the surfer stays on the fallen target: no second hit
        obj_ref o = s.npc(a).obj;
        std::vector<int> flame_ticks;
        for (int t = 1; t <= 479; ++t) {
            const int before = s.effects(efftype::FIRE_UMIBOUZU_DEATH);
            s.tick();
            if (s.effects(efftype::FIRE_UMIBOUZU_DEATH) > before) flame_ticks.push_back(t);
            s.at(target_in_root(s, a));
            ASSERT_EQ(s.npc(a).type, T::ARCHO3) << t;
        }
        EXPECT_EQ(s.pd().score[COUNT_ARCHO], 1);
        EXPECT_EQ(s.sounds("ARCHO"), 1);
        ASSERT_EQ(flame_ticks.size(), 32u);  // 33, 37, ..., 157
        EXPECT_EQ(flame_ticks.front(), 33);
        EXPECT_EQ(flame_ticks.back(), 157);

        s.tick();
        EXPECT_FALSE(o);
        EXPECT_EQ(s.count(T::ARCHO3), 0);
        ASSERT_EQ(s.count(T::ARCHO1), 1);
        const int next = s.slots_of(T::ARCHO1)[0];
        EXPECT_FLOAT_EQ(s.npc(next).dy, -400);
        EXPECT_EQ(s.obj(next)->skeleton->current_animation(), "mato_nashi");
    }
}

TEST(creatures_night, an_empty_stock_hit_still_counts_the_archer) {
    night_sea s;
    ASSERT_TRUE(s.ok()) << s.f.t.err;
    const int a = s.form(T::ARCHO1, 0, creature_table::NO_PARENT, false);
    s.tick(95);
    s.at(target_in_root(s, a));
    s.tick();
    EXPECT_EQ(s.npc(a).type, T::ARCHO3);
    EXPECT_EQ(s.pd().score[COUNT_ARCHO], 1);
    EXPECT_EQ(s.pd().score[SCORE_TOTAL], 0);
    EXPECT_EQ(s.effects(efftype::POINT_COMBO), 0);
}

}  // namespace
}  // namespace kw
