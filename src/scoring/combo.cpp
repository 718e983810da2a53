// The stage bonuses: combos of catches (redfuji), the stock of ghost fires cashed in at the
// archer's fan (night), and the plovers that fly up while the surfer is high (moonlight). The
// creatures' catch rules call the first three; the run's tick the others.
#include <algorithm>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "scoring/run_scoring.h"
#include "sound/captions.h"
#include "sound/sound.h"

namespace kw {

namespace {

constexpr int COMBO_COUNT_MAX = 200;
constexpr int FIRE_STOCK_MAX = 99;
constexpr int THUNDER_STOCK = 20;          // a stock this large is cashed in with a thunderbolt
constexpr int BIG_BONUS = 100;             // from this many points the louder fanfare
constexpr float COMBO_EDGE = 48;           // combo numbers stay this far inside the side limits
constexpr float GAUGE_MIX = 0.03f;         // seconds
constexpr float GAUGE_TIME_SCALE = 2.f / 3;  // the gauge's 2 s animation runs over the 180-tick window
const Vector3 POINT_BELOW_GAUGE{0, -8, 0};
const Vector3 NUMBER_ON_GAUGE{0, 8, -1};
const Vector3 GAUGE_AWAY{0, 400, 0};       // up out of the way while a combo's points show
constexpr float CHIDORI_PAY_Y = 240;       // coming down below this pays the flight's plovers
constexpr float CHIDORI_FLY_Y = 360;       // at or above this a plover flies up
constexpr int CHIDORI_PERIOD = 16;         // ticks between plovers
const Vector3 CHIDORI_POINT_POS{160, 200, 0};

}  // namespace

void run_scoring::combo_plus(Vector3 pos) {
    general& g = *general1;
    playdata& pd = g.pdata;
    if (!pd.enable_combo) return;
    pd.combo_count = std::min(pd.combo_count + 1, COMBO_COUNT_MAX);
    pd.combo_frame = general::COMBO_MAX_FRAME;
    if (pd.score[COUNT_COMBOMAX] < pd.combo_count) pd.score[COUNT_COMBOMAX] = pd.combo_count;
    if (game_object* c = combo_gauge.get()) {
        c->active = true;
        play_animation(*c, "anim1", false, GAUGE_TIME_SCALE, GAUGE_MIX);
    }
    if (combo_number) {
        set_active(combo_number, true);
        g.set_pf_number(pd.combo_count, false, combo_number, WHITE, true);
    }
    const float edge = g.PLAYER_LIMITX - COMBO_EDGE;
    anim_cont1->effect_set({.type = efftype::COMBO_NUMBER, .pos1 = {std::clamp(pos.x, -edge, edge), pos.y, pos.z},
        .prm1 = pd.combo_count, .parent = root});
}

void run_scoring::combo_routine() {
    general& g = *general1;
    playdata& pd = g.pdata;
    if (!pd.enable_combo) return;
    if (pd.combo_frame > 0) {
        --pd.combo_frame;
        if (pd.combo_frame == 0) {
            const int p = g.combo_score[static_cast<size_t>(std::clamp(pd.combo_count, 0, COMBO_COUNT_MAX))];
            anim_cont1->effect_set({.type = efftype::POINT_COMBO, .pos1 = g.combo_disp_pos + POINT_BELOW_GAUGE,
                .flip = 0, .scale1 = 0, .prm1 = p, .parent = root});
            pd.score[SCORE_TOTAL] += p;
            sound1->PlaySound(p >= BIG_BONUS ? se_name::BONUS2 : se_name::BONUS1);
            sound1->caption(caption_cue::COMBO);
            pd.combo_count = 0;
            set_active(combo_gauge, false);
            set_active(combo_number, false);
        }
    }
    const bool away = pd.disp_combo_point;
    if (game_object* c = combo_gauge.get()) c->local_position = g.combo_disp_pos + (away ? GAUGE_AWAY : Vector3{});
    if (game_object* c = combo_number.get())
        c->local_position = g.combo_disp_pos + NUMBER_ON_GAUGE + (away ? GAUGE_AWAY : Vector3{});
}

void run_scoring::firecombo_get_fire() {
    general& g = *general1;
    playdata& pd = g.pdata;
    pd.fire_stock = std::min(pd.fire_stock + 1, FIRE_STOCK_MAX);
    g.set_pf_number(pd.fire_stock, false, fire_number, WHITE, true);
    set_active(fire_gauge, true);
    set_active(fire_number, true);
}

void run_scoring::firecombo_set_fan() {
    general& g = *general1;
    playdata& pd = g.pdata;
    if (pd.fire_stock <= 0) return;
    const int stock = std::min(pd.fire_stock, FIRE_STOCK_MAX);
    const int p = g.firecombo_score[static_cast<size_t>(stock)];
    anim_cont1->effect_set({.type = efftype::POINT_COMBO, .pos1 = g.combo_disp_pos + POINT_BELOW_GAUGE, .flip = 0,
        .scale1 = 0, .prm1 = p, .parent = root});
    pd.score[SCORE_TOTAL] += p;
    if (pd.score[COUNT_BONUSMAX] < p) pd.score[COUNT_BONUSMAX] = p;
    sound1->caption(caption_cue::BONUS);
    if (stock >= THUNDER_STOCK) {
        sound1->PlaySound(se_name::KAMINARI);
        sound1->caption(caption_cue::LIGHTNING);
        anim_cont1->effect_set({.type = efftype::KAMINARI, .pos1 = {0, 0, 0}, .parent = root});
    }
    pd.fire_stock = 0;
    set_active(fire_gauge, false);
    set_active(fire_number, false);
}

void run_scoring::bonus_chidori() {
    playdata& pd = general1->pdata;
    if (pd.ch_pos.y < CHIDORI_PAY_Y && chidori_bonus > 0) {
        pd.score[SCORE_TOTAL] += chidori_bonus;
        anim_cont1->effect_set({.type = efftype::POINT_PLAY, .pos1 = CHIDORI_POINT_POS, .prm1 = chidori_bonus,
            .parent = root});
        if (chidori_bonus >= BIG_BONUS) sound1->PlaySound(se_name::BONUS3);
        sound1->caption(caption_cue::BONUS);
        chidori_stock = 0;
        chidori_bonus = 0;
    }
    if (pd.ch_pos.y >= CHIDORI_FLY_Y && pd.cnt % CHIDORI_PERIOD == 1) {
        ++chidori_stock;
        sound1->PlaySound(se_name::CHIDORI);
        anim_cont1->effect_set({.type = efftype::CHIDORI, .pos1 = {0, 0, 0}, .parent = root});
        ++chidori_bonus;
        ++pd.score[COUNT_CHIDORI];
    }
}

}  // namespace kw
