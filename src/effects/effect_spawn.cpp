// Spawning effects: the pool's free-slot search and limits, and the steps every kind is built by.
#include <cmath>
#include <cstring>
#include <string>

#include "core/general.h"
#include "core/prefs.h"
#include "effects/anim_cont.h"
#include "effects/effect_kinds.h"
#include "platform/runtime.h"

namespace kw {

namespace {

// While the pool's high-water mark is above this slot, crest splashes are dropped, so the
// steady stream of SPLASH1 can never take the whole pool from the other kinds.
constexpr int SPLASH1_END_NUM_LIMIT = 160;

inline float cos_deg(float a) { return std::cos(a * anim_cont::RADIAN); }
inline float sin_deg(float a) { return std::sin(a * anim_cont::RADIAN); }

inline void play(game_object& g, const char* anim, bool loop, float time_scale) {
    if (!g.skeleton) return;
    g.skeleton->set_animation(0, anim, loop);
    g.skeleton->time_scale = time_scale;
}

// The object's scale at spawn; a factor the row does not ask for is not applied.
Vector3 scale_at_spawn(const fx::spawn_scale& k, float flip, float scale1) {
    float x = k.x, y = k.y;
    if (k.flipped) x = x * flip;
    if (k.by_scale1) {
        x = x * scale1;
        y = y * scale1;
    }
    return {x, y, 1};
}

Vector2 speed_at_spawn(const fx::spawn_def& k, const fx::spawn_ctx& c) {
    const fx::start_speed& s = k.speed;
    const float f = c.e.flip;
    switch (s.how) {
        case fx::launch::fixed: return {s.flipped ? s.v.x * f : s.v.x, s.v.y};
        case fx::launch::heading: {
            const float pace = s.flipped ? c.pace * f : c.pace;
            return {pace * cos_deg(c.r - s.turn), pace * sin_deg(c.r - s.turn)};
        }
        case fx::launch::to_score:
        case fx::launch::to_combo: {
            const Vector3 to = s.how == fx::launch::to_score ? c.gen.score_disp_pos : c.gen.combo_disp_pos;
            const float ticks = static_cast<float>(s.ticks);
            return {(to.x - c.pos1.x) / ticks, (to.y - c.pos1.y) / ticks};
        }
        case fx::launch::none: break;
    }
    return c.e.speed;
}

}  // namespace

const sprite* anim_cont::sheet_sprite(const char* name) const { return general1->sprite_menu(1, name); }

bool anim_cont::prm1_in_range(efftype type, int32_t prm1) const {
    const fx::picture& p = fx::kind_of(type).spawn.pic;
    return p.by != fx::pick::prm1 || !p.list || (prm1 >= 0 && prm1 < p.count);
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
    const fx::spawn_def& k = fx::kind_of(e.type).spawn;
    if (k.shown_by == fx::body::none) return;
    playdata& pd = general1->pdata;
    fx::spawn_ctx c{rt, *general1, e, pos1, r, k.fixed_at.value_or(pos1), k.speed.pace};

    // Before the object: the draws that decide where and how it is built, in this order, so a
    // seeded run repeats also when the object cannot be built.
    int drawn_picture = 0;
    if (k.pic.list && k.pic.by == fx::pick::drawn) drawn_picture = rt.rng.range_int(0, k.pic.count);
    if (k.drawn_at) {
        float x = rt.rng.range_real(k.drawn_at->x_lo, k.drawn_at->x_hi);
        float y = rt.rng.range_real(k.drawn_at->y_lo, k.drawn_at->y_hi);
        c.at = {x, y, k.drawn_at->z};
    }
    if (k.before) k.before(c);
    if (k.lead_ticks) {
        e.speed = speed_at_spawn(k, c);
        const float lead = static_cast<float>(k.lead_ticks);
        c.at = {c.at.x + lead * e.speed.x, c.at.y + lead * e.speed.y, c.at.z};
    }

    game_object* g = nullptr;
    if (k.shown_by == fx::body::sprite) {
        effdata_set_sprite(n, c.at, parent);
        g = e.obj.get();
    } else {
        g = template_set(n, k.templ, c.at, parent);
    }
    if (!g) {
        // the display object could not be built (a missing template): the slot is given back at once
        e.type = efftype::NONE;
        e.parent_gameobject_id = 0;
        return;
    }
    c.g = g;

    if (k.shown_by == fx::body::sprite) {
        e.render->sorting_order = k.sorting_order;
        if (!k.keeps_parent_id) e.parent_gameobject_id = 0;
        const fx::picture& p = k.pic;
        const char* name = p.name;
        if (p.list) {
            const int i = p.by == fx::pick::prm1 ? e.prm1 : p.by == fx::pick::slot ? n % p.count : drawn_picture;
            name = p.list[i];
        }
        e.render->image = p.from == fx::sheet::menu ? sheet_sprite(name) : rt.sprites.resource(name);
    }
    if (k.anim.name) {
        const fx::track& a = k.anim;
        const char* name = a.gentle && prefs1 && prefs1->get().reduced_motion ? a.gentle : a.name;
        play(*g, name, a.loop, a.speed_max ? rt.rng.range_real(a.speed, *a.speed_max) : a.speed);
    }
    if (k.scale) g->local_scale = scale_at_spawn(*k.scale, e.flip, e.scale);
    if (k.working_scale) e.scale = *k.working_scale;
    if (k.colour_from != fx::paint::none) {
        const Color col = k.colour_from == fx::paint::splash      ? pd.splash_color
                          : k.colour_from == fx::paint::menu_back ? pd.menu_back_color
                                                                  : k.colour;
        if (e.render) e.render->color = col;
        else if (g->skeleton) g->skeleton->tint = col;
    }
    switch (k.turn) {
        case fx::tilt::caller: g->local_rotation = {0, 0, r}; break;
        case fx::tilt::fixed: g->local_rotation = {0, 0, k.tilt_lo}; break;
        case fx::tilt::drawn: g->local_rotation = {0, 0, rt.rng.range_real(k.tilt_lo, k.tilt_hi)}; break;
        case fx::tilt::none: break;
    }
    if (!k.lead_ticks && k.speed.how != fx::launch::none) e.speed = speed_at_spawn(k, c);
    if (k.number) general1->set_pf_number(e.prm1, k.number->plus, e.obj, k.number->colour, true);
    if (k.shows_combo_point) pd.disp_combo_point = true;
    if (k.after) k.after(c);
}

}  // namespace kw
