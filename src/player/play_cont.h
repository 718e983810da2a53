// The run's controller on "play_controler": the play scene's set-up and teardown, the fixed-step
// loop and the run's tick (waves, surfer, bonuses, display, score, lesson), the surfer's motion and
// display, pause, quit and the end of a run, and the tutorial. It owns the run's scoring
// (src/scoring). Units: world units, ticks of 1/60 s, degrees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/root_controllers.h"
#include "platform/object.h"
#include "platform/types.h"
#include "player/replay_marks.h"
#include "scoring/run_scoring.h"

namespace kw {

struct runtime;
class general;
class sound;
class anim_cont;
class wave_controler;
class skeleton_player;
class ruby_text;
class outside_links;

class play_cont : public behaviour {
public:
    explicit play_cont(runtime& rt);
    // The teardown of the run: the wave field's objects, every effect and what the set-up made.
    ~play_cont() override;

    // Scene start: takes the root's controllers and the scene's wave field, resets the run's part
    // of the play record and builds the surfer, the score figure and the stage's look. The scene's
    // objects are set before the call (build_play_scene).
    void created(const root_controllers& rc, wave_controler* waves);
    void stage_setting();

    void update(float frame_dt) override;  // at most two ticks per displayed frame, then the panel and the end
    void framework();                      // one tick of the run

    // ---- the surfer's motion (player_motion.cpp) ----
    void move_player();
    void input_lr_move(float force_move);
    void ch_move_right(float force_move);
    void ch_move_left(float force_move);
    void short_jump_turn();
    void go_gameover();

    // ---- the surfer's display (player_display.cpp) ----
    void disp_player();
    void frame_inside(const game_object& figure);
    void board_splash(Vector2 near_pos, Vector2 vec_chnear, float lng1);
    void character_voice();

    // ---- pause, quit and the end of a run (play_flow.cpp) ----
    void push_pause_on();
    void push_pause_off();
    void push_quit();
    void push_ok();
    void push_share();
    void push_myapp();
    void push_retry();        // the result's retry seal: the same stage again, through the same fade
    void push_skip_lesson();  // the lesson window's skip mark, once the stage's lesson was finished
    void panel_quit_disp();   // every displayed frame, also while paused
    void play_end_routine();  // every displayed frame

    // ---- the opening lesson (tutorial.cpp) ----
    // The lesson's steps, the values of tutorial_mode. Each step waits at least 60 ticks.
    enum tutorial_step : int {
        LESSON_CHOOSE = 0,          // the stage picks its lesson
        KANAGAWA_HINT_RIGHT = 1,    // the first hint, 90 ticks in: swipe right to ride up
        KANAGAWA_TO_WAVE1 = 2,
        KANAGAWA_HINT_LEFT = 3,
        KANAGAWA_TO_WAVE2 = 4,
        KANAGAWA_HINT_GOOD = 5,
        KANAGAWA_TO_WAVE3 = 6,
        KANAGAWA_CLOSING = 8,       // the window slides away; then the music
        MOONLIGHT_HINT_UP = 20,     // swipe up for a short jump
        MOONLIGHT_TO_WAVE1 = 21,
        MOONLIGHT_HINT_GOOD = 22,
        MOONLIGHT_TO_WAVE2 = 23,
        MOONLIGHT_CLOSING = 24,     // the window slides away
        MOONLIGHT_ENDING = 25,      // then the music
        LESSON_OVER = 100,          // every stage: the window goes a second after the opening
        LESSON_GONE = 101,
    };
    void tutorial_disp();

    // The run's scores, bonuses and result board.
    run_scoring scoring;
    // The replay's seals: watch and share on the result board, the seal of a replay playing.
    replay_marks replays;

    // the play scene's objects (play.json), found by name when the scene is built
    obj_ref root;  // parent of everything on the play field
    obj_ref btn_pause_on;
    obj_ref btn_pause_off;
    obj_ref panel_quit;
    obj_ref btn_ok;
    obj_ref tutorial_text;
    obj_ref tutorial_mask;
    obj_ref wave_mask;
    obj_ref back_img;
    obj_ref camera_play;
    obj_ref canvas_play;
    obj_ref pause_text;
    obj_ref text_newrecord;
    obj_ref btn_share;
    obj_ref pf_ad_myapp;
    obj_ref btn_ad_myapp;
    obj_ref btn_quit;  // the quit button on panel_quit
    obj_ref btn_retry;     // beside OK on the result
    obj_ref lesson_skip;   // the skip mark on the lesson window
    obj_ref gentle_mark;   // the result's mark of a run at a gentler speed
    obj_ref btn_watch, btn_send, replay_seal;  // the replay's seals (replay_marks)
    // made by the set-up
    obj_ref player_sprite;
    // How far the surfer is drawn from where it is, so that the figure stays inside the picture
    // at the side limits (display only: the rules never see it).
    Vector2 drawn_shift{};
    obj_ref sp_guide;
    // The lesson window's standing line: while the step's own text is hidden or blank (before the
    // first hint, between steps, beside the left swipe) it says what the step asks, so the window
    // is never an empty box. Made with the lesson's label, at its place and in its style.
    obj_ref lesson_note;
    ruby_text* lesson_note_ruby = nullptr;
    std::string lesson_note_line;  // the line it shows, as written (with its readings); empty: hidden

    sound* sound1 = nullptr;
    general* general1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    wave_controler* wave_cont1 = nullptr;
    float time1 = 0;
    int pcnt = 0;
    int tutorial_mode = LESSON_CHOOSE, tutorial_cnt = 0;  // tutorial_mode: a tutorial_step
    int playend_cnt = 0;
    int chnum = 0;
    float tutorial_window_y = 0;
    int ad_myapp = 0;

    // The surfer's animation player: nullptr while its template is missing.
    skeleton_player* player_anim() const;
    // The sharing and link opening on the root, kept from the set-up.
    outside_links* links1 = nullptr;
    // The furigana of the lesson's label.
    ruby_text* tutorial_ruby = nullptr;
    // The preview shown on the cross-promotion panel (made from the presented entry's template).
    obj_ref ad_preview;
    // The app presented on the result (0 plumo, 1 verto) and whether it has a store link.
    int ad_entry = 0;
    bool ad_shown = false;
    // False once the end routine has handed back to the title: no more ticks or frames.
    bool running = true;
    // The result's retry seal was pressed: the end routine starts the stage again.
    bool retry_asked = false;
    // The stage's lesson was finished in an earlier run: its window offers the skip mark.
    bool lesson_skippable = false;

    static constexpr float PLAYER_DEATH_Y = -616;

    runtime& rt;

private:
    obj_ref main_controler_;  // its controllers are gone once it is
    Color camera_background_before_{};
    bool set_up_ = false;

    // motion helpers (player_motion.cpp)
    struct near_info {
        Vector2 q;      // nearest surface point
        Vector2 n;      // unit vector from q to the surfer
        float d = 0;    // distance
        float theta = 0;  // arccos(n.x) in degrees
    };
    near_info near_surface() const;
    Vector3 board_point(float r) const;
    void play_jump_animation();
    // the surfer's skeleton, with the cross-fade always given (0 by default)
    void play_surfer_animation(const char* name, bool loop, float time_scale, float mix = 0);
    // one function per surfer state (move_player's switch)
    void state_start();
    void state_onwave();
    void state_jumpup(bool with_spray);
    void state_jump_short();
    void state_airdown();
    void state_result();
    void rise_step();
    void common_step();
    // The ridden wave gone ends the run; inside it the surfer is pushed up. True when neither.
    bool clear_of_ridden_wave();
    // Back to the riding distance from the surface, stop_share of the speed into it taken away.
    void hold_on_surface(const near_info& nf, float stop_share);
    void riding_animation();
    void land(const near_info& nf);

    // the set-up's steps, in created's order
    void take_camera_and_interface();
    void lay_out_for_the_screen();
    void hold_result_buttons();
    void count_the_run();
    void make_surfer();
    void make_guide();
    void set_captions();
    void reset_run_state();
    void set_pause_controls();
    void reset_surfer_state();

    // buttons and panels (play_flow.cpp)
    bool tappable(obj_ref button_group, const char* handler) const;
    void set_active(obj_ref o, bool on);
    void register_handlers();
    void start_cross_promotion();

    // the lesson's steps and window (tutorial.cpp)
    enum class lesson_text { RIDE_UP, GOOD, SHORT_JUMP };
    std::string lesson_line(lesson_text t) const;
    void lesson_choose();
    void kanagawa_lesson();
    void moonlight_lesson();
    void lesson_step_to(int step);  // the hint and the hand go, the step's count restarts
    void lesson_open_window();
    void lesson_close_window();
    void lesson_end();              // the lesson's rules end and the stage's music starts
    void lesson_finished();         // played to its end: kept in marks.json for later runs
    void show_guide(const char* anim);
    void place_window();
    void set_tutorial_text(const std::string& text);
    void make_lesson_note();
    // After every lesson tick: the standing line for the step, shown while the step's text is not.
    void lesson_note_update();
    void show_tutorial_text(bool on);
};

// Builds the play scene under scene_root: its objects from assets/scenes/play.json (the play
// field "root", "camera_play" and the interface "canvas_play"), then "play_controler" with
// play_cont, wave_controler and stage_data, hands them the root's controllers and each other, and
// starts the run and the wave field.
void build_play_scene(runtime& rt, obj_ref scene_root, const root_controllers& c);

}  // namespace kw
