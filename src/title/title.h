// The title screen's controller on "title_controler": builds the screen when the scene starts
// (logo, sky colour and clouds, the stage carousel with each stage's high score and medal, the
// sound and character selectors, the how-to pages), runs the title's own fixed-step tick with its
// small state machine, and zooms into the chosen stage before handing over to the run.
// Units: world units of the 640-wide design, ticks of 1/60 s.
#pragma once

#include <array>
#include <cstdint>

#include "core/records.h"
#include "core/root_controllers.h"
#include "platform/object.h"
#include "platform/tween.h"
#include "platform/types.h"
#include "title/settings_panel.h"

namespace kw {

struct runtime;
class general;
class sound;
class anim_cont;
class ruby_text;

// The title screen's states.
enum class titlemode : int32_t {
    NONE = 0,         // the tick does nothing
    TITLE = 1,        // the carousel is shown and can be swiped
    HOWTO1 = 2,       // first how-to page of kanagawa
    HOWTO2 = 3,       // first how-to page of moonlight
    HOWTO3 = 4,       // first how-to page of redfuji
    HOWTO4 = 5,       // first how-to page of night
    HOWTO_CONT1 = 6,  // second page after HOWTO1
    HOWTO_CONT2 = 7,  // second page after HOWTO2, HOWTO3 and HOWTO4
    GO_TO_PLAY = 8,   // zoom into the chosen stage, then leave for the run
    SETTINGS = 9,     // the settings panel is open over the carousel, which stands still
};
const char* name_of(titlemode m);

class title : public behaviour {
public:
    // c: the root's controllers, taken up when the screen is built
    title(runtime& rt, const root_controllers& c);
    // Unloading: the title's effects and its high-score figures go.
    ~title() override;

    // The screen is built on the scene's first frame. A title that is unloaded in the tick that
    // loaded it (a run was already requested) is never built.
    void start() override;
    void created();
    // The player asked for less motion: no zoom into a run, still swipe marks.
    bool reduced_motion() const;
    void update(float frame_dt) override;  // at most two ticks per displayed frame
    void framework();                      // one tick

    // ---- buttons ----
    void push_play_start(int st1);
    void push_change_se();
    void push_change_bgm();
    void push_character_change();
    void push_howto();
    void push_howto_next();
    // The developer page's two buttons: the support mail and the developer's page.
    void OpenMailer();
    void open_twitter();
    void disp_volume();
    void disp_character();
    // The best-run seal of stage st1's card (title_replays.cpp): its kept best run played again.
    void push_watch_best(int st1);

    // ---- the carousel ----
    void scroll_check();
    // One page of the carousel towards dir (1: the page on the right), as a swipe turns it; false
    // at either end of the strip, off the carousel's state, or while the last turn holds it.
    bool page_step(int dir);
    bool page_turning() const { return pic_scr_cnt > 0; }
    void pic_change();
    void pic_size_change(float degree);
    void sc_mark_fadeout();
    // The page after (dir 1) or before (dir -1) a page in the strip's order, or -1 at the ends.
    static int neighbour_page(int menu_pic, int dir);
    // Whether menu_pic names one of the seven pages.
    static bool is_page(int menu_pic);
    // The stage whose card a page is, or -1 for the other pages.
    static int stage_of_page(int menu_pic);
    // The picture of a page, or an empty handle.
    obj_ref pic_of(int menu_pic) const;

    // ---- the how-to pages ----
    void howto_un_disp();
    void disp_eff_howto();
    void howto_open();  // first tick of a page state
    obj_ref howto_page(titlemode m) const;

    // the scene's objects (title.json), found by name when the scene is built
    obj_ref root;  // parent of the clouds
    obj_ref canvas1;
    obj_ref logo;
    obj_ref scroll_root;
    obj_ref img_se, img_bgm;
    obj_ref pic1, pic2, pic4, pic5, pic6, pic7, pic8;
    obj_ref pic_text;
    obj_ref cha_img;
    obj_ref btn_howto;
    obj_ref eff_howto;
    obj_ref img_sc1, img_sc2;
    obj_ref howto1, howto2, howto3, howto4, howto_cont1, howto_cont2;
    std::array<obj_ref, 15> howto_txt{};  // howto_txt[k - 1] is the label "howto_txtk"
    obj_ref meadal_kanagawa, meadal_moon, meadal_redfuji, meadal_dannoura;
    obj_ref img_touch;
    obj_ref btn_mail, btn_link;
    obj_ref camera_title;

    sound* sound1 = nullptr;
    general* general1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    ruby_text* pic_text_ruby = nullptr;
    float time1 = 0;
    titlemode mode = titlemode::TITLE;
    std::array<obj_ref, STAGE_COUNT> hiscore{};
    // the best-run seal on each stage's card: only on a stage whose best run is kept
    std::array<obj_ref, STAGE_COUNT> best_run{};
    int32_t pic_scr_cnt = 0;
    std::array<float, 8> picpos_x{};
    bool sc_mark_disp_on = false;
    bool flg_img_touch = false;
    // A second finger joined the touch under way (a pinch, a palm): until every finger has
    // lifted, the first finger's moves are no swipe of the carousel.
    bool more_fingers = false;
    // False once the zoom has handed over to the run: no more ticks.
    bool running = true;
    // A stage tapped before its art is in (the browser fetches it while the title runs): its card
    // shows how much has arrived and the run starts once all of it is in. -1: none waiting.
    int waiting_stage = -1;
    obj_ref wait_figure;  // the arrived percentage on the waiting card
    // the "not played yet" line on the card of each stage without a record (empty handles else)
    std::array<obj_ref, STAGE_COUNT> not_played{};
    // clouds beyond the fifteen, on a screen taller than 16:9
    int extra_clouds = 0;

    static constexpr int PAGE_COUNT = 7;
    static constexpr int PAGE_ORDER[PAGE_COUNT] = {0, 1, 3, 4, 5, 6, 7};
    static constexpr float PIC_PITCH = 440;     // strip units between two pages
    static constexpr float PIC_SELECTED = 1.3f;  // scale of the current page's picture
    static constexpr int SCROLL_LOCK = 16;      // ticks after a page change before the next swipe
    static constexpr float STRIP_FOLLOW = 0.15f;
    static constexpr float SWIPE_PRESS_LIMIT = 0.1f;  // |cont_lr_analog| above this: a swipe, not a press
    static constexpr int TITLE_INPUT_TICK = 40;  // buttons react after this many ticks
    static constexpr int ZOOM_TICKS = 50;
    static constexpr float ZOOM_STEP = 6;        // camera half-height lost per tick of the zoom
    static constexpr int HOWTO_RING_PERIOD = 70;

    runtime& rt;
    // the panel over the title, opened by the seal right of the logo
    settings_panel settings;

private:
    void register_handlers();
    void assign_art();
    void set_interactable(bool on);
    bool tappable(obj_ref button, const char* handler) const;
    void set_active(obj_ref o, bool on);
    void set_mode(titlemode m);
    void set_label(obj_ref o, const std::string& text);
    void set_howto_texts();
    // Every text of the title anew, after the player chose another language.
    void write_texts();
    void set_up_settings();
    // the steps of created(), in their order
    void set_up_canvas();
    void start_visit();
    void show_logo();
    void start_swipe_marks();
    void paint_sky();
    void extend_clouds();
    void show_link_buttons();
    void show_not_played(int k, obj_ref card);
    void show_stage_records();
    void show_medals();
    void show_best_runs();
    // the stage's files: asks for them first while its card is shown; a tap waits for them
    void want_shown_stage();
    void wait_for_stage(int st1);
    void show_wait();
    void end_wait();
    void start_tween(obj_ref o, tween_property p, Vector3 to, float duration, int loops = 0);

    root_controllers root_;
    bool set_up_ = false;
};

// Builds the title scene under scene_root: its objects from assets/scenes/title.json, then
// "title_controler" with the title controller, handed the root's controllers.
void build_title_scene(runtime& rt, obj_ref scene_root, const root_controllers& c);

}  // namespace kw
