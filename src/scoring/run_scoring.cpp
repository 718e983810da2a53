// The scoring's life in a run: its links, the run's start at 0, the stage's gauges, and the
// teardown of every figure it made.
#include "scoring/run_scoring.h"

#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

namespace {

constexpr float DIGIT_STEP = 72;          // a figure's digits stand this far apart (world units)
constexpr float SCORE_PLATE_W = 336;      // the cartouche's drawing, sized for four digits
constexpr float SCORE_PLATE_PAD = 48;     // beyond the outer digits' centres, both sides together
constexpr float SCORE_PLATE_DY = 2;       // the numerals' ink sits a little above their centre
constexpr float SCORE_PLATE_DZ = 0.1f;    // just behind the figure
constexpr int SCORE_PLATE_ORDER = 10000;  // in the front band, under the figure (10001)

}  // namespace

// The cartouche as wide as the figure it carries: DIGIT_STEP per digit and the pad.
void run_scoring::fit_score_plate(int shown) {
    game_object* p = score_plate.get();
    if (!p) return;
    const int digits = shown < 10 ? 1 : shown < 100 ? 2 : shown < 1000 ? 3 : 4;
    const float w = DIGIT_STEP * static_cast<float>(digits) + SCORE_PLATE_PAD;
    p->local_scale = {w / SCORE_PLATE_W, 1, 1};
}

run_scoring::run_scoring(runtime& r) : rt(r) {}

run_scoring::~run_scoring() {
    for (obj_ref o : {pf_score, result_board, combo_gauge, combo_number, fire_gauge, fire_number})
        rt.objects.destroy(o);
}

void run_scoring::setup(general& g, sound& s, anim_cont& a, obj_ref field_root, obj_ref share_button,
                        obj_ref new_record_text) {
    general1 = &g;
    sound1 = &s;
    anim_cont1 = &a;
    root = field_root;
    btn_share = share_button;
    text_newrecord = new_record_text;
}

void run_scoring::set_active(obj_ref o, bool on) {
    if (game_object* g = o.get()) g->active = on;
}

void run_scoring::start_run() {
    general& g = *general1;
    playdata& pd = g.pdata;
    pf_score = rt.templates.instantiate(rt.objects, "pf_number", root, &rt.log);
    if (game_object* s = pf_score.get()) {
        s->local_position = g.score_disp_pos;
        s->local_scale = {1, 1, 1};
    }
    g.set_pf_number(0, false, pf_score, WHITE, true);
    // the moon stands behind the score's line on moonlight: the figure sits on an indigo cartouche
    if (pd.stage == moonlight && pf_score) {
        score_plate = rt.objects.create("plate", pf_score);
        if (game_object* p = score_plate.get()) {
            p->local_position = {0, SCORE_PLATE_DY, SCORE_PLATE_DZ};
            p->renderer.enabled = true;
            p->renderer.image = g.sprite_menu(1, "score_plate");
            p->renderer.sorting_order = SCORE_PLATE_ORDER;
        }
    }
    fit_score_plate(0);
    pd.enable_combo = false;
    pd.combo_count = 0;
    // a combo left open by a run that was quit would otherwise close in the next run and pay
    // combo_score[0] with its sound
    pd.combo_frame = 0;
    pd.disp_combo_point = false;
    scdisp = -1;
    pd.score.fill(0);
}

void run_scoring::stage_figures() {
    general& g = *general1;
    playdata& pd = g.pdata;
    if (pd.stage == redfuji) {
        combo_gauge = rt.templates.instantiate(rt.objects, "pf_combo", root, &rt.log);
        if (game_object* c = combo_gauge.get()) {
            c->local_position = g.combo_disp_pos;
            c->active = false;
        }
        combo_number = rt.templates.instantiate(rt.objects, "pf_number", root, &rt.log);
        if (game_object* c = combo_number.get()) {
            c->local_position = g.combo_disp_pos + Vector3{0, 8, -1};
            c->local_scale = {0.6f, 0.6f, 1};
        }
        g.set_pf_number(0, false, combo_number, WHITE, true);
        set_active(combo_number, false);
    } else if (pd.stage == night) {
        pd.fire_stock = 0;
        fire_gauge = rt.templates.instantiate(rt.objects, "pf_fire", root, &rt.log);
        if (game_object* f = fire_gauge.get()) {
            f->local_position = g.combo_disp_pos;
            play_animation(*f, "normal", true, 1);
            if (f->skeleton) f->skeleton->tint = {0.2f, 0.6f, 0.8f, 1};
            f->active = false;
        }
        fire_number = rt.templates.instantiate(rt.objects, "pf_number", root, &rt.log);
        if (game_object* f = fire_number.get()) {
            f->local_position = g.combo_disp_pos + Vector3{24, -12, -1};
            f->local_scale = {0.4f, 0.4f, 1};
        }
        g.set_pf_number(0, false, fire_number, WHITE, true);
        set_active(fire_number, false);
    }
}

}  // namespace kw
