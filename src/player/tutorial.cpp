// The run's opening: on kanagawa a lesson in riding up to higher waves with sideways swipes, on
// moonlight one in the short jump with an upward swipe, on the other stages none. The lesson
// decides whether short jumps and drops are allowed for the run, and the stage's music starts
// when the opening is over. Every step waits at least 60 ticks.
#include "core/general.h"
#include "core/ruby_text.h"
#include "platform/runtime.h"
#include "player/play_cont.h"
#include "sound/sound.h"

namespace kw {

namespace {

constexpr float GUIDE_SCALE = 100;      // the hand's skeleton is laid out in 1/100 world units
constexpr float GUIDE_GROW = 0.2f;      // seconds
constexpr float TEXT_ABOVE_WINDOW = 96;
constexpr float WINDOW_Z = -100;        // in front of the waves and the surfer
constexpr float WINDOW_GONE_Y = -916;   // below every screen
constexpr float WINDOW_CLOSE = 0.5f;    // seconds
constexpr int FIRST_HINT_TICK = 90;
constexpr int STEP_WAIT = 60;

}  // namespace

void play_cont::show_guide(const char* anim) {
    game_object* g = sp_guide.get();
    if (!g) return;
    g->active = true;
    play_animation(*g, anim, true, std::nullopt, 0);
    g->local_scale = {0, 0, 1};
    tween_def t;
    t.target = sp_guide;
    t.property = tween_property::local_scale;
    t.to = {GUIDE_SCALE, GUIDE_SCALE, 1};
    t.duration = GUIDE_GROW;
    rt.tweens.start(t);
}

void play_cont::place_window() {
    if (game_object* g = sp_guide.get()) g->local_position = {0, tutorial_window_y, WINDOW_Z};
    if (game_object* t = tutorial_text.get()) t->local_position = {0, tutorial_window_y + TEXT_ABOVE_WINDOW, 0};
}

// A label with furigana changes its text hidden: the readings are cut out again when it is shown.
void play_cont::set_tutorial_text(const std::string& text) {
    if (tutorial_ruby) tutorial_ruby->disable();
    if (game_object* t = tutorial_text.get())
        if (t->label) t->label->set_text(text);
}

void play_cont::show_tutorial_text(bool on) {
    set_active(tutorial_text, on);
    if (!tutorial_ruby) return;
    if (on) tutorial_ruby->enable();
    else tutorial_ruby->disable();
}

void play_cont::tutorial_disp() {
    general& g = *general1;
    playdata& pd = g.pdata;
    ++tutorial_cnt;
    const int cnt = tutorial_cnt;

    auto step_on = [&] {
        set_active(sp_guide, false);
        show_tutorial_text(false);
        ++tutorial_mode;
        tutorial_cnt = 0;
    };
    auto close_window = [&] {
        if (!tutorial_mask) return;
        tween_def t;
        t.target = tutorial_mask;
        t.property = tween_property::local_position;
        t.to = {0, WINDOW_GONE_Y, WINDOW_Z};
        t.duration = WINDOW_CLOSE;
        rt.tweens.start(t);
    };
    auto end_lesson = [&] {
        pd.during_tutorial = false;
        sound1->bgm_play();
    };
    auto open_window = [&] {
        set_active(tutorial_mask, true);
        if (game_object* m = tutorial_mask.get()) m->local_position = {0, tutorial_window_y, WINDOW_Z};
        show_tutorial_text(false);
    };
    auto ride_up = [&] {
        return g.string_localize("ジャンプで[上:うえ]の[波:なみ]に[乗:の]ろう", "Let's ride the wave above.", "乘上上方波浪吧",
                                 "上到上面的波浪", "위의 파도를 타고 가자", "Montons sur la vague du haut!");
    };
    auto good = [&] { return g.string_localize("その[調子:ちょうし]", "Good !", "很好", "很好", "좋아요", "C'est cool"); };
    auto short_jump = [&] {
        return g.string_localize("ショートジャンプ", "Short jump", "小跳躍", "小跳", "쇼트 점프", "Petit saut");
    };

    switch (tutorial_mode) {
        case 0:
            if (pd.stage == kanagawa) {
                pd.during_tutorial = true;
                pd.enable_short_jump = false;
                open_window();
                tutorial_cnt = 0;
                tutorial_mode = 1;
            } else if (pd.stage == moonlight) {
                pd.during_tutorial = true;
                pd.enable_short_jump = true;
                open_window();
                tutorial_cnt = 0;
                tutorial_mode = 20;
            } else {
                set_active(sp_guide, false);
                show_tutorial_text(false);
                sound1->bgm_play();
                pd.during_tutorial = false;
                pd.enable_short_jump = true;
                set_active(tutorial_mask, false);
                tutorial_cnt = 0;
                tutorial_mode = 100;
            }
            break;

        // ---- kanagawa: up to wave 3 with sideways swipes ----
        case 1:
            if (cnt == FIRST_HINT_TICK) {
                show_guide("swipe_right");
                place_window();
                set_tutorial_text(ride_up());
                show_tutorial_text(true);
                tutorial_mode = 2;  // the counter runs on: the hint goes as soon as wave 1 is reached
            }
            break;
        case 2:
            if (pd.ride_num == 1 && cnt >= STEP_WAIT + 1) step_on();
            break;
        case 3:
            if (cnt == STEP_WAIT) {
                sound1->PlaySound(se_name::BTN3);
                set_tutorial_text(" ");
                show_guide("swipe_left");
                show_tutorial_text(true);
                tutorial_cnt = 0;
                tutorial_mode = 4;
            }
            break;
        case 4:
            if (pd.ride_num >= 2 && cnt >= STEP_WAIT + 1) step_on();
            break;
        case 5:
            if (cnt == STEP_WAIT) {
                sound1->PlaySound(se_name::BTN3);
                set_tutorial_text(good());
                show_tutorial_text(true);
                show_guide("swipe_right");
                tutorial_cnt = 0;
                tutorial_mode = 6;
            }
            break;
        case 6:
            if (pd.ride_num >= 3 && cnt >= STEP_WAIT + 1) {
                set_active(sp_guide, false);
                show_tutorial_text(false);
                close_window();
                tutorial_cnt = 0;
                tutorial_mode = 8;
            }
            break;
        case 8:
            if (cnt >= STEP_WAIT + 1) {
                end_lesson();
                tutorial_cnt = 0;
                tutorial_mode = 100;
            }
            break;

        // ---- moonlight: up to wave 2 with short jumps ----
        case 20:
            if (cnt == STEP_WAIT) {
                show_guide("swipe_up");
                place_window();
                set_tutorial_text(short_jump());
                show_tutorial_text(true);
                tutorial_mode = 21;
            }
            break;
        case 21:
            if (pd.ride_num >= 1 && cnt >= STEP_WAIT + 1) step_on();
            break;
        case 22:
            if (cnt == STEP_WAIT) {
                sound1->PlaySound(se_name::BTN3);
                set_tutorial_text(good());
                show_tutorial_text(true);
                show_guide("swipe_up");
                tutorial_cnt = 0;
                tutorial_mode = 23;
            }
            break;
        case 23:
            if (pd.ride_num >= 2 && cnt >= STEP_WAIT + 1) {
                show_tutorial_text(false);
                set_active(sp_guide, false);
                close_window();
                tutorial_cnt = 0;
                tutorial_mode = 24;
            }
            break;
        case 24:
            if (cnt == STEP_WAIT) {
                tutorial_cnt = 0;
                tutorial_mode = 25;
            }
            break;
        case 25:
            if (cnt >= STEP_WAIT + 1) {
                show_tutorial_text(false);
                end_lesson();
                tutorial_cnt = 0;
                tutorial_mode = 100;
            }
            break;

        // ---- every stage: the window goes a second after the opening ----
        case 100:
            if (cnt >= STEP_WAIT + 1) {
                set_active(tutorial_mask, false);
                tutorial_cnt = 0;
                tutorial_mode = 101;
            }
            break;
        default: break;
    }
}

}  // namespace kw
