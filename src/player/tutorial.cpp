// The run's opening: on kanagawa a lesson in riding up to higher waves with sideways swipes, on
// moonlight one in the short jump with an upward swipe, on the other stages none. The lesson
// decides whether short jumps and drops are allowed for the run, and the stage's music starts
// when the opening is over. Every step waits at least 60 ticks.
#include <memory>
#include <string>

#include "core/general.h"
#include "core/marks.h"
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
// The skip mark sits on the top edge of the lesson window at its right end, clear of the text;
// world units from the window's centre (the window is 612 x 312)
constexpr Vector2 SKIP_MARK{240, 158};

size_t stage_slot(stagename s) {
    const int i = static_cast<int>(s);
    return static_cast<size_t>(i >= 0 && i < STAGE_COUNT ? i : 0);
}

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

// The lesson's lines in the device's language.
std::string play_cont::lesson_line(lesson_text t) const {
    const general& g = *general1;
    switch (t) {
        case lesson_text::RIDE_UP:
            return g.string_localize("ジャンプで[上:うえ]の[波:なみ]に[乗:の]ろう", "Let's ride the wave above.",
                                     "乘上上方波浪吧", "上到上面的波浪", "위의 파도를 타고 가자",
                                     "Montons sur la vague du haut!");
        case lesson_text::GOOD:
            return g.string_localize("その[調子:ちょうし]", "Good !", "很好", "很好", "좋아요", "C'est cool");
        case lesson_text::SHORT_JUMP:
            return g.string_localize("ショートジャンプ", "Short jump", "小跳躍", "小跳", "쇼트 점프", "Petit saut");
    }
    return {};
}

// A copy of the lesson's label beside it, hidden until a step without words needs it.
void play_cont::make_lesson_note() {
    const game_object* t = tutorial_text.get();
    if (!t || !t->label) return;
    lesson_note = rt.objects.create("lesson_note", rt.objects.parent_of(tutorial_text));
    game_object* n = lesson_note.get();
    if (!n) return;
    n->active = false;
    n->local_position = t->local_position;
    n->label = std::make_unique<text_label>();
    n->label->enabled = true;
    n->label->color = t->label->color;
    n->label->font_size = t->label->font_size;
    n->label->align = t->label->align;
    n->label->rect_size = t->label->rect_size;
    n->label->sorting_order = t->label->sorting_order;
    lesson_note_ruby = ruby_text::attach(rt, lesson_note);
}

// What the window says while the step's own text is away: the line of the hint about to come,
// or of the gesture shown without words (the left swipe rides the wave above as the right one).
void play_cont::lesson_note_update() {
    game_object* n = lesson_note.get();
    if (!n || !n->label) return;
    std::string line;
    switch (tutorial_mode) {
        case KANAGAWA_HINT_RIGHT: case KANAGAWA_HINT_LEFT: case KANAGAWA_TO_WAVE2:
            line = lesson_line(lesson_text::RIDE_UP);
            break;
        case KANAGAWA_HINT_GOOD: case MOONLIGHT_HINT_GOOD: line = lesson_line(lesson_text::GOOD); break;
        case MOONLIGHT_HINT_UP: line = lesson_line(lesson_text::SHORT_JUMP); break;
        default: break;
    }
    const game_object* t = tutorial_text.get();
    const bool text_says_something = t && t->active && t->label && t->label->text.find_first_not_of(' ') != std::string::npos;
    if (text_says_something) line.clear();
    if (line == lesson_note_line) return;
    lesson_note_line = line;
    // as the lesson's label: the text changes hidden, the readings are cut when it is shown
    if (lesson_note_ruby) lesson_note_ruby->disable();
    n->active = false;
    if (line.empty()) return;
    n->local_position = {0, tutorial_window_y + TEXT_ABOVE_WINDOW, 0};
    n->label->set_text(line);
    n->active = true;
    if (lesson_note_ruby) lesson_note_ruby->enable();
}

void play_cont::lesson_step_to(int step) {
    set_active(sp_guide, false);
    show_tutorial_text(false);
    tutorial_mode = step;
    tutorial_cnt = 0;
}

void play_cont::lesson_open_window() {
    set_active(tutorial_mask, true);
    if (game_object* m = tutorial_mask.get()) m->local_position = {0, tutorial_window_y, WINDOW_Z};
    show_tutorial_text(false);
    if (game_object* k = lesson_skip.get()) k->local_position = {SKIP_MARK.x, tutorial_window_y + SKIP_MARK.y, 0};
    set_active(lesson_skip, lesson_skippable);
}

void play_cont::lesson_close_window() {
    if (!tutorial_mask) return;
    tween_def t;
    t.target = tutorial_mask;
    t.property = tween_property::local_position;
    t.to = {0, WINDOW_GONE_Y, WINDOW_Z};
    t.duration = WINDOW_CLOSE;
    rt.tweens.start(t);
}

void play_cont::lesson_end() {
    general1->pdata.during_tutorial = false;
    set_active(lesson_skip, false);
    sound1->bgm_play();
}

// The lesson played to its end: later runs of the stage offer to skip it.
void play_cont::lesson_finished() {
    const stagename st = general1->pdata.stage;
    player_marks marks = marks_load(rt);
    bool& done = marks.lesson_done[stage_slot(st)];
    if (done) return;
    done = true;
    marks_save(rt, marks);
}

// The skip mark tapped: the window goes as it does at the lesson's end, the stage's music starts
// and the field scrolls at the stage's pace; the rules the lesson chose for the run stay.
void play_cont::push_skip_lesson() {
    if (!general1 || !tappable(lesson_skip, "push_skip_lesson") || !lesson_skippable) return;
    if (tutorial_mode == LESSON_CHOOSE || tutorial_mode >= LESSON_OVER) return;
    sound1->PlaySound(se_name::BTN3);
    set_active(sp_guide, false);
    show_tutorial_text(false);
    lesson_close_window();
    lesson_end();
    tutorial_cnt = 0;
    tutorial_mode = LESSON_OVER;
}

void play_cont::tutorial_disp() {
    ++tutorial_cnt;
    switch (tutorial_mode) {
        case LESSON_CHOOSE: lesson_choose(); break;
        case KANAGAWA_HINT_RIGHT: case KANAGAWA_TO_WAVE1: case KANAGAWA_HINT_LEFT: case KANAGAWA_TO_WAVE2:
        case KANAGAWA_HINT_GOOD: case KANAGAWA_TO_WAVE3: case KANAGAWA_CLOSING:
            kanagawa_lesson();
            break;
        case MOONLIGHT_HINT_UP: case MOONLIGHT_TO_WAVE1: case MOONLIGHT_HINT_GOOD: case MOONLIGHT_TO_WAVE2:
        case MOONLIGHT_CLOSING: case MOONLIGHT_ENDING:
            moonlight_lesson();
            break;
        case LESSON_OVER:
            if (tutorial_cnt >= STEP_WAIT + 1) {
                set_active(tutorial_mask, false);
                tutorial_cnt = 0;
                tutorial_mode = LESSON_GONE;
            }
            break;
        default: break;
    }
    lesson_note_update();
}

// kanagawa and moonlight open the window for their lesson; the other stages start their music
// and allow short jumps at once.
void play_cont::lesson_choose() {
    playdata& pd = general1->pdata;
    if (pd.stage == kanagawa) {
        pd.during_tutorial = true;
        pd.enable_short_jump = false;
        lesson_open_window();
        tutorial_cnt = 0;
        tutorial_mode = KANAGAWA_HINT_RIGHT;
    } else if (pd.stage == moonlight) {
        pd.during_tutorial = true;
        pd.enable_short_jump = true;
        lesson_open_window();
        tutorial_cnt = 0;
        tutorial_mode = MOONLIGHT_HINT_UP;
    } else {
        set_active(sp_guide, false);
        show_tutorial_text(false);
        sound1->bgm_play();
        pd.during_tutorial = false;
        pd.enable_short_jump = true;
        set_active(tutorial_mask, false);
        tutorial_cnt = 0;
        tutorial_mode = LESSON_OVER;
    }
}

// Up to wave 3 with sideways swipes.
void play_cont::kanagawa_lesson() {
    const int ride = general1->pdata.ride_num;
    const int cnt = tutorial_cnt;
    switch (tutorial_mode) {
        case KANAGAWA_HINT_RIGHT:
            if (cnt == FIRST_HINT_TICK) {
                show_guide("swipe_right");
                place_window();
                set_tutorial_text(lesson_line(lesson_text::RIDE_UP));
                show_tutorial_text(true);
                // the counter runs on: the hint goes as soon as wave 1 is reached
                tutorial_mode = KANAGAWA_TO_WAVE1;
            }
            break;
        case KANAGAWA_TO_WAVE1:
            if (ride == 1 && cnt >= STEP_WAIT + 1) lesson_step_to(KANAGAWA_HINT_LEFT);
            break;
        case KANAGAWA_HINT_LEFT:
            if (cnt == STEP_WAIT) {
                sound1->PlaySound(se_name::BTN3);
                set_tutorial_text(" ");
                show_guide("swipe_left");
                show_tutorial_text(true);
                tutorial_cnt = 0;
                tutorial_mode = KANAGAWA_TO_WAVE2;
            }
            break;
        case KANAGAWA_TO_WAVE2:
            if (ride >= 2 && cnt >= STEP_WAIT + 1) lesson_step_to(KANAGAWA_HINT_GOOD);
            break;
        case KANAGAWA_HINT_GOOD:
            if (cnt == STEP_WAIT) {
                sound1->PlaySound(se_name::BTN3);
                set_tutorial_text(lesson_line(lesson_text::GOOD));
                show_tutorial_text(true);
                show_guide("swipe_right");
                tutorial_cnt = 0;
                tutorial_mode = KANAGAWA_TO_WAVE3;
            }
            break;
        case KANAGAWA_TO_WAVE3:
            if (ride >= 3 && cnt >= STEP_WAIT + 1) {
                set_active(sp_guide, false);
                show_tutorial_text(false);
                lesson_close_window();
                tutorial_cnt = 0;
                tutorial_mode = KANAGAWA_CLOSING;
            }
            break;
        case KANAGAWA_CLOSING:
            if (cnt >= STEP_WAIT + 1) {
                lesson_finished();
                lesson_end();
                tutorial_cnt = 0;
                tutorial_mode = LESSON_OVER;
            }
            break;
        default: break;
    }
}

// Up to wave 2 with short jumps.
void play_cont::moonlight_lesson() {
    const int ride = general1->pdata.ride_num;
    const int cnt = tutorial_cnt;
    switch (tutorial_mode) {
        case MOONLIGHT_HINT_UP:
            if (cnt == STEP_WAIT) {
                show_guide("swipe_up");
                place_window();
                set_tutorial_text(lesson_line(lesson_text::SHORT_JUMP));
                show_tutorial_text(true);
                tutorial_mode = MOONLIGHT_TO_WAVE1;
            }
            break;
        case MOONLIGHT_TO_WAVE1:
            if (ride >= 1 && cnt >= STEP_WAIT + 1) lesson_step_to(MOONLIGHT_HINT_GOOD);
            break;
        case MOONLIGHT_HINT_GOOD:
            if (cnt == STEP_WAIT) {
                sound1->PlaySound(se_name::BTN3);
                set_tutorial_text(lesson_line(lesson_text::GOOD));
                show_tutorial_text(true);
                show_guide("swipe_up");
                tutorial_cnt = 0;
                tutorial_mode = MOONLIGHT_TO_WAVE2;
            }
            break;
        case MOONLIGHT_TO_WAVE2:
            if (ride >= 2 && cnt >= STEP_WAIT + 1) {
                show_tutorial_text(false);
                set_active(sp_guide, false);
                lesson_close_window();
                tutorial_cnt = 0;
                tutorial_mode = MOONLIGHT_CLOSING;
            }
            break;
        case MOONLIGHT_CLOSING:
            if (cnt == STEP_WAIT) {
                tutorial_cnt = 0;
                tutorial_mode = MOONLIGHT_ENDING;
            }
            break;
        case MOONLIGHT_ENDING:
            if (cnt >= STEP_WAIT + 1) {
                show_tutorial_text(false);
                lesson_finished();
                lesson_end();
                tutorial_cnt = 0;
                tutorial_mode = LESSON_OVER;
            }
            break;
        default: break;
    }
}

}  // namespace kw
