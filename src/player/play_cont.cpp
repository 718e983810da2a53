// The play scene's controller: the run's set-up and the stage's look, the fixed-step loop, the
// order of the run's tick, and the teardown.
#include "player/play_cont.h"

#include "core/general.h"
#include "core/label_fit.h"
#include "core/marks.h"
#include "core/prefs.h"
#include "core/ruby_text.h"
#include "core/scene_file.h"
#include "effects/anim_cont.h"
#include "links/share.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "waves/wave_controler.h"

namespace kw {

namespace {

constexpr float SURFER_SCALE = 150;      // the characters' skeletons are laid out in 1/150 world units
constexpr float TALL_LAYOUT_RAISE = 48;  // the play field and the interface sit this much higher on tall screens
constexpr float PANEL_PARK = 224;        // the pause panel waits this far above its resting place
constexpr float PAUSE_BUTTON_INSET = 56; // from the left edge of the design screen
constexpr float PAUSE_BUTTON_RAISE = 24; // above the panel's resting height
// The new-record plate's room for its caption, between the vermilion marks at its ends.
constexpr float NEWRECORD_ROOM = 290;
constexpr const char* RESUME_MARK = "▶";  // drawn on the resume button

// The stage's look, in stage order.
struct stage_look {
    bool enable_combo;
    Color camera;
    Color wave_mask;
    const char* back_img;
    bool moves_back_img;  // night keeps the position the scene gives the picture
    Vector3 back_pos;
    Color splash;
};
constexpr stage_look LOOKS[STAGE_COUNT] = {
    {false, {0.85546875f, 0.7734375f, 0.6171875f, 1}, {0.078125f, 0.17578125f, 0.296875f, 1}, "image/back3", true,
     {0, 224, 100}, {1, 1, 1, 1}},
    {false, {0.08203125f, 0.16015625f, 0.19921875f, 1}, {0.09375f, 0.13671875f, 0.16015625f, 1}, "image/back4", true,
     {0, 192, 100}, {1, 1, 1, 1}},
    {true, {0.2109375f, 0.41015625f, 0.5625f, 1}, {0.078125f, 0.17578125f, 0.296875f, 1}, "image/back1", true,
     {0, 152, 100}, {1, 1, 1, 1}},
    {true, {0.046875f, 0.046875f, 0.046875f, 1}, {0.046875f, 0.046875f, 0.046875f, 1}, "image/back2", false,
     {0, 0, 0}, {0.5f, 0.5f, 0.55f, 1}},
};

// redfuji's banded morning clouds behind the mountain (z 110): height and picture
struct cloud_band {
    float y;
    int picture;
};
constexpr cloud_band FUJI_CLOUDS[12] = {{370, 3}, {340, 2}, {310, 0}, {285, 1}, {260, 7}, {235, 6},
                                        {210, 5}, {190, 4}, {170, 3}, {150, 2}, {130, 1}, {112, 0}};
// night's black clouds in front of the sky (z 90)
struct black_cloud {
    float x, y, scale;
};
constexpr black_cloud NIGHT_CLOUDS[7] = {{-40, 620, 1.8f},  {240, 560, 1.7f}, {-240, 560, 1.5f}, {-320, 400, 0.9f},
                                         {-100, 340, 0.8f}, {0, 460, 1.3f},   {160, 400, 1.3f}};

int stage_index(stagename s) {
    const int i = static_cast<int>(s);
    return i >= 0 && i < STAGE_COUNT ? i : 0;
}

}  // namespace

play_cont::play_cont(runtime& r) : scoring(r), replays(r), rt(r) {}

skeleton_player* play_cont::player_anim() const {
    game_object* g = player_sprite.get();
    return g ? g->skeleton.get() : nullptr;
}

// ---- teardown ---------------------------------------------------------------------------------

play_cont::~play_cont() {
    // the wave field is still there: its component comes after this one (build_play_scene)
    if (wave_cont1) wave_cont1->destroy();
    // when the app shuts down the root scene may already be gone, and the pool with it
    if (anim_cont1 && main_controler_.alive()) anim_cont1->delete_effect_all();
    for (obj_ref o : {sp_guide, player_sprite, ad_preview}) rt.objects.destroy(o);
    // the root camera is shared with the title
    if (set_up_) rt.main_camera.background = camera_background_before_;
}

// ---- set-up -----------------------------------------------------------------------------------

void play_cont::created(const root_controllers& rc, wave_controler* waves) {
    main_controler_ = rc.main_controler;
    sound1 = rc.snd;
    general1 = rc.gen;
    anim_cont1 = rc.anim;
    wave_cont1 = waves;
    if (!general1 || !sound1 || !anim_cont1) {
        rt.log.write("play_cont: general, sound or anim_cont is missing");
        return;
    }
    set_up_ = true;
    scoring.setup(*general1, *sound1, *anim_cont1, root, btn_share, text_newrecord);
    // the player's game speed holds for the whole run; a gentler one keeps its own best
    scoring.run_speed = rc.prefs ? rc.prefs->get().speed : 100;
    scoring.gentle_mark = gentle_mark;
    replays.setup(*general1, rc.replays, btn_watch, btn_send, replay_seal);
    // read with the scene, not in a tick: a lesson finished in an earlier run can be skipped
    {
        const int st = static_cast<int>(general1->pdata.stage);
        lesson_skippable = st >= 0 && st < STAGE_COUNT && marks_load(rt).lesson_done[static_cast<size_t>(st)];
    }
    // each step may use what the ones before it made
    take_camera_and_interface();
    lay_out_for_the_screen();
    hold_result_buttons();
    count_the_run();
    make_surfer();
    make_guide();
    scoring.start_run();
    set_captions();
    make_lesson_note();
    reset_run_state();
    sound1->wave_sound_play();  // the surf
    set_pause_controls();
    reset_surfer_state();
    stage_setting();
}

void play_cont::take_camera_and_interface() {
    camera_background_before_ = rt.main_camera.background;
    rt.main_camera.half_height = general1->CAMERA_HEIGHT;
    if (game_object* c = canvas_play.get())
        if (ui_canvas* cv = c->get_component<ui_canvas>()) cv->interactable = true;
    register_handlers();
    links1 = share_setup(rt);
}

void play_cont::lay_out_for_the_screen() {
    const general& g = *general1;
    const bool tall = g.pdata.layout1 == layout_type::VERTICAL;
    const Vector3 raise = tall ? Vector3{0, TALL_LAYOUT_RAISE, 0} : Vector3{};
    for (obj_ref o : {root, canvas_play})
        if (game_object* go = o.get()) go->local_position = raise;
    // the lesson window's centre stands a fixed height above the screen's bottom, lifted on a
    // tall screen with the raised play field (world units)
    constexpr float ABOVE_BOTTOM = 160, TALL_LIFT = 128, TALL_TRIM = 4, NORMAL_TRIM = 2;
    tutorial_window_y = tall ? ABOVE_BOTTOM - g.CAMERA_HEIGHT + TALL_LIFT - TALL_TRIM
                             : ABOVE_BOTTOM - g.CAMERA_HEIGHT - NORMAL_TRIM;
}

// The result's buttons wait hidden or untappable.
void play_cont::hold_result_buttons() {
    set_active(btn_share, false);
    set_active(btn_retry, false);
    set_active(gentle_mark, false);
    set_active(lesson_skip, false);
    set_active(pf_ad_myapp, false);
    if (obj_ref b = button_of(rt, btn_ad_myapp))
        if (ui_button* ub = b->get_component<ui_button>()) ub->interactable = false;
    if (game_object* s = btn_share.get()) {
        s->image.enabled = true;
        s->image.image = general1->sprite_menu(1, "btn_share2");
    }
}

void play_cont::count_the_run() {
    general& g = *general1;
    const int st = stage_index(g.pdata.stage);
    g.save1.play_count[st] += 1;
    g.pdata.flg_new_record = false;
    ad_myapp = g.save1.play_count[st];
}

// The surfer's template may not exist yet: the run goes on without a picture.
void play_cont::make_surfer() {
    const general& g = *general1;
    chnum = g.save1.character;
    if (chnum < 0 || chnum >= static_cast<int>(g.ch_param.size())) chnum = 0;
    player_sprite = rt.templates.instantiate(rt.objects, g.ch_param[chnum].pf_name, root, &rt.log);
    if (game_object* p = player_sprite.get()) {
        p->local_position = {0, 0, 0};
        p->local_scale = {SURFER_SCALE, SURFER_SCALE, 1};
    }
}

// The lesson's gesture guide.
void play_cont::make_guide() {
    sp_guide = rt.templates.instantiate(rt.objects, "pf_guide", root, &rt.log);
    if (game_object* s = sp_guide.get()) {
        s->active = false;
        s->renderer.sorting_order = 1;  // over the lesson window at the same depth
    }
}

void play_cont::set_captions() {
    const general& g = *general1;
    if (game_object* t = pause_text.get())
        if (t->label)
            t->label->set_text(g.string_localize("終了する", "Quit", "結束遊戲", "结束游戏", "경기 종료", "Fin de jeu"));
    if (game_object* t = text_newrecord.get())
        if (t->label)
            set_text_fitting(rt.text, *t->label,
                g.string_localize("新 記 録", "New Record ", "新 紀 錄", "新 纪 录", "신 기 록", "Nouveau score"),
                t->label->font_size, NEWRECORD_ROOM);
    set_active(text_newrecord, false);
    set_active(scoring.pf_score, true);
    if (game_object* t = tutorial_text.get()) tutorial_ruby = t->get_component<ruby_text>();
}

void play_cont::reset_run_state() {
    playdata& pd = general1->pdata;
    pd.whale_water_hit = false;
    pd.fan_get_count_in_jump = 0;
    tutorial_mode = LESSON_CHOOSE;
    tutorial_cnt = 0;
    set_active(tutorial_mask, false);
    pd.cnt = 0;
    pd.flg_pause = false;
}

// The pause button shows, the panel waits parked above its place.
void play_cont::set_pause_controls() {
    const general& g = *general1;
    set_active(btn_pause_on, true);
    set_active(btn_pause_off, false);
    set_active(btn_ok, false);
    set_active(panel_quit, true);
    if (game_object* p = panel_quit.get()) p->local_position = {0, g.panel_quit_pos.y + PANEL_PARK, 0};
    const Vector3 pause_pos{g.SC_WIDTH * -0.5f + PAUSE_BUTTON_INSET, g.panel_quit_pos.y + PAUSE_BUTTON_RAISE, 0};
    // the resume button takes the pause button's place
    for (obj_ref o : {btn_pause_on, btn_pause_off})
        if (game_object* b = o.get()) b->local_position = pause_pos;
    if (obj_ref mark = rt.objects.find_child(btn_pause_off, "mark"))
        if (mark->label) mark->label->set_text(RESUME_MARK);
}

// START places the surfer on the first wave.
void play_cont::reset_surfer_state() {
    playdata& pd = general1->pdata;
    pd.ride_num = 0;
    pd.ride_num_last = 0;
    pd.ch_spd = {};
    pd.ch_pos_sub = {};
    pd.ch_spd_sub = {};
    drawn_shift = {};
    pd.ch_flip = 1;
    pd.wave_sound_wait = 0;
    pd.ch_live = false;
    pd.oneshot_animation_cnt = 0;
    pd.player_flip_diplay_frame = 0;
    set_active(player_sprite, false);
}

void play_cont::stage_setting() {
    general& g = *general1;
    playdata& pd = g.pdata;
    const stage_look& look = LOOKS[stage_index(pd.stage)];

    pd.enable_combo = look.enable_combo;
    rt.main_camera.background = look.camera;
    if (game_object* m = wave_mask.get()) m->renderer.color = look.wave_mask;
    if (game_object* b = back_img.get()) {
        b->renderer.enabled = true;
        b->renderer.image = rt.sprites.resource(look.back_img);
        if (look.moves_back_img) b->local_position = look.back_pos;
    }
    pd.splash_color = look.splash;

    if (pd.stage == redfuji) {
        for (const cloud_band& c : FUJI_CLOUDS)
            anim_cont1->effect_set({.type = efftype::CLOUD1, .pos1 = {0, c.y, 110}, .prm1 = c.picture,
                .parent = root});
    } else if (pd.stage == night) {
        for (const black_cloud& c : NIGHT_CLOUDS)
            anim_cont1->effect_set({.type = efftype::CLOUD2, .pos1 = {c.x, c.y, 90}, .scale1 = c.scale,
                .parent = root});
    }
    scoring.stage_figures();
}

// ---- the loop and the tick --------------------------------------------------------------------

void play_cont::update(float frame_dt) {
    if (!running || !general1) return;
    if (wave_cont1) {
        const float step = 1.0f / static_cast<float>(general::FRAMERATE);
        // paused, the runtime's time scale is 0 and no game time passes; time still owed from a
        // slow frame waits for the end of the pause
        time1 += frame_dt * rt.time_scale;
        const bool paused = rt.time_scale <= 0;
        // strict: exactly one tick's worth of time does not yet run a tick; never more than two per frame
        if (!paused && time1 > step) {
            framework();
            time1 -= step;
        }
        if (!paused && time1 > step && running) {
            framework();
            time1 -= step;
        }
    }
    panel_quit_disp();
    play_end_routine();
    replays.frame();
}

void play_cont::framework() {
    playdata& pd = general1->pdata;
    ++pd.cnt;
    // waves, then the creatures and their hits on the surfer as the previous tick left it
    wave_cont1->framework();
    move_player();
    if (pd.stage == moonlight) scoring.bonus_chidori();
    else if (pd.stage == redfuji) scoring.combo_routine();
    disp_player();
    scoring.score_disp();
    tutorial_disp();
}

}  // namespace kw
