// Spawning effects: the pool's free-slot search and limits, and each kind's display object,
// placement, tint and starting speed. Random draws happen in the order listed per kind, so a
// seeded run repeats exactly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"

namespace kw {

namespace {

// While the pool's high-water mark is above this slot, crest splashes are dropped, so the
// steady stream of SPLASH1 can never take the whole pool from the other kinds.
constexpr int SPLASH1_END_NUM_LIMIT = 160;

inline float cos_deg(float a) { return std::cos(a * anim_cont::RADIAN); }
inline float sin_deg(float a) { return std::sin(a * anim_cont::RADIAN); }

inline void set_rotation(game_object& g, float deg) { g.local_rotation = {0, 0, deg}; }

inline void play(game_object& g, const char* anim, bool loop, float time_scale) {
    if (!g.skeleton) return;
    g.skeleton->set_animation(0, anim, loop);
    g.skeleton->time_scale = time_scale;
}

inline void tint(game_object& g, Color c) {
    if (g.skeleton) g.skeleton->tint = c;
}

}  // namespace

const sprite* anim_cont::sheet_sprite(const char* name) const { return general1->sprite_menu(1, name); }

bool anim_cont::prm1_in_range(efftype type, int32_t prm1) const {
    auto within = [prm1](int size) { return prm1 >= 0 && prm1 < size; };
    switch (type) {
        case efftype::SPLASH_JUMP1: return within(5);
        case efftype::SPLASH_JUMP2: return within(4);
        case efftype::OIWA_BREAK: return within(3);
        case efftype::CLOUD1: return within(8);
        default: return true;
    }
}

void anim_cont::effdata_set_sprite(int n, Vector3 pos1, obj_ref parent) {
    effect& e = effdata[n];
    e.obj = rt.templates.instantiate(rt.objects, pf_sprite, parent, &rt.log);
    e.transf = e.obj;
    game_object* g = e.obj.get();
    if (!g) {
        e.render = nullptr;
        return;
    }
    e.render = &g->renderer;
    e.render->sorting_order = 0;
    g->local_position = pos1;
    g->local_scale = {1, 1, 1};
    e.parent_gameobject_id = parent.alive() ? parent.id : 0;
}

game_object* anim_cont::template_set(int n, const char* name, Vector3 pos1, obj_ref parent) {
    effect& e = effdata[n];
    e.render = nullptr;
    slot_template_[n] = spare_object{};
    // an object of the same template left by an ended effect is taken first
    for (int k = spare_count_ - 1; k >= 0; --k) {
        spare_object& s = spares_[k];
        if (std::strcmp(s.name, name) != 0) continue;
        const spare_object taken = s;
        s = spares_[--spare_count_];
        spares_[spare_count_] = spare_object{};
        game_object* g = taken.obj.get();
        if (!g) continue;  // went with the scene it was last used in
        rt.objects.set_parent(taken.obj, parent);
        g->active = true;
        g->local_position = pos1;
        g->local_scale = taken.scale;
        g->local_rotation = taken.rotation;
        g->skeleton->restart();
        e.obj = taken.obj;
        e.transf = e.obj;
        slot_template_[n] = taken;
        return g;
    }
    e.obj = rt.templates.instantiate(rt.objects, name, parent, &rt.log);
    e.transf = e.obj;
    game_object* g = e.obj.get();
    if (!g) return nullptr;
    ++template_objects_built;
    if (g->skeleton) slot_template_[n] = spare_object{name, e.obj, g->local_scale, g->local_rotation};
    g->local_position = pos1;
    return g;
}

void anim_cont::effect_set(const effect_def& d) {
    if (!general1) return;
    const efftype type = d.type;
    const float half_width = 0.5f * general1->SC_WIDTH;
    if (d.pos1.x < -half_width || d.pos1.x > half_width) return;
    if (type == efftype::SPLASH1 && end_num > SPLASH1_END_NUM_LIMIT) return;
    // an index past the kind's picture table would read outside it; such a request is dropped
    if (!prm1_in_range(type, d.prm1)) return;

    int n = -1;
    for (int i = 0; i < EFFECT_MAX; ++i)
        if (effdata[i].type == efftype::NONE) {
            n = i;
            break;
        }
    if (n < 0) {
        rt.log.write(std::string("effect登録できず: ") + name_of(type));
        return;
    }
    if (end_num < n) end_num = n;

    effect& e = effdata[n];
    e.cnt = 0;
    e.time = 0;
    e.type = type;
    e.prm1 = d.prm1;
    e.flip = d.flip;
    e.scale = d.scale1;
    e.speed = {0, 0};
    e.parent_gameobject_id = 0;
    // the previous occupant's object is gone; forget its handles before the kind sets its own
    e.obj = {};
    e.transf = {};
    e.render = nullptr;
    spawn_kind(n, d.pos1, d.rotate1, d.parent.value_or(root));
}

void anim_cont::spawn_kind(int n, Vector3 pos1, float r, obj_ref parent) {
    effect& e = effdata[n];
    const float s = e.scale;
    const float f = e.flip;
    playdata& pd = general1->pdata;

    // The display object could not be built (a missing template): the slot is released at once.
    auto give_up = [&e] {
        e.type = efftype::NONE;
        e.parent_gameobject_id = 0;
    };
    // The shared sprite set-up at p; nullptr (and the slot released) when it failed.
    auto sprite_at = [&](Vector3 p) -> game_object* {
        effdata_set_sprite(n, p, parent);
        game_object* g = e.obj.get();
        if (!g) give_up();
        return g;
    };
    auto template_at = [&](const char* name, Vector3 p) -> game_object* {
        game_object* g = template_set(n, name, p, parent);
        if (!g) give_up();
        return g;
    };

    switch (e.type) {
        case efftype::SPLASH1: {
            float d = rt.rng.range_real(0, 40);
            float rot = rt.rng.range_real(10, 40);
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite(image_spl_dot[n % 3]);
            g->local_scale = {f * s, s, 1};
            e.render->color = pd.splash_color;
            set_rotation(*g, rot);
            // r is the splash strength here, not an angle
            e.speed = {f * 5 * r * r * cos_deg(d), 5 * r * r * sin_deg(d)};
            break;
        }
        case efftype::SPLASH_BOARD: {
            int pic = rt.rng.range_int(0, 5);
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = rt.sprites.resource(image_spl_board[pic]);
            g->local_scale = {0.01f, 0.01f, 1};
            e.render->color = pd.splash_color;
            set_rotation(*g, r);
            e.speed = {-0.8f * f * cos_deg(r), -0.8f * f * sin_deg(r)};
            break;
        }
        case efftype::SPLASH_JUMP1:
        case efftype::SPLASH_JUMP2: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            bool first = e.type == efftype::SPLASH_JUMP1;
            e.render->image = rt.sprites.resource(first ? image_spl_jump1[e.prm1] : image_spl_jump2[e.prm1]);
            g->local_scale = {f, 1, 1};
            e.render->color = pd.splash_color;
            set_rotation(*g, r);
            if (first) e.speed = {cos_deg(r - 90), sin_deg(r - 90)};
            else e.speed = {-f * cos_deg(r), -f * sin_deg(r)};
            break;
        }
        case efftype::SPLASH_EXP: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("splash_exp");
            g->local_scale = {s, s, 1};
            set_rotation(*g, rt.rng.range_real(0, 180));
            break;
        }
        case efftype::SPLASH_CHAKUSUI: {
            game_object* g = template_at("pf_chakusui", pos1);
            if (!g) return;
            play(*g, "animation", false, 1.8f);
            g->local_scale = {s, s, 1};
            tint(*g, pd.splash_color);
            set_rotation(*g, r);
            break;
        }
        case efftype::SPLASH_WHALE1: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = rt.sprites.resource("image/whale_sp6");
            g->local_scale = {0, 0, 1};
            break;
        }
        case efftype::SPLASH_WHALE2: {
            int pic = rt.rng.range_int(0, 4);
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite(image_whale_sp[pic]);
            g->local_scale = {0, 0, 1};
            g->local_position = {0, 128, 0};
            e.speed = {0, 12};
            break;
        }
        case efftype::SPLASH_WHALE3: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("whale_sp5");
            g->local_scale = {0, 0, 1};
            g->local_position = {rt.rng.range_real(-40, 40), 240, 0};
            Vector3 dir = g->local_position.normalized();
            e.speed = {8 * dir.x, 8 * dir.y};
            break;
        }
        case efftype::SPLASH_ROCK1: {
            game_object* g = template_at("pf_rock_sp", pos1);
            if (!g) return;
            play(*g, "anim1", false, 1);
            g->local_scale = {100, 100, 1};
            break;
        }
        case efftype::SPLASH_ROCK2: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("whale_sp5");
            g->local_scale = {0, 0, 1};
            e.speed = {8 * f, 8};
            e.scale = 0.5f;
            break;
        }
        case efftype::SPLASH_FISH: {
            game_object* g = template_at("pf_fish_sp", pos1);
            if (!g) return;
            play(*g, "anim1", false, 2);
            break;
        }
        case efftype::SHINE_S1: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("eff_shine1");
            e.speed = {1.8f * cos_deg(r), 1.8f * sin_deg(r)};
            // starts 20 ticks' travel out from the centre of the burst
            g->local_position.x += 20 * e.speed.x;
            g->local_position.y += 20 * e.speed.y;
            e.scale = rt.rng.range_real(0.2f, 0.8f);
            g->local_scale = {e.scale, e.scale, 1};
            break;
        }
        case efftype::SHINE_S2: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("eff_shine2");
            set_rotation(*g, rt.rng.range_real(0, 360));
            e.speed = {0, 1.2f};
            break;
        }
        case efftype::SHINE_S3: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("eff_shine3");
            e.scale = 0.8f;
            g->local_scale = {0.8f, 0.8f, 1};
            break;
        }
        case efftype::SHINE_COIN: {
            if (!sprite_at(pos1)) return;
            e.render->image = sheet_sprite("eff_shine4");
            break;
        }
        case efftype::WING: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("eff_smoke");
            e.scale = s;
            g->local_scale = {s, s, 1};
            e.speed = {2 * cos_deg(r), 2 * sin_deg(r)};
            e.angle = rt.rng.range_real(0, 360);
            break;
        }
        case efftype::FISH1_GET:
        case efftype::COIN_GET: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            if (e.type == efftype::FISH1_GET) {
                e.render->image = sheet_sprite("fish1");
            } else {
                e.render->image = sheet_sprite("coin1");
                g->local_scale = {s, s, 1};
            }
            // reaches the score counter 45 ticks after it starts moving
            Vector3 to = general1->score_disp_pos;
            e.speed = {(to.x - pos1.x) / 45, (to.y - pos1.y) / 45};
            break;
        }
        case efftype::FIRE_GET: {
            game_object* g = template_at("pf_fire", pos1);
            if (!g) return;
            play(*g, "normal", false, 2);
            g->local_scale = {100 * s, 100 * s, 1};
            tint(*g, {0.2f, 0.6f, 0.8f, 1});
            Vector3 to = general1->combo_disp_pos;
            e.speed = {(to.x - pos1.x) / 40, (to.y - pos1.y) / 40};
            break;
        }
        case efftype::FIRE_MINI: {
            if (!sprite_at(pos1)) return;
            e.render->image = sheet_sprite("fire_mini");
            e.pos = pos1;
            break;
        }
        case efftype::FIRE_UMIBOUZU_DEATH: {
            game_object* g = template_at("pf_fire", pos1);
            if (!g) return;
            play(*g, "normal", false, 1);
            g->local_scale = {100 * s, 100 * s, 1};
            tint(*g, {0.1f, 0.1f, 0.1f, 1});
            break;
        }
        case efftype::POINT_PLAY: {
            // keep the figure readable inside the play field and above the bottom edge
            Vector3 p = pos1;
            const float limit = general1->PLAYER_LIMITX - 48;
            p.x = std::clamp(p.x, -limit, limit);
            p.y = std::max(p.y, -560.f);
            game_object* g = template_at("pf_number", p);
            if (!g) return;
            g->local_scale = {0.4f, 0.4f, 1};
            e.speed = {0, 3.5f};
            general1->set_pf_number(e.prm1, true, e.obj, WHITE, true);
            break;
        }
        case efftype::POINT_COMBO: {
            game_object* g = template_at("pf_number", pos1);
            if (!g) return;
            g->local_scale = {0.5f, 0.5f, 1};
            e.speed = {0, 0.25f};
            general1->set_pf_number(e.prm1, true, e.obj, {0.9f, 0.23f, 0.23f, 1}, true);
            pd.disp_combo_point = true;
            break;
        }
        case efftype::POINT_RESULT: {
            game_object* g = template_at("pf_number", pos1);
            if (!g) return;
            g->local_scale = {s, s, 1};
            general1->set_pf_number(e.prm1, false, e.obj, BLACK, true);
            break;
        }
        case efftype::COMBO_NUMBER: {
            // larger combos sit in front of smaller ones
            game_object* g =
                template_at("pf_combo_num", {pos1.x, pos1.y, -0.01f * static_cast<float>(e.prm1) - 100});
            if (!g) return;
            e.scale = 0.1f;
            g->local_scale = {0.1f, 0.1f, 1};
            e.speed = {0, 0};
            general1->set_pf_number(e.prm1, false, e.obj, BLACK, true);
            break;
        }
        case efftype::CHIDORI: {
            // enters from the right, above the surf
            float x = rt.rng.range_real(200, 600);
            float y = rt.rng.range_real(80, 240);
            if (!sprite_at({x, y, 0})) return;
            e.render->image = sheet_sprite("chidori1");
            e.speed = {-22, 8};
            break;
        }
        case efftype::TSURU: {
            float x = 440 + rt.rng.range_real(-40, 40);
            float y = 280 + rt.rng.range_real(-40, 40);
            game_object* g = template_at("pf_tsuru", {x, y, 0});
            if (!g) return;
            play(*g, "normal", true, 1);
            g->local_scale = {100, 100, 1};
            e.speed = {-18, 6};
            break;
        }
        case efftype::ARROW: {
            float x = rt.rng.range_real(200, 600);
            float y = rt.rng.range_real(180, 360);
            game_object* g = sprite_at({x, y, 50});
            if (!g) return;
            e.render->image = sheet_sprite("arrow");
            set_rotation(*g, -20);
            e.speed = {-12, 8};
            break;
        }
        case efftype::KAMINARI: {
            // the bolt hangs from the top of the screen whatever the caller's position
            game_object* g = template_at("pf_kaminari", {0, 560, 0});
            if (!g) return;
            play(*g, "anim1", false, 0.5f);
            g->local_scale = {180, 180, 1};
            break;
        }
        case efftype::BOAT_HAT0:
        case efftype::BOAT_HAT1:
        case efftype::BOAT_HAT2: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("boat_hat");
            g->local_scale = {0.9f * f, 0.9f, 1};
            if (e.type == efftype::BOAT_HAT0) e.speed = {-f, 0.5f};
            else if (e.type == efftype::BOAT_HAT1) e.speed = {-3.2f * f, 0.5f};
            else e.speed = {f, 4.5f};
            break;
        }
        case efftype::ROCK_HIT: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite("hit_eff_rock");
            g->local_scale = {1.2f, 1.2f, 1};
            break;
        }
        case efftype::FAN_DARK: {
            if (!sprite_at(pos1)) return;
            e.render->image = sheet_sprite("fan_dark");
            e.speed = {-1, 6};
            break;
        }
        case efftype::OIWA_BREAK: {
            e.angle = rt.rng.range_real(-3, 3);
            float v = rt.rng.range_real(-1, 1);
            // the upper pieces (prm1 0) are thrown highest
            e.speed = {v, static_cast<float>(2 - e.prm1)};
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite(image_oiwa_break[e.prm1]);
            g->local_scale = {s, s, 1};
            break;
        }
        case efftype::OIWA_DEBRIS: {
            float k = rt.rng.range_real(0.8f, 1.6f);
            e.speed = {k * cos_deg(r), k * sin_deg(r)};
            game_object* g = sprite_at({pos1.x + 8 * e.speed.x, pos1.y + 8 * e.speed.y, pos1.z});
            if (!g) return;
            e.render->image = sheet_sprite(image_oiwa_debris[n % 3]);
            g->local_scale = {s, s, 1};
            break;
        }
        case efftype::TUTORIAL_LOWER_LIMIT: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = rt.sprites.resource("image/dummy");
            g->local_scale = {430, 16, 1};
            e.render->color = {1, 0, 0, 1};
            break;
        }
        case efftype::CLOUD1: {
            game_object* g = sprite_at(pos1);
            if (!g) return;
            e.render->image = sheet_sprite(image_cloud[e.prm1]);
            g->local_scale = {1.5f, 1.5f, 1};
            break;
        }
        case efftype::CLOUD2: {
            game_object* g = template_at("pf_cloudblack", pos1);
            if (!g) return;
            play(*g, "normal", true, rt.rng.range_real(0.2f, 0.6f));
            g->local_scale = {100 * s, 100 * s, 1};
            break;
        }
        case efftype::SMOKE: {
            e.speed = {2 * cos_deg(r), 2 * sin_deg(r)};
            game_object* g = sprite_at({pos1.x + 8 * e.speed.x, pos1.y + 8 * e.speed.y, pos1.z});
            if (!g) return;
            e.render->image = sheet_sprite("eff_smoke");
            g->local_scale = {s, s, 1};
            e.render->color = {0.12f, 0.15f, 0.18f, 1};
            e.prm1 = rt.rng.range_int(0, 360);
            set_rotation(*g, static_cast<float>(e.prm1));
            break;
        }
        case efftype::MENU_CLOUD: {
            game_object* g = template_at("pf_cloud_title", pos1);
            if (!g) return;
            play(*g, "anim1", true, rt.rng.range_real(0.6f, 1.2f));
            g->local_scale = {100 * s, 100 * s, 1};
            tint(*g, pd.menu_back_color);
            break;
        }
        case efftype::COMPLETE:
            // a marker only: the slot stays used, without a display object, until it is deleted
            break;
        case efftype::DEBUG_DOT: {
            e.obj = rt.templates.instantiate(rt.objects, pf_sprite, parent, &rt.log);
            e.transf = e.obj;
            game_object* g = e.obj.get();
            if (!g) {
                give_up();
                return;
            }
            e.render = &g->renderer;
            g->local_position = pos1;
            g->local_scale = {2.5f, 2.5f, 1};
            e.render->image = sheet_sprite("dummy");
            e.render->sorting_order = 20;
            e.render->color = {0, 1, 0, 1};
            e.speed = {0, 0};
            break;
        }
        case efftype::NONE:
            break;
    }
}

}  // namespace kw
