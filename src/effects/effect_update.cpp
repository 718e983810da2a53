// Effect animation: one pass per tick over slots 0 .. end_num. Each kind moves by its speed,
// applies its drag and gravity, grows, shrinks, spins and fades, and frees its slot on its end
// tick. All constants are per tick (1/60 s); positions are local to the effect's parent, in
// world units; angles in degrees. Nothing here allocates.
#include <cmath>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"

namespace kw {

namespace {

// The tick on which each kind is freed (its cnt on its last update); 0 = lives until deleted.
constexpr int END_TICK[EFFTYPE_COUNT] = {
    0,    // NONE
    90,   // SPLASH1
    30,   // SPLASH_BOARD
    40,   // SPLASH_JUMP1
    40,   // SPLASH_JUMP2
    40,   // SPLASH_EXP
    60,   // SPLASH_CHAKUSUI
    90,   // SPLASH_WHALE1
    30,   // SPLASH_WHALE2
    40,   // SPLASH_WHALE3
    120,  // SPLASH_ROCK1
    60,   // SPLASH_ROCK2
    30,   // SPLASH_FISH
    30,   // SHINE_S1
    35,   // SHINE_S2
    30,   // SHINE_S3
    60,   // SHINE_COIN
    50,   // WING
    60,   // FISH1_GET
    60,   // COIN_GET
    48,   // FIRE_GET
    60,   // FIRE_MINI
    60,   // FIRE_UMIBOUZU_DEATH
    120,  // POINT_PLAY
    120,  // POINT_COMBO
    0,    // POINT_RESULT
    40,   // COMBO_NUMBER
    240,  // CHIDORI
    240,  // TSURU
    180,  // ARROW
    60,   // KAMINARI
    60,   // BOAT_HAT0
    80,   // BOAT_HAT1
    120,  // BOAT_HAT2
    60,   // ROCK_HIT
    120,  // FAN_DARK
    60,   // OIWA_BREAK
    60,   // OIWA_DEBRIS
    0,    // TUTORIAL_LOWER_LIMIT
    0,    // CLOUD1
    0,    // CLOUD2
    60,   // SMOKE
    0,    // MENU_CLOUD
    0,    // COMPLETE
    60,   // DEBUG_DOT
};

int end_tick(efftype t) {
    int i = static_cast<int>(t);
    return (i > 0 && i < EFFTYPE_COUNT) ? END_TICK[i] : 0;
}

inline float cos_deg(float a) { return std::cos(a * anim_cont::RADIAN); }
inline float sin_deg(float a) { return std::sin(a * anim_cont::RADIAN); }

}  // namespace

void anim_cont::anim_update() {
    if (!general1) return;
    constexpr float TICK_SECONDS = 1.0f / static_cast<float>(general::FRAMERATE);
    // end_num is read again for every slot
    for (int i = 0; i <= end_num; ++i) {
        effect& e = effdata[i];
        e.cnt += 1;
        e.time += TICK_SECONDS;
        if (e.type == efftype::NONE) continue;

        game_object* g = e.obj.get();
        if (!g && e.type == efftype::SHINE_COIN) {
            // went with the coin it sparkled on; nothing is left to destroy
            e.type = efftype::NONE;
            e.render = nullptr;
            continue;
        }
        // An object that vanished with its parent is not touched; the slot still ends on time.
        if (g) update_slot(i, e, *g);

        int end = end_tick(e.type);
        if (end != 0 && e.cnt == end) {
            efftype was = e.type;
            delete_effect_num(i);
            if (was == efftype::POINT_COMBO) general1->pdata.disp_combo_point = false;
        }
    }
    if (end_num >= 1 && effdata[end_num].type == efftype::NONE) --end_num;
}

void anim_cont::update_slot(int i, effect& e, game_object& g) {
    const int cnt = e.cnt;
    const float fc = static_cast<float>(cnt);
    const Color splash = general1->pdata.splash_color;
    Vector2& sp = e.speed;

    auto move = [&] {
        g.local_position.x += sp.x;
        g.local_position.y += sp.y;
    };
    auto show_scale = [&] { g.local_scale = {e.scale, e.scale, 1}; };
    auto scale_by = [&](float k) {
        e.scale *= k;
        show_scale();
    };
    auto rotation = [&](float deg) { g.local_rotation = {0, 0, deg}; };
    auto color = [&](Color c) {
        if (e.render) e.render->color = c;
    };
    // white, alpha falling from (t - c) / w at tick c to 0 at tick t
    auto fade = [&](int t, int w, int c) {
        if (cnt >= c) color({1, 1, 1, static_cast<float>(t - cnt) / static_cast<float>(w)});
    };
    // the same fall of alpha, keeping the stage's splash tint
    auto splash_fade = [&](int t, int w, int c) {
        if (cnt >= c) color(splash * Color{1, 1, 1, static_cast<float>(t - cnt) / static_cast<float>(w)});
    };
    // birds: brake while gliding in, then speed up and climb away from tick 60
    auto bird_speed = [&] {
        if (cnt <= 59) sp = {sp.x * 0.94f, sp.y * 0.94f};
        else sp = {sp.x * 1.03f, sp.y * 1.05f};
    };

    switch (e.type) {
        case efftype::SPLASH1:
            sp = {sp.x * 0.99f, sp.y * 0.98f};
            g.local_position.x += sp.x;
            g.local_position.y += sp.y - 1;
            splash_fade(90, 30, 61);
            break;
        case efftype::SPLASH_BOARD: {
            sp = {sp.x * 0.99f, sp.y * 0.99f - 0.25f};
            move();
            // grows to full size in 8 ticks, then shrinks towards tick 40
            float m = cnt <= 7 ? fc * 0.125f : (40 - fc) * 0.03125f;
            m *= e.scale;
            g.local_scale = {m * e.flip, m, 1};
            break;
        }
        case efftype::SPLASH_JUMP1:
        case efftype::SPLASH_JUMP2:
            move();
            g.local_scale = g.local_scale * 0.995f;
            splash_fade(40, 10, 31);
            break;
        case efftype::SPLASH_EXP:
            if (cnt <= 19) scale_by(1.005f);
            g.local_position.y -= 0.5f;
            break;
        case efftype::SPLASH_WHALE1:
            // opens in 10 ticks, holds at full size, closes over the last 10
            if (cnt <= 10) e.scale = fc * 0.1f;
            else if (cnt >= 81) e.scale = (90 - fc) * 0.1f;
            show_scale();
            break;
        case efftype::SPLASH_WHALE2:
            sp.y -= 0.4f;
            move();
            scale_by(1.04f);
            fade(30, 10, 21);
            break;
        case efftype::SPLASH_WHALE3:
            sp = {sp.x * 0.9f + 0.1f, sp.y * 0.9f - 0.02f};
            move();
            scale_by(1.005f);
            if (cnt <= 9) color({1, 1, 1, fc / 10});
            fade(40, 30, 11);
            break;
        case efftype::SPLASH_ROCK2:
            sp = {sp.x * 0.9f, sp.y * 0.9f - 0.05f};
            move();
            scale_by(1.01f);
            fade(60, 50, 11);
            break;
        case efftype::SHINE_S1:
            sp = {sp.x * 0.96f, sp.y * 0.96f - 0.05f};
            move();
            if (cnt >= 11) scale_by(0.9f);
            break;
        case efftype::SHINE_S2:
            sp.y -= 0.1f;
            move();
            if (cnt <= 15) scale_by(1.02f);
            fade(35, 10, 26);
            break;
        case efftype::SHINE_S3:
            if (cnt >= 21) scale_by(0.9f);
            rotation(3 * fc);
            break;
        case efftype::SHINE_COIN:
            scale_by(1.005f);
            rotation(2 * fc);
            fade(60, 30, 31);
            break;
        case efftype::WING:
            sp = {sp.x * 0.98f, sp.y * 0.98f};
            move();
            if (cnt >= 21) scale_by(0.96f);
            rotation(e.angle + 2 * fc);
            fade(50, 20, 31);
            break;
        case efftype::FISH1_GET:
            rotation(12 * fc);
            if (cnt >= 17) move();
            break;
        case efftype::COIN_GET:
            rotation(16 * fc);
            if (cnt >= 17) move();
            break;
        case efftype::FIRE_GET:
            if (cnt >= 9) move();
            break;
        case efftype::FIRE_MINI: {
            // a widening orbit around the spawn point, 4 degrees per tick
            float a = 4 * fc + static_cast<float>(e.prm1);
            g.local_position.x = e.pos.x + (fc + 10) * cos_deg(a);
            g.local_position.y = e.pos.y + (fc + 10) * sin_deg(a);
            fade(60, 30, 31);
            break;
        }
        case efftype::FIRE_UMIBOUZU_DEATH:
            g.local_position.y += 1.5f;
            if (g.skeleton) {
                if (cnt <= 9) g.skeleton->tint = {0.1f, 0.1f, 0.1f, fc / 10};
                if (cnt >= 31) g.skeleton->tint = {0.1f, 0.1f, 0.1f, (60 - fc) / 30};
            }
            break;
        case efftype::POINT_PLAY:
            move();
            if (sp.y > 0.2f) sp.y -= 0.1f;
            break;
        case efftype::POINT_COMBO:
            move();
            break;
        case efftype::COMBO_NUMBER:
            g.local_position.x += sp.x;
            g.local_position.y += sp.y;
            g.local_position.z += 0.02f;
            if (e.scale < 0.5f) {
                e.scale += 0.03f;
                show_scale();
            }
            break;
        case efftype::CHIDORI:
            bird_speed();
            move();
            // eight frames of 3 ticks each: a 24-tick wing beat
            if (e.render) e.render->image = chidori_frames_[(cnt / 3) % 8];
            break;
        case efftype::TSURU:
            bird_speed();
            move();
            break;
        case efftype::ARROW: {
            sp = {sp.x * 0.99f, sp.y - 0.2f};
            move();
            rotation(0.6f * fc - 20);
            float k = (440 - fc) / 400;
            g.local_scale = {k, k, 0};
            break;
        }
        case efftype::BOAT_HAT0:
            sp.y -= 0.1f;
            move();
            rotation(-12 * fc);
            fade(60, 30, 31);
            break;
        case efftype::BOAT_HAT1:
            sp.y -= 0.1f;
            move();
            rotation(-4 * fc);
            fade(80, 20, 61);
            break;
        case efftype::BOAT_HAT2:
            sp.y -= 0.15f;
            move();
            rotation(-12 * fc);
            fade(120, 30, 91);
            break;
        case efftype::ROCK_HIT: {
            float k = 1.3f + fc / 200;
            g.local_scale = {k, k, 1};
            if (cnt <= 29) color({1, 1, 1, 1});
            else color({1, 1, 1, (60 - fc) / 30});
            break;
        }
        case efftype::FAN_DARK:
            sp.y -= 0.1f;
            move();
            rotation(-8 * fc);
            if (cnt <= 89) color({1, 1, 1, 1});
            else color({1, 1, 1, (120 - fc) / 30});
            break;
        case efftype::OIWA_BREAK:
            sp.y -= 0.1f;
            move();
            rotation(fc * e.angle);
            splash_fade(60, 30, 31);
            break;
        case efftype::OIWA_DEBRIS: {
            sp.y -= 0.08f;
            move();
            // each piece tumbles about the vertical axis with its own phase while it spins
            float fi = static_cast<float>(i);
            g.local_rotation = {0, 60 * fi + fc, 50 * fi + 4 * fc};
            splash_fade(60, 20, 41);
            break;
        }
        case efftype::TUTORIAL_LOWER_LIMIT:
            // a red bar pulsing once a second
            color({1, 0, 0, 0.6f * static_cast<float>(60 - cnt % 60) / 60});
            break;
        case efftype::CLOUD1: {
            // clouds higher on the screen sway wider; one sway takes 1800 ticks
            float a = 0.3f * (g.local_position.y - 96);
            g.local_position.x = a * sin_deg(0.2f * (10 * a + fc));
            break;
        }
        case efftype::SMOKE:
            sp = {sp.x * 0.96f, sp.y * 0.96f};
            move();
            e.prm1 += 2;
            rotation(static_cast<float>(e.prm1));
            g.local_scale = {g.local_scale.x * 1.002f, g.local_scale.y * 1.002f, 1};
            if (cnt >= 31) color(splash * Color{0.2f, 0.25f, 0.3f, (60 - fc) / 30});
            break;
        case efftype::SPLASH_CHAKUSUI:
        case efftype::KAMINARI:
        case efftype::DEBUG_DOT:
        case efftype::SPLASH_ROCK1:
        case efftype::SPLASH_FISH:
        case efftype::CLOUD2:
        case efftype::MENU_CLOUD:
        case efftype::POINT_RESULT:
        case efftype::COMPLETE:
        case efftype::NONE:
            // template animations, static markers and numbers: nothing to do per tick
            break;
    }
}

}  // namespace kw
