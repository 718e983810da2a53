// The score a run shows and keeps: the live figure that counts up towards the total, the stage's
// high score, and the result board with the stage's own counters and its medal.
#include "core/general.h"
#include "core/label_fit.h"
#include "core/marks.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "scoring/run_scoring.h"

namespace kw {

namespace {

// The counters a stage's board shows, at their places on the board.
struct board_row {
    score_genre counter;
    Vector3 pos;
};
struct board_layout {
    const char* pf_name;
    int rows;
    board_row row[4];
};
const board_layout BOARDS[STAGE_COUNT] = {
    {"pf_result1", 2, {{COUNT_WAVE, {100, 100, -1}}, {COUNT_FAN, {100, -100, -1}}}},
    {"pf_result2",
     4,
     {{COUNT_WAVE, {100, 150, -1}}, {COUNT_WING, {100, 30, -1}}, {COUNT_HAT, {100, -90, -1}}, {COUNT_CHIDORI, {100, -210, -1}}}},
    {"pf_result3", 2, {{COUNT_WAVE, {100, 100, -1}}, {COUNT_COMBOMAX, {100, -100, -1}}}},
    {"pf_result4", 3, {{COUNT_WAVE, {100, 120, -1}}, {COUNT_ARCHO, {100, -30, -1}}, {COUNT_BONUSMAX, {100, -180, -1}}}},
};
constexpr float RESULT_NUMBER_SCALE = 0.6f;
constexpr float CAPTION_X = -80;  // captions stand left of the figures, on the same line
// A caption's room: from its start at x -190 to 14 units short of a four-digit figure (x 16).
constexpr float CAPTION_ROOM = 192;

// The caption of a counter on the board, in the device's language.
std::string caption(const general& g, score_genre c) {
    switch (c) {
        case COUNT_WAVE: return g.string_localize("のった波", "Waves", "衝過的浪", "冲过的浪", "탄 파도", "Vagues");
        case COUNT_FAN: return g.string_localize("扇", "Fans", "扇子", "扇子", "부채", "Éventails");
        case COUNT_WING:
            return g.string_localize("鶴の羽", "Feathers", "鶴羽", "鹤羽", "학 깃털", "Plumes");
        case COUNT_HAT: return g.string_localize("笠", "Hats", "斗笠", "斗笠", "삿갓", "Chapeaux");
        case COUNT_CHIDORI: return g.string_localize("千鳥", "Plovers", "千鳥", "千鸟", "물떼새", "Pluviers");
        case COUNT_COMBOMAX:
            return g.string_localize("最大コンボ", "Best combo", "最大連擊", "最大连击", "최대 콤보", "Meilleur combo");
        case COUNT_ARCHO: return g.string_localize("扇の的", "Targets", "扇靶", "扇靶", "부채 과녁", "Cibles");
        case COUNT_BONUSMAX:
            return g.string_localize("最大ボーナス", "Best bonus", "最大獎勵", "最大奖励", "최대 보너스", "Meilleur bonus");
        default: return {};
    }
}

}  // namespace

void run_scoring::score_disp() {
    playdata& pd = general1->pdata;
    int& total = pd.score[SCORE_TOTAL];
    if (total >= 10000) total = general::SCOREMAX;
    // the figure changes on even ticks only
    if (scdisp == total || pd.cnt % 2 != 0) return;
    if (total - scdisp > 1000) scdisp += 800;
    const int gap = total - scdisp;
    if (gap > 100) scdisp += 50;
    else if (gap > 20) scdisp += 5;
    else scdisp += 1;
    general1->set_pf_number(scdisp, false, pf_score, WHITE, true);
    fit_score_plate(scdisp);
}

void run_scoring::hiscore_update() {
    general& g = *general1;
    playdata& pd = g.pdata;
    const int st = static_cast<int>(pd.stage);
    if (st < 0 || st >= STAGE_COUNT) return;
    // the combo closed as the run ends is paid after score_disp has bounded this tick's total: a
    // record above 9999 would show only its last four digits on the title
    if (pd.score[SCORE_TOTAL] > general::SCOREMAX) pd.score[SCORE_TOTAL] = general::SCOREMAX;
    if (run_speed != 100) {
        // a gentler run's record is its own: the stage's high score only ever holds full speed
        player_marks marks = marks_load(rt);
        int* best = marks.best_at(run_speed, pd.stage);
        if (best && pd.score[SCORE_TOTAL] > *best) {
            pd.flg_new_record = true;
            *best = pd.score[SCORE_TOTAL];
            marks_save(rt, marks);
        }
        return;
    }
    // a tie is no record
    if (pd.score[SCORE_TOTAL] > g.save1.hiscore[static_cast<size_t>(st)]) {
        pd.flg_new_record = true;
        g.save1.hiscore[static_cast<size_t>(st)] = pd.score[SCORE_TOTAL];
        g.data_save();
    }
}

void run_scoring::result_disp() {
    general& g = *general1;
    const playdata& pd = g.pdata;
    const int st = static_cast<int>(pd.stage);
    const board_layout& b = BOARDS[st >= 0 && st < STAGE_COUNT ? st : 0];
    rt.objects.destroy(result_board);
    result_board = rt.templates.instantiate(rt.objects, b.pf_name, root, &rt.log);
    if (game_object* r = result_board.get()) r->local_position = {0, 0, 0};
    // without its board the figures still show, on the play field
    obj_ref parent = result_board ? result_board : root;
    for (int i = 0; i < b.rows; ++i) {
        const board_row& row = b.row[i];
        anim_cont1->effect_set({.type = efftype::POINT_RESULT, .pos1 = row.pos, .scale1 = RESULT_NUMBER_SCALE,
            .prm1 = pd.score[row.counter], .parent = parent});
        // the board's caption labels "caption0".. stand on the figures' lines
        if (obj_ref c = rt.objects.find_child(result_board, "caption" + std::to_string(i))) {
            c->local_position = {CAPTION_X, row.pos.y, row.pos.z};
            if (c->label) set_text_fitting(rt.text, *c->label, caption(g, row.counter), c->label->font_size, CAPTION_ROOM);
        }
    }
    set_active(btn_share, true);
    set_active(gentle_mark, run_speed != 100);
    set_active(rt.objects.find_child(result_board, "newrecord"), pd.flg_new_record);
    set_active(text_newrecord, pd.flg_new_record);
    if (obj_ref m = rt.objects.find_child(result_board, "medal")) {
        m->renderer.enabled = true;
        m->renderer.image = g.your_medal(pd.stage, pd.score[SCORE_TOTAL]);
    }
}

}  // namespace kw
