// The sea monster: it stands behind its wave and blocks the surfer, and once the wave has come
// forward past 0.3 it throws five fires that circle in front of it. Each fire caught is a hit;
// five hits and it dies in dark flames for 50 points.
#include <algorithm>
#include <cmath>

#include "core/general.h"
#include "core/prefs.h"
#include "creatures/creature_table.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "platform/tween.h"
#include "sound/captions.h"
#include "sound/sound.h"

namespace kw {

namespace {

// The monster stands this high above its wave's base line and follows three tenths of the
// wave's rise at its anchor.
constexpr float STAND_HEIGHT = 224;
constexpr float RISE_SHARE = 0.3f;
constexpr int FIRE_INTERVAL = 40;       // ticks between two thrown fires
constexpr int DEATH_TICKS = 60;         // fading and dark flames before it is gone
constexpr int DEATH_POINTS = 50;
constexpr float FIRE_HIT_RADIUS = 24;
constexpr float FIRE_ORBIT = 30;        // half-width of the fire's figure of eight
constexpr int FIRE_FADE_TICKS = 9;
constexpr int FIRE_HIT_ON_TICK = 30;
constexpr Color FIRE_TINT{0.2f, 0.6f, 0.8f, 1};

// The hit flash: blue, back to white over 0.5 s (30 ticks), stepped in the monster's own turn.
constexpr Color HIT_FLASH{0, 0.2f, 1, 1};
// With reduced motion the hit only tints it, half as deep, and the tint fades in the same steps.
constexpr Color HIT_TINT_GENTLE{0.5f, 0.6f, 1, 1};
constexpr int FLASH_TICKS = 30;
// The hit squash: the height drops to 0.64 and springs back to full in 0.2 s.
constexpr float SQUASH_Y = 0.64f;
constexpr float SQUASH_SECONDS = 0.2f;

// One tick of a channel's way back to 1 from its flash value.
float step_towards_one(float v, float from) {
    const float step = (1.f - from) / FLASH_TICKS;
    if (step <= 0) return 1;
    // the last step lands on 1 exactly, whatever the rounding of the ones before
    return v + step * 1.5f >= 1 ? 1 : v + step;
}

// The monster stands 2 units behind his wave (a larger z is farther): his wave's body covers his
// hem, so no sea needs painting at his base.
constexpr float MONSTER_DZ = 2;
constexpr int DEATH_FLAME_EVERY = 4;     // ticks between dark flames
constexpr float FIRE_DZ = -2;            // its fires circle 2 units in front of the wave
constexpr float FIRE_FADE_STEP = 10;     // a fire's opacity is its tick over this while it fades in
constexpr float FIRE_SMOKE[] = {90.f, 330.f, 210.f};  // degrees of each puff of a caught fire

Vector3 monster_position(const creature_table& ct, int i) {
    const Vector2 s = ct.npc_anchor(i);
    const float base = ct.npc_base_y(i);
    return Vector3{s.x, (s.y - base) * RISE_SHARE + base + STAND_HEIGHT, ct.npc_wave_z(i) + MONSTER_DZ};
}

// The flash of a hit fades; past 0.3 of its wave's life it throws its fires, one every 40 ticks,
// and dies once five have been caught.
void turn_monster(creature_table& ct, int i) {
    npc_info& n = ct.npc[static_cast<size_t>(i)];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    g->local_position = monster_position(ct, i);
    Color& c = g->renderer.color;
    if (c.r < 1 || c.g < 1 || c.b < 1)
        c = {step_towards_one(c.r, HIT_FLASH.r), step_towards_one(c.g, HIT_FLASH.g),
             step_towards_one(c.b, HIT_FLASH.b), c.a};
    if (ct.npc_wave_wpos(i) <= general::ENABLE_UMIBOUZU_FIRE) return;
    if (n.prm1 >= creature_table::UMIBOUZU_FIRE_MAX) {
        ct.npc_change(i, npctype::UMIBOUZU_DEATH);
        playdata& pd = ct.general1->pdata;
        pd.score[COUNT_UMIBOUZUFIRE] += 1;
        pd.score[SCORE_TOTAL] += DEATH_POINTS;
        // the figure rises from where the monster stood, in the play field's space
        ct.anim_cont1->effect_set({.type = efftype::POINT_PLAY, .pos1 = g->local_position, .prm1 = DEATH_POINTS,
            .parent = ct.root});
        ct.sound1->PlaySound(se_name::BOMB, 0.7f);
        ct.sound1->caption(caption_cue::MONSTER_DOWN);
    } else if (n.cnt % FIRE_INTERVAL == 0 && n.prm2 <= creature_table::UMIBOUZU_FIRE_MAX - 1) {
        ct.npc_form(npctype::UMIBOUZU_FIRE, n.wave_array_num, n.wnum, n.point, i);
        n.prm2 += 1;
    }
}

void turn_monster_dying(creature_table& ct, int i) {
    const npc_info& n = ct.npc[static_cast<size_t>(i)];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    g->local_position = monster_position(ct, i);
    g->renderer.color = {1, 1, 1, static_cast<float>(DEATH_TICKS - n.cnt) / DEATH_TICKS};
    if (n.cnt % DEATH_FLAME_EVERY == 1) {
        const float r1 = ct.rt.rng.range_real(-136, 136);
        const float r2 = ct.rt.rng.range_real(-60, 160);
        const Vector3 p = g->local_position;
        ct.anim_cont1->effect_set({.type = efftype::FIRE_UMIBOUZU_DEATH, .pos1 = {p.x + r1, p.y + r2, p.z + 0.1f},
            .parent = ct.root});
    }
    if (n.cnt == DEATH_TICKS) ct.npc_obj_delete(i);
}

// A fire circles its spot in front of the monster; caught, it is a hit on the monster.
void turn_monster_fire(creature_table& ct, int i) {
    npc_info& n = ct.npc[static_cast<size_t>(i)];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    if (n.cnt <= FIRE_FADE_TICKS && g->skeleton) {
        Color c = FIRE_TINT;
        c.a = static_cast<float>(n.cnt) / FIRE_FADE_STEP;
        g->skeleton->tint = c;
    }
    if (n.cnt == FIRE_HIT_ON_TICK) n.hiton = true;
    const Vector2 s = ct.npc_anchor(i);
    const float t = static_cast<float>(n.cnt) * RADIAN;
    g->local_position = {s.x + n.dx + FIRE_ORBIT * std::cos(t), s.y + n.dy + FIRE_ORBIT * std::sin(2 * t),
                         ct.npc_wave_z(i) + FIRE_DZ};
    g->active = true;
    if (ct.npc_circle_collision(i, 0, 0, FIRE_HIT_RADIUS)) {
        const Vector3 p = g->local_position;
        ct.umibouzu_damage(n.parent_npc);
        ct.anim_cont1->effect_set({.type = efftype::FIRE_GET, .pos1 = p, .scale1 = 0.8f, .parent = ct.root});
        for (float r : FIRE_SMOKE) ct.anim_cont1->effect_set({.type = efftype::SMOKE, .pos1 = p, .flip = 0,
            .rotate1 = r, .parent = ct.root});
        ct.general1->pdata.score[SCORE_TOTAL] += 1;
        ct.sound1->PlaySound(se_name::HEIKE1);
        ct.npc_obj_delete(i);
    }
}

}  // namespace

void creature_table::npc_turn_umibouzu(int i) {
    switch (npc[static_cast<size_t>(i)].type) {
        case npctype::UMIBOUZU: turn_monster(*this, i); break;
        case npctype::UMIBOUZU_DEATH: turn_monster_dying(*this, i); break;
        case npctype::UMIBOUZU_FIRE: turn_monster_fire(*this, i); break;
        default: break;
    }
}

void creature_table::umibouzu_damage(int n) {
    if (n < 0 || n >= NPCMAX) return;
    npc_info& m = npc[static_cast<size_t>(n)];
    // A dying monster (or whatever took its slot since) takes no more hits.
    if (m.type != npctype::UMIBOUZU) return;
    m.prm1 += 1;
    game_object* g = m.obj.get();
    if (!g) return;
    // A second hit while the first still springs back starts the squash afresh.
    rt.tweens.kill_all(m.obj);
    g->local_scale = {m.flip * UMIBOUZU_DISP_SCALE, SQUASH_Y, 1};
    tween_def d;
    d.target = m.obj;
    d.property = tween_property::local_scale;
    d.to = {m.flip * UMIBOUZU_DISP_SCALE, UMIBOUZU_DISP_SCALE, 1};
    d.duration = SQUASH_SECONDS;
    rt.tweens.start(d);
    const prefs_store* prefs = anim_cont1 ? anim_cont1->prefs1 : nullptr;
    g->renderer.color = prefs && prefs->get().reduced_motion ? HIT_TINT_GENTLE : HIT_FLASH;
    if (sound1) sound1->caption(caption_cue::MONSTER_HIT);
}

// ---- building ----

void creature_table::form_umibouzu(int n, int32_t point) {
    npc_info& c = npc[n];
    switch (c.type) {
        case npctype::UMIBOUZU:
            c.point = point;
            c.flip = point <= 14 ? 1.f : -1.f;
            if (game_object* g = keep(n, sprite_object(general1->sprite_menu(2, "bouzu")))) {
                g->local_position = HIDDEN_BELOW;
                g->local_scale = {UMIBOUZU_DISP_SCALE * c.flip, UMIBOUZU_DISP_SCALE, 1};
            }
            break;
        case npctype::UMIBOUZU_FIRE: {
            c.point = point;
            const int32_t parent = c.parent_npc;
            const int32_t parent_prm2 = (parent >= 0 && parent < NPCMAX) ? npc[parent].prm2 : 0;
            int k = (parent_prm2 + parent) % 12;
            if (k < 0) k += 12;
            c.dx = 1.1f * umibouzu_fire_pos[k].x;
            c.dy = 1.5f * umibouzu_fire_pos[k].y;
            if (game_object* g = keep(n, template_object("pf_fire"))) {
                play_animation(*g, "normal", true, 2);
                g->local_position = {0, -2000, 0};
                g->local_scale = {FIRE_TEMPLATE_SCALE, FIRE_TEMPLATE_SCALE, 1};
            }
            break;
        }
        default: break;
    }
}

}  // namespace kw
