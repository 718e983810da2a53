// The wave half of the wave field controller: scene start, wave starts, scrolling and the life
// of every wave.
#include "waves/wave_controler.h"

#include "core/general.h"
#include "core/prefs.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "waves/wave_draw1.h"

namespace kw {

namespace {

// Progress at which the first wave of a run stands when the scene starts.
constexpr float OPENING_FIRST_STAGES = 0.45f;  // kanagawa, moonlight
constexpr float OPENING_LAST_STAGES = 0.6f;    // redfuji, night
// Answer of a wave start that found no free slot: the next attempt comes that much later.
constexpr float NO_SLOT_INTERVAL = 0.1f;
// The tutorial's creep towards its slow speed, progress units per tick.
constexpr float TUTORIAL_SPEED = 0.001f;
constexpr float TUTORIAL_ACCEL = 5e-5f;
constexpr float TUTORIAL_BRAKE = 0.94f;
constexpr float SPEED_FOLLOW = 0.02f;  // share of the distance to the target speed closed per tick
// Scroll speeds above this add to the surface animation speed (never reached by the tables).
constexpr float SPEED_BONUS_FROM = 0.01f;
constexpr float SPEED_BONUS_FACTOR = 50;

}  // namespace

wave_controler::wave_controler(runtime& r) : creatures(r), rt(r) {}

void wave_controler::created(const root_controllers& c, stage_data& stages, run_scoring& scoring) {
    general1 = c.gen;
    sound1 = c.snd;
    anim_cont1 = c.anim;
    stage_data1 = &stages;
    // the player's game speed holds for the whole run
    if (c.prefs) speed_scale = c.prefs->speed_scale();
    if (!general1 || !stage_data1 || !anim_cont1) {
        rt.log.write("wave_controler: general, anim_cont or stage_data is missing");
        return;
    }

    linepos = {Vector3{0, -400, 40}, Vector3{0, -120, 30}, Vector3{0, -400, 20}, Vector3{0, -660, 10},
               Vector3{0, -1080, 0}};
    creatures.setup(*general1, sound1, *anim_cont1, &scoring, *this, root);

    for (int i = 0; i < W_ALOT; ++i) {
        wave_info& w = waved[i];
        w = wave_info{};
        w.waveobj = rt.templates.instantiate(rt.objects, "pf_wave", root, &rt.log);
        game_object* g = w.waveobj.get();
        if (!g) continue;
        g->active = false;
        wave_draw1* d = rt.objects.add_component<wave_draw1>(w.waveobj, rt);
        d->created(*general1, *anim_cont1);
        wave_draw[i] = d;
    }

    setup();

    playdata& pd = general1->pdata;
    pd.fan_endless_point = 5;
    pd.wing_endless_point = 5;
    speed_now = 0;
    pd.cnt_sc_start = 0;
}

void wave_controler::setup() {
    const stagename st = general1->pdata.stage;
    float p = (st == redfuji || st == night) ? OPENING_LAST_STAGES : OPENING_FIRST_STAGES;
    nextwave_cnt = p;
    wave_count = 0;
    wave_table_count = 0;
    // the first wave stands at p, each further one its predecessor's interval behind it, until
    // the next would fall below 0; nextwave_cnt keeps that negative remainder
    do {
        p -= wave_start(p);
        nextwave_cnt = p;
    } while (p >= 0);
}

float wave_controler::wave_start(float point_start) {
    int n = -1;
    for (int i = 0; i < W_ALOT; ++i)
        if (!waved[i].active) {
            n = i;
            break;
        }
    if (n < 0) {
        rt.log.write("波が生成できず");
        return NO_SLOT_INTERVAL;
    }

    wave_info& w = waved[n];
    w.num = wave_count;
    ++wave_count;
    w.wpos = point_start;
    w.active = true;
    if (game_object* g = w.waveobj.get()) g->active = true;
    w.base_y = linepos[0].y;
    w.flip = wave_flip;
    wave_flip = wave_flip == 1 ? -1.f : 1.f;

    const int32_t r = stage_data1->wave_pattern(general1->pdata.stage, wave_table_count);
    wave_table_count = stage_data::next_table_count(wave_table_count);
    const kw::wave_pattern& row = stage_data1->wave_pat[r];
    w.type = row.type;

    if (wave_draw1* d = wave_draw[n]) {
        float bonus = speed_now > SPEED_BONUS_FROM ? (speed_now - SPEED_BONUS_FROM) * SPEED_BONUS_FACTOR : 0;
        d->type = row.type;
        d->wave_speed = row.speed + bonus;
        d->wave_cycle = row.cycle;
        d->wave_min = row.min;
        d->wave_max = row.max;
        d->base_y = linepos[0].y;
        d->flip1 = wave_flip;  // already the next wave's: the negation of this slot's
        d->wnum = w.num;
        d->start_wave();
        // under the mirrored wave object this child stays unmirrored
        if (game_object* nf = d->dummy_obj_non_flip.get()) nf->local_scale = {w.flip, 1, 1};
    }

    creatures.npc_form(row.on_npc, n, w.num);
    return row.next_interval;
}

float wave_controler::base_line(float w) const {
    const float y0 = linepos[0].y, y1 = linepos[1].y, y2 = linepos[2].y, y3 = linepos[3].y, y4 = linepos[4].y;
    if (w < 0.25f) return general::ease_out_cubic(y0, y1, 4 * w);  // fast rise easing into the peak
    if (w < 0.5f) return general::ease_in_cubic(y1, y2, 4 * (w - 0.25f));  // slow start of the fall
    if (w < 0.75f) return general::ease_liner(y2, y3, 4 * (w - 0.5f));
    return general::ease_liner(y3, y4, 4 * (w - 0.75f));
}

void wave_controler::framework() {
    if (!general1 || !stage_data1) return;
    set_scroll_speed();

    nextwave_cnt += speed_now;
    // the new wave starts with the overshoot as its progress, so the spacing stays exact
    if (nextwave_cnt >= 0) nextwave_cnt -= wave_start(nextwave_cnt);

    const float z0 = linepos[0].z, z4 = linepos[4].z;
    for (int i = 0; i < W_ALOT; ++i) {
        wave_info& w = waved[i];
        if (!w.active) continue;
        w.wpos += speed_now;
        if (w.wpos >= 1) {
            wave_end(i);
            continue;
        }
        w.base_y = base_line(w.wpos);
        const float z = z0 + (z4 - z0) * w.wpos;
        if (game_object* g = w.waveobj.get()) {
            // the object never moves in x or y: the mesh carries the height through base_y
            g->local_position = {0, 0, z};
            g->local_scale = {w.flip, 1, 1};
        }
        if (wave_draw1* d = wave_draw[i]) d->base_y = w.base_y;
    }

    creatures.npc_move();
}

void wave_controler::set_scroll_speed() {
    playdata& pd = general1->pdata;
    if (pd.during_tutorial) {
        // the field comes to rest once the ridden wave has passed 0.45 of its life, until the
        // surfer moves to another wave; with the ridden wave gone the speed is left as it is
        const int s = wave_array_number(pd.ride_num);
        if (s < 0) return;
        if (waved[s].wpos >= TUTORIAL_STOP_WPOS) speed_now *= TUTORIAL_BRAKE;
        else if (speed_now < TUTORIAL_SPEED) speed_now += TUTORIAL_ACCEL;
        return;
    }
    if (pd.ride_num == 0) {  // the field stands still until the surfer has left the first wave
        speed_now = 0;
        return;
    }
    ++pd.cnt_sc_start;
    const int32_t col = stage_data::speed_column(pd.cnt_sc_start);
    const int st = (pd.stage >= 0 && pd.stage < STAGE_COUNT) ? static_cast<int>(pd.stage) : 0;
    const float target = pd.ch_live ? stage_data1->speed_table[st][col] * speed_scale : SPEED_AFTER_LOST;
    speed_now += (target - speed_now) * SPEED_FOLLOW;
}

void wave_controler::wave_end(int n) {
    if (n < 0 || n >= W_ALOT) return;
    wave_info& w = waved[n];
    if (wave_draw1* d = wave_draw[n]) d->end_wave();
    w.active = false;
    w.num = -1;
    if (game_object* g = w.waveobj.get()) g->active = false;
}

void wave_controler::destroy() {
    creatures.npc_clear();
    for (int i = 0; i < W_ALOT; ++i) {
        // the mesh component goes with its object
        wave_draw[i] = nullptr;
        rt.objects.destroy(waved[i].waveobj);
    }
}

const std::vector<Vector2>* wave_controler::slot_surface(int s) const {
    return wave_draw[s] ? &wave_draw[s]->surface : nullptr;
}

obj_ref wave_controler::slot_rider_parent(int s, obj_ref otherwise) const {
    return wave_draw[s] ? wave_draw[s]->dummy_obj_non_flip : otherwise;
}

void wave_controler::all_wave_stop() {
    for (int i = 0; i < W_ALOT; ++i) {
        wave_info& w = waved[i];
        w.active = false;
        if (wave_draw1* d = wave_draw[i]) d->prepare4destroy();
        wave_draw[i] = nullptr;
        if (game_object* g = w.waveobj.get()) g->active = false;
        rt.objects.destroy(w.waveobj);
    }
}

}  // namespace kw
