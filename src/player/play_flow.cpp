// How a run is paused, abandoned and ended: the pause and quit buttons, the result state with its
// board and cross-promotion panel, the OK button, and the 49-frame fade back to the title.
#include "core/general.h"
#include "core/scene_file.h"
#include "links/share.h"
#include "platform/runtime.h"
#include "player/play_cont.h"
#include "sound/sound.h"

namespace kw {

namespace {

constexpr float PANEL_PARK = 224;     // the pause panel's parking place above its resting place
constexpr float PANEL_FOLLOW = 0.25f; // share of the distance the panel closes every displayed frame
constexpr int PLAYEND_FRAMES = 50;    // the end routine hands over when its counter reaches this
constexpr int RESULT_BOARD_TICK = 30; // ticks into the result when the board and OK appear
const Vector3 AD_PANEL_START{-210, -900, 0};
const Vector3 AD_PANEL_REST{-210, -420, 0};
constexpr float AD_PANEL_SLIDE = 0.5f;  // seconds
constexpr float AD_PANEL_DELAY = 1;     // seconds

}  // namespace

void play_cont::set_active(obj_ref o, bool on) {
    if (game_object* g = o.get()) g->active = on;
}

// A handler acts only when a tap could have reached its button now: shown, under a canvas that
// takes taps, and enabled. A scripted press of a hidden button therefore does what a finger
// would: nothing, and says so in the log (a real tap never gets here).
bool play_cont::tappable(obj_ref button_group, const char* handler) const {
    obj_ref b = button_of(rt, button_group);
    if (b && ui_input::tappable(rt, b)) return true;
    rt.log.write(std::string(handler) + ": its button cannot be tapped now");
    return false;
}

void play_cont::register_handlers() {
    obj_ref me = owner;
    rt.ui.set_handler("push_pause_on", me, [this](int) { push_pause_on(); });
    rt.ui.set_handler("push_pause_off", me, [this](int) { push_pause_off(); });
    rt.ui.set_handler("push_quit", me, [this](int) { push_quit(); });
    rt.ui.set_handler("push_ok", me, [this](int) { push_ok(); });
    rt.ui.set_handler("push_share", me, [this](int) { push_share(); });
    rt.ui.set_handler("push_myapp", me, [this](int) { push_myapp(); });
    rt.ui.set_handler("push_retry", me, [this](int) { push_retry(); });
    rt.ui.set_handler("push_skip_lesson", me, [this](int) { push_skip_lesson(); });
    rt.ui.set_handler("push_watch", me, [this](int) {
        if (!general1 || !tappable(btn_watch, "push_watch")) return;
        sound1->PlaySound(se_name::BTN3);
        replays.push_watch();
    });
    rt.ui.set_handler("push_send_replay", me, [this](int) {
        if (!general1 || !tappable(btn_send, "push_send_replay")) return;
        sound1->PlaySound(se_name::BTN2);
        replays.push_send_replay();
    });
}

// ---- the buttons --------------------------------------------------------------------------------

void play_cont::push_pause_on() {
    if (!general1 || !tappable(btn_pause_on, "push_pause_on")) return;
    general1->pdata.flg_pause = true;
    rt.time_scale = 0;  // no tick, tween or animation runs until it is 1 again
    sound1->PlaySound(se_name::BTN2);
    set_active(btn_pause_on, false);
    set_active(btn_pause_off, true);
    sound1->bgm_mute(true);
}

void play_cont::push_pause_off() {
    if (!general1 || !tappable(btn_pause_off, "push_pause_off")) return;
    general1->pdata.flg_pause = false;
    rt.time_scale = 1;
    sound1->PlaySound(se_name::BTN2);
    set_active(btn_pause_on, true);
    set_active(btn_pause_off, false);
    sound1->bgm_mute(false);
}

void play_cont::push_quit() {
    if (!general1 || !tappable(btn_quit, "push_quit")) return;
    playend_cnt = 1;  // leave at once, saving nothing
}

void play_cont::push_ok() {
    if (!general1 || !tappable(btn_ok, "push_ok")) return;
    sound1->PlaySound(se_name::BTN3);
    general1->pdata.pstatus = player_status::FADEOUT;
    pcnt = 0;
    set_active(btn_ok, false);
    set_active(btn_retry, false);
}

void play_cont::push_retry() {
    if (!general1 || !tappable(btn_retry, "push_retry")) return;
    sound1->PlaySound(se_name::BTN3);
    retry_asked = true;
    general1->pdata.pstatus = player_status::FADEOUT;
    pcnt = 0;
    set_active(btn_ok, false);
    set_active(btn_retry, false);
}

void play_cont::push_share() {
    if (!general1 || !tappable(btn_share, "push_share")) return;
    if (links1) links1->Share();
}

void play_cont::push_myapp() {
    if (!general1 || !ad_shown || !tappable(btn_ad_myapp, "push_myapp")) return;
    // the store page of the app the panel presents
    const std::string& link = general1->settings1.apps[static_cast<size_t>(ad_entry)].store_link;
    if (!link.empty() && links1) links1->open_link(link);
}

// ---- per displayed frame --------------------------------------------------------------------------

void play_cont::panel_quit_disp() {
    game_object* p = panel_quit.get();
    if (!p) return;
    const float rest = general1->panel_quit_pos.y;
    const float target = general1->pdata.flg_pause ? rest : rest + PANEL_PARK;
    const float y = p->local_position.y;
    p->local_position = {0, y + (target - y) * PANEL_FOLLOW, 0};
}

void play_cont::play_end_routine() {
    if (playend_cnt == 0) return;
    playdata& pd = general1->pdata;
    ++playend_cnt;
    pd.flg_fade = true;  // the root controller fades to white
    if (game_object* c = canvas_play.get())
        if (ui_canvas* cv = c->get_component<ui_canvas>()) cv->interactable = false;
    if (playend_cnt < PLAYEND_FRAMES) return;
    pd.ch_pos = {0, PLAYER_DEATH_Y, 0};
    pd.ch_spd = {};
    set_active(player_sprite, false);
    sound1->wave_sound_stop();
    sound1->bgm_stop();
    pd.flg_pause = false;
    rt.time_scale = 1;
    set_active(btn_pause_on, false);
    set_active(btn_pause_off, false);
    running = false;
    // the stage is still the run's: a retry loads the same one
    pd.mode_next = retry_asked ? playmode::PLAY1 : playmode::TITLE;
}

// ---- the result -------------------------------------------------------------------------------------

void play_cont::start_cross_promotion() {
    // the stage's odd runs present plumo, the even ones verto
    ad_entry = ad_myapp % 2 == 1 ? 0 : 1;
    const app_entry& e = general1->settings1.apps[static_cast<size_t>(ad_entry)];
    ad_shown = !e.store_link.empty() && pf_ad_myapp.alive();
    if (!ad_shown) return;
    game_object* panel = pf_ad_myapp.get();
    // the looping preview plays on the panel's first child
    obj_ref host;
    rt.objects.for_each_child(pf_ad_myapp, [&](obj_ref c) {
        if (!host) host = c;
    });
    rt.objects.destroy(ad_preview);
    ad_preview = {};
    if (!e.preview.empty() && host) ad_preview = rt.templates.instantiate(rt.objects, e.preview, host, &rt.log);
    if (obj_ref name = rt.objects.find_child(pf_ad_myapp, "app_name"))
        if (name->label) name->label->set_text(e.name);
    panel->local_position = AD_PANEL_START;
    tween_def t;
    t.target = pf_ad_myapp;
    t.property = tween_property::local_position;
    t.to = AD_PANEL_REST;
    t.duration = AD_PANEL_SLIDE;
    t.delay = AD_PANEL_DELAY;
    t.curve = ease::out_back;
    rt.tweens.start(t);
    panel->active = true;
}

void play_cont::state_result() {
    playdata& pd = general1->pdata;
    if (pcnt == 1) {
        // an open combo is closed and paid before the record is compared
        if (pd.combo_frame > 0) {
            pd.combo_frame = 1;
            scoring.combo_routine();
        }
        scoring.hiscore_update();
        sound1->bgm_end_play();
        set_active(btn_pause_on, false);
        start_cross_promotion();
    }
    if (pcnt == RESULT_BOARD_TICK) {
        if (ad_shown) {
            if (obj_ref b = button_of(rt, btn_ad_myapp))
                if (ui_button* ub = b->get_component<ui_button>()) ub->interactable = true;
            if (game_object* b = btn_ad_myapp.get()) b->local_position = AD_PANEL_REST;
        }
        scoring.result_disp();
        replays.result_shown();
        set_active(btn_ok, true);
        set_active(btn_retry, true);
    }
}

}  // namespace kw
