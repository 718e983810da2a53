// The wave mesh: its creation, the two mesh kinds, the crest spray and the riding surface.
#include "waves/wave_draw1.h"

#include <algorithm>
#include <cmath>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "waves/stage_data.h"

namespace kw {

namespace {

constexpr int ROWS = 5;
constexpr int INDICES_PER_COLUMN = 24;  // four bands of two triangles
constexpr float ROW_V[ROWS] = {1, 0.6f, 0.4f, 0.2f, 0};
constexpr float OFFSCREEN_Y = 1000;     // where vertices wait before the first animation tick
constexpr float NO_SURFACE_Y = -2000;   // the surface of a wave that has not animated yet
// The skirt: four corners (the foot's two ends, then the two ends SKIRT_DEPTH under them), all
// on the texture's bottom row, the deepest ink of the bokashi, which is the stage's sea colour.
constexpr int SKIRT_CORNERS = 4;
constexpr float SKIRT_V = 0;
constexpr int32_t SKIRT_TRIANGLES[6] = {0, 1, 2, 0, 2, 3};
constexpr float SKIRT_BEHIND = 0.01f;  // depth units behind the wave's own mesh

// Breaking wave: the crest leans up to 128 towards -x and rises up to 208 c above 128; the
// crest phase is shifted by 19.8 degrees and the three inner bands follow at twice its rate.
constexpr float CREST_PHASE = 0.3455752f;
constexpr float BAND_PHASE[3] = {-1.8849558f, -1.7592919f, -1.6336281f};
constexpr float MIN_SIN_CREST = 0.04f;  // so the lean g never passes 0.96
constexpr float AMP_RATE_BREAKING = 0.6f;
constexpr float AMP_RATE_SWELL = 1.5f;

// Rolling swell: five sine bands, each lagging behind the one above it.
constexpr float SWELL_BASE[ROWS] = {190, 140, 90, 40, -10};
constexpr float SWELL_AMP[ROWS] = {64, 56, 48, 32, 16};
constexpr float SWELL_PHASE[ROWS] = {0.31415927f, 0.62831855f, 1.2566371f, 2.5132742f, 3.7699115f};

// Crest spray sprites and splash effects.
constexpr float SPRAY_SHOW_H = 0.4f;
constexpr float SPRAY_MAX_H = 1.6f;
constexpr float SPRAY_FADE_IN = 0.1f;    // strength per tick while the crest rises
constexpr float SPRAY_FADE_OUT = 0.05f;  // strength per tick once it stops: 20 ticks from full
constexpr float SPRAY_DRIFT = 1.5f;      // units per tick towards -x while fading
constexpr int SPLASH_PERIOD = 30;        // ticks between two splashes of one column
constexpr int SPLASH_STAGGER = 23;       // ticks from column to column
constexpr float SPLASH_MIN_B = 0.4f;
constexpr float SPLASH_MAX_B = 1.2f;

// Sines and cosines of the fixed phase offsets, worked out once.
struct trig {
    float crest_sin, crest_cos;
    float band_sin[3], band_cos[3];
    float swell_sin[ROWS], swell_cos[ROWS];
};

const trig& crest_trig() {
    static const trig t = [] {
        trig k{};
        k.crest_sin = std::sin(CREST_PHASE);
        k.crest_cos = std::cos(CREST_PHASE);
        for (int r = 0; r < 3; ++r) {
            k.band_sin[r] = std::sin(BAND_PHASE[r]);
            k.band_cos[r] = std::cos(BAND_PHASE[r]);
        }
        for (int r = 0; r < ROWS; ++r) {
            k.swell_sin[r] = std::sin(SWELL_PHASE[r]);
            k.swell_cos[r] = std::cos(SWELL_PHASE[r]);
        }
        return k;
    }();
    return t;
}

const char* const SPLASH_DAY[6] = {"image/splash1", "image/splash2", "image/splash3",
                                   "image/splash4", "image/splash5", "image/splash6"};
const char* const SPLASH_NIGHT[6] = {"image/splash11", "image/splash12", "image/splash13",
                                     "image/splash14", "image/splash15", "image/splash16"};

// Material by stage and mesh kind; moonlight has its own pair for mirrored waves.
const char* material_name(int stage, int type, float flip1) {
    bool breaking = type == BREAKING_WAVE;
    switch (stage) {
        case moonlight:
            if (flip1 == 1) return breaking ? "material_moon1" : "material_moon2";
            return breaking ? "material_moon3" : "material_moon4";
        case night: return breaking ? "material_night1" : "material_night2";
        default: return breaking ? "material_fuji1" : "material_fuji2";
    }
}

}  // namespace

wave_draw1::wave_draw1(runtime& r) : rt(r) {}

void wave_draw1::created(general& g, anim_cont& a) {
    self_obj = owner;
    skirt_obj = rt.objects.create("wave_skirt", self_obj);
    dummy_obj = rt.objects.create("empty_object", self_obj);
    dummy_obj_non_flip = rt.objects.create("empty_object", self_obj);
    general1 = &g;
    anim_cont1 = &a;
    stage_ = static_cast<int>(g.pdata.stage);
    cnt1 = 0;
    const int div = g.DIVISON;
    PMAX = div + 1;
    const size_t p = static_cast<size_t>(PMAX);
    splash_onoff = true;

    game_object& self = *self_obj.get();
    self.mesh = std::make_unique<mesh_renderer>();
    mesh_ = self.mesh.get();
    mesh_->vertices.assign(ROWS * p, Vector3{0, OFFSCREEN_Y, 0});
    mesh_->uv.resize(ROWS * p);
    mesh_->triangles.resize(INDICES_PER_COLUMN * static_cast<size_t>(div));
    vec_data = mesh_->vertices;
    if (game_object* sk = skirt_obj.get()) {
        sk->mesh = std::make_unique<mesh_renderer>();
        skirt_ = sk->mesh.get();
        sk->local_position = {0, 0, SKIRT_BEHIND};
        skirt_->vertices.assign(SKIRT_CORNERS, Vector3{0, OFFSCREEN_Y, 0});
        skirt_->uv = {{1, SKIRT_V}, {0, SKIRT_V}, {0, SKIRT_V}, {1, SKIRT_V}};
        skirt_->triangles.assign(std::begin(SKIRT_TRIANGLES), std::end(SKIRT_TRIANGLES));
    }
    uv_data = mesh_->uv;
    tri_data = mesh_->triangles;

    for (int i = 0; i < PMAX; ++i) {
        float u = 1 - static_cast<float>(i) / static_cast<float>(div);
        for (int r = 0; r < ROWS; ++r) uv_data[r * PMAX + i] = {u, ROW_V[r]};
    }
    size_t k = 0;
    for (int j = 0; j < PMAX - 1; ++j)
        for (int r = 0; r < ROWS - 1; ++r) {
            int a0 = r * PMAX + j, b0 = (r + 1) * PMAX + j;
            int32_t tri[6] = {a0, a0 + 1, b0 + 1, a0, b0 + 1, b0};
            for (int32_t v : tri) tri_data[k++] = v;
        }

    splash_pat.assign(p, 0);
    splash_rot.assign(p, 0);
    splash_alp.assign(p, 0);
    splash_dx.assign(p, 0);
    splash_left.assign(p, 1);
    splash_on = std::make_unique<bool[]>(p);
    wave_dy.assign(p, 0);
    surface.assign(p, Vector2{0, NO_SURFACE_Y});
    sp_splash.assign(p, obj_ref{});
    const char* const* pictures = stage_ == night ? SPLASH_NIGHT : SPLASH_DAY;
    for (int j = 0; j < PMAX; ++j) {
        obj_ref s = rt.templates.instantiate(rt.objects, "pf_sprite", self_obj, &rt.log);
        sp_splash[j] = s;
        splash_pat[j] = rt.rng.range_int(0, 6);
        splash_on[j] = false;
        game_object* sg = s.get();
        if (!sg) continue;
        sg->local_position = vec_data[j];
        sg->local_scale = {-1, 1, 1};
        sg->local_rotation = {};
        sg->renderer.enabled = true;
        sg->renderer.image = rt.sprites.resource(pictures[splash_pat[j]]);
        sg->active = false;  // shown once its crest column rises
    }
}

void wave_draw1::start_wave() {
    if (mesh_) mesh_->mat = rt.materials.find(material_name(stage_, type, flip1));
    if (skirt_) {
        skirt_->mat = mesh_ ? mesh_->mat : nullptr;
        // hidden until the first animation tick places the foot
        for (Vector3& v : skirt_->vertices) v = {0, OFFSCREEN_Y, 0};
    }
    for (auto& s : surface) s = {0, NO_SURFACE_Y};
    cnt1 = wnum == 0 ? 120 : rt.rng.range_int(0, 1024);
}

void wave_draw1::end_wave() {
    for (auto& s : sp_splash)
        if (game_object* g = s.get()) g->active = false;
}

void wave_draw1::prepare4destroy() {
    for (auto& s : sp_splash) rt.objects.destroy(s);
}

void wave_draw1::update(float frame_dt) {
    const float step = 1.0f / static_cast<float>(general::FRAMERATE);
    // the clock stands still while the game is paused (time scale 0), as every other tick does
    time1 += frame_dt * rt.time_scale;
    // strict, as the root loop: exactly one tick's worth of time does not yet animate
    if (time1 > step) {
        framework();
        time1 -= step;
    }
    if (time1 > step) {
        framework();
        time1 -= step;
    }
}

void wave_draw1::framework() {
    if (!mesh_) return;
    ++cnt1;
    if (type != BREAKING_WAVE && type != ROLLING_SWELL) return;
    for (obj_ref d : {dummy_obj, dummy_obj_non_flip})
        if (game_object* g = d.get()) g->local_position = {0, base_y, 0};
    if (type == BREAKING_WAVE) {
        mesh_type1();
        crest_spray();
    } else {
        mesh_type2();
    }
    set_surface();
    set_skirt();
}

// The five sines of a column come from one sine and cosine of its phase: the crest's through
// the difference formula, the bands' through the double angle and the sum formula. The fields
// are read into locals first: the vertex stores could otherwise alias them.
void wave_draw1::mesh_type1() {
    const float by = base_y, speed = wave_speed, tick = static_cast<float>(cnt1);
    const int cycle = wave_cycle, p = PMAX;
    const float c = (wave_max + wave_min) / 2 + std::sin(tick * RADIAN * AMP_RATE_BREAKING) * (wave_max - wave_min) / 2;
    const float x0 = -general1->WAVE_WIDTH / 2, dx = general1->WAVE_DX;
    const trig& k = crest_trig();
    Vector3* v = vec_data.data();
    for (int i = 0; i < p; ++i) {
        const float a = RADIAN * (tick * speed + static_cast<float>(i * cycle));
        const float sa = std::sin(a), ca = std::cos(a);
        const float sin_2a = 2 * sa * ca, cos_2a = ca * ca - sa * sa;
        const float sin0 = sa * k.crest_cos - ca * k.crest_sin;  // sin(a - CREST_PHASE)
        const float g = 1 - std::max(std::fabs(sin0), MIN_SIN_CREST);
        float sin_band[3];  // sin(2a + BAND_PHASE[r])
        for (int r = 0; r < 3; ++r) sin_band[r] = sin_2a * k.band_cos[r] + cos_2a * k.band_sin[r];
        const float x = static_cast<float>(i) * dx + x0;
        v[0 * p + i] = {x - 128 * g, by + 128 + 208 * c * g, 0};
        v[1 * p + i] = {x - 48 * g, by + 112 + 40 * c - 72 * c * sin_band[0], 0};
        v[2 * p + i] = {x - 16 * g, by + 80 + 24 * c - 56 * c * sin_band[1], 0};
        v[3 * p + i] = {x, by + 40 + 16 * c - 36 * c * sin_band[2], 0};
        v[4 * p + i] = {x, by, 0};
    }
    wave_dy[0] = 0;
    for (int i = 1; i < p; ++i) wave_dy[i] = v[i].y - v[i - 1].y;
}

// Each row's sine comes from the column's one sine and cosine through the difference formula.
void wave_draw1::mesh_type2() {
    const float by = base_y, speed = wave_speed, tick = static_cast<float>(cnt1);
    const int cycle = wave_cycle, p = PMAX;
    const float c = (wave_max + wave_min) / 2 + std::sin(tick * RADIAN * AMP_RATE_SWELL) * (wave_max - wave_min) / 2;
    const float x0 = -general1->WAVE_WIDTH / 2, dx = general1->WAVE_DX;
    const trig& k = crest_trig();
    float amp[ROWS], base[ROWS];
    for (int r = 0; r < ROWS; ++r) {
        amp[r] = SWELL_AMP[r] * c;
        base[r] = by + SWELL_BASE[r];
    }
    Vector3* v = vec_data.data();
    for (int i = 0; i < p; ++i) {
        const float theta = RADIAN * 2 * (tick * speed + static_cast<float>(i * cycle));
        const float st = std::sin(theta), ct = std::cos(theta);
        const float x = static_cast<float>(i) * dx + x0;
        for (int r = 0; r < ROWS; ++r) {
            const float s = st * k.swell_cos[r] - ct * k.swell_sin[r];  // sin(theta - SWELL_PHASE[r])
            v[r * p + i] = {x, base[r] - amp[r] * s, 0};
        }
    }
}

void wave_draw1::crest_spray() {
    for (int i = 0; i < PMAX; ++i) {
        const Vector3 v = vec_data[i];
        const float h = std::min((v.y - base_y - 120) / 120, SPRAY_MAX_H);
        game_object* sg = sp_splash[i].get();
        if (h > SPRAY_SHOW_H) {
            if (!splash_on[i]) {
                splash_rot[i] = rt.rng.range_real(-60, -50);
                splash_on[i] = true;
            }
            if (wave_dy[i] > 0 && sg) sg->local_scale = {-h, h, 1};
        } else {
            splash_on[i] = false;
        }
        if (splash_on[i]) {
            if (wave_dy[i] > 0) {  // the crest rises towards +x here
                splash_alp[i] = std::min(splash_alp[i] + SPRAY_FADE_IN, 1.f);
                splash_dx[i] = 0;
                splash_rot[i] += wave_speed;
            } else {
                if (splash_dx[i] == 0) splash_left[i] = splash_alp[i];  // the first tick left behind
                splash_alp[i] -= SPRAY_FADE_OUT;
                if (splash_alp[i] < 0) {
                    splash_alp[i] = 0;
                    splash_on[i] = false;
                }
                splash_dx[i] -= SPRAY_DRIFT;
            }
            if (sg) {
                sg->active = true;
                sg->local_position = {v.x + splash_dx[i] - 12, v.y - 16 * h, -0.001f * v.x - 1};
                sg->local_rotation = {0, 0, splash_rot[i]};
                // flat ink: the claw is printed opaque; left behind by the crest it shrinks away
                // from the size it had with its strength, instead of thinning into a ghost over
                // its neighbours
                if (wave_dy[i] <= 0 && splash_left[i] > 0) {
                    const float k = h * splash_alp[i] / splash_left[i];
                    sg->local_scale = {-k, k, 1};
                }
                sg->renderer.color = {1, 1, 1, splash_alp[i] > 0 ? 1.f : 0.f};
            }
        } else if (sg) {
            sg->active = false;
        }
    }

    if (!splash_onoff || !anim_cont1) return;
    for (int i = 0; i < PMAX; ++i) {
        if ((SPLASH_STAGGER * i + cnt1) % SPLASH_PERIOD != 0) continue;
        const Vector3 v = vec_data[i];
        const float b = std::min((v.y - base_y - 128) / 96, SPLASH_MAX_B);
        if (b >= SPLASH_MIN_B && wave_dy[i] > 0) {
            const float r = rt.rng.range_real(0.2f, 0.6f);
            anim_cont1->effect_set({.type = efftype::SPLASH1, .pos1 = {v.x - 80, v.y - base_y, -0.001f}, .flip = -1,
                .scale1 = b * r, .rotate1 = wave_speed, .parent = dummy_obj});
        }
    }
}

// The skirt hangs from the highest point of the foot row (the breaking wave's foot lies on the
// base line, the swell's ripples about it), so that no gap opens between the two; it sits a
// hair behind the wave, which covers the overlap with its own foot.
void wave_draw1::set_skirt() {
    if (!skirt_) return;
    const Vector3* foot = vec_data.data() + (ROWS - 1) * PMAX;
    float top = foot[0].y;
    for (int i = 1; i < PMAX; ++i) top = std::max(top, foot[i].y);
    const float x0 = foot[0].x, x1 = foot[PMAX - 1].x, bottom = top - SKIRT_DEPTH;
    Vector3* v = skirt_->vertices.data();
    v[0] = {x0, top, 0};
    v[1] = {x1, top, 0};
    v[2] = {x1, bottom, 0};
    v[3] = {x0, bottom, 0};
}

void wave_draw1::set_surface() {
    if (flip1 == 1) {  // the object is mirrored: read the crest backwards and mirror it back
        for (int i = 0; i < PMAX; ++i) {
            const Vector3 v = vec_data[PMAX - 1 - i];
            surface[i] = {-v.x, v.y};
        }
    } else {
        for (int i = 0; i < PMAX; ++i) surface[i] = {vec_data[i].x, vec_data[i].y};
    }
    if (surface[0].x > -SURFACE_END_X) surface[0].x = -SURFACE_END_X;
    if (surface[PMAX - 1].x < SURFACE_END_X) surface[PMAX - 1].x = SURFACE_END_X;
}

}  // namespace kw
