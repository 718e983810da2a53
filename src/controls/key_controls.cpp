// What each key and pad button does on the screen shown, the keys' and the stick's steering, the
// flicks, and the pad's rumble on landings and hits.
#include "controls/key_controls.h"

#include <algorithm>
#include <cmath>

#include "core/general.h"
#include "core/prefs.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "title/title.h"

namespace kw {

key_controls::key_controls(runtime& r) : rt(r) {}

void key_controls::setup(general& g, sound& s, const prefs_store* prefs) {
    general1 = &g;
    sound1 = &s;
    prefs1 = prefs;
}

std::string key_controls::focus_handler() const {
    obj_ref b = focused();
    if (!b) return {};
    const ui_button* ub = b->get_component<ui_button>();
    return ub ? ub->handler : std::string();
}

title* key_controls::shown_title() const {
    obj_ref tc = rt.objects.find_child(rt.scenes.root_of("title"), "title_controler");
    title* t = tc ? tc->get_component<title>() : nullptr;
    return t && t->general1 ? t : nullptr;
}

// The surfer is on the field and the run goes on: not paused, no result, no end.
bool key_controls::in_run_playing() const {
    const playdata& pd = general1->pdata;
    if (pd.mode_now != playmode::PLAY1 || pd.flg_pause) return false;
    return pd.pstatus != player_status::RESULT && pd.pstatus != player_status::FADEOUT &&
           pd.pstatus != player_status::NONE;
}

namespace {

// The keys' meanings; the arrows and the letters beside them are the same key to the game.
int key_lr(key k) {
    if (k == key::arrow_left || k == key::a) return -1;
    if (k == key::arrow_right || k == key::d) return 1;
    return 0;
}

}  // namespace

void key_controls::tick() {
    if (!general1) return;
    device_state& dev = rt.device;
    // a finger on the screen hides the ring until the next key
    if (dev.touch_count > 0 && dev.touches[0].phase == touch_phase::began) ring_shown_ = false;

    std::array<key_event, keyboard_state::QUEUE_MAX> ev;
    const int n = dev.keys.take(ev);
    for (int i = 0; i < n; ++i) {
        if (!ev[static_cast<size_t>(i)].down) continue;
        switch (ev[static_cast<size_t>(i)].k) {
            case key::arrow_left:
            case key::a: act(action::left); break;
            case key::arrow_right:
            case key::d: act(action::right); break;
            case key::arrow_up:
            case key::w: act(action::up); break;
            case key::arrow_down:
            case key::s: act(action::down); break;
            case key::space: act(action::jump_or_confirm); break;
            case key::enter: act(action::confirm); break;
            case key::escape: act(action::back); break;
            case key::p: act(action::pause); break;
            case key::q: act(action::quit); break;
            case key::h: act(action::howto); break;
            case key::r: act(action::retry); break;
            case key::tab: act(action::next); break;
            case key::none:
            case key::count: break;
        }
    }
    pad_presses();
    steer(ev, n);
    // a carousel page asked while it turned comes when it can, as long as the title is shown
    if (pending_page_ != 0 && general1->pdata.mode_now != playmode::TITLE) pending_page_ = 0;
    if (pending_page_ != 0) act(pending_page_ > 0 ? action::page_right : action::page_left);
    rumble_watch();
    place_ring();
}

// ---- the pad --------------------------------------------------------------------------------------

void key_controls::pad_presses() {
    const pad_state& p = rt.device.pad;
    const pad_state last = pad_last_;
    pad_last_ = p;
    // unplugged during a run: the run waits on the pause panel
    if (last.connected && !p.connected) {
        stick_menu_x_ = stick_menu_y_ = 0;
        if (in_run_playing()) press_shown("push_pause_on");
        return;
    }
    if (!p.connected) return;
    const uint32_t pressed = p.buttons & ~(last.connected ? last.buttons : 0u);
    struct {
        uint32_t bit;
        action a;
    } const map[] = {
        {PAD_A, action::jump_or_confirm}, {PAD_B, action::back},  {PAD_START, action::pause},
        {PAD_LB, action::page_left},      {PAD_RB, action::page_right}, {PAD_UP, action::up},
        {PAD_DOWN, action::down},         {PAD_LEFT, action::left}, {PAD_RIGHT, action::right},
    };
    for (const auto& m : map)
        if (pressed & m.bit) act(m.a);
    // off the run's field the stick is a d-pad: one step each time it is pushed past STICK_MENU
    if (in_run_playing()) return;
    const int sx = p.lx > STICK_MENU ? 1 : p.lx < -STICK_MENU ? -1 : 0;
    const int sy = p.ly > STICK_MENU ? 1 : p.ly < -STICK_MENU ? -1 : 0;
    if (sx != 0 && sx != stick_menu_x_) act(sx > 0 ? action::right : action::left);
    if (sy != 0 && sy != stick_menu_y_) act(sy > 0 ? action::down : action::up);
    stick_menu_x_ = sx;
    stick_menu_y_ = sy;
}

// ---- steering -----------------------------------------------------------------------------------

// A held key is a finger held at full deflection, reached over RAMP_TICKS ticks; a key pressed
// and let go between two ticks still steers for its one tick (the nudge). The stick steers with
// its own value beyond the dead zone. A finger on the screen steers instead of either. When the
// keys and the stick let go, the steering ends as a still finger's lift ends it: at once.
void key_controls::steer(const std::array<key_event, keyboard_state::QUEUE_MAX>& ev, int n) {
    playdata& pd = general1->pdata;
    const device_state& dev = rt.device;
    if (!in_run_playing() || dev.touch_count > 0) {
        ramp_ = 0;
        ramp_dir_ = 0;
        steering_ = false;
        return;
    }
    bool left = dev.keys.held(key::arrow_left) || dev.keys.held(key::a);
    bool right = dev.keys.held(key::arrow_right) || dev.keys.held(key::d);
    for (int i = 0; i < n; ++i) {
        const key_event& e = ev[static_cast<size_t>(i)];
        if (!e.down) continue;
        if (key_lr(e.k) < 0) left = true;
        if (key_lr(e.k) > 0) right = true;
    }
    if (dev.pad.connected) {
        left = left || (dev.pad.buttons & PAD_LEFT) != 0;
        right = right || (dev.pad.buttons & PAD_RIGHT) != 0;
    }
    const int dir = (right ? 1 : 0) - (left ? 1 : 0);
    float value = 0;
    if (dir != 0) {
        ramp_ = dir == ramp_dir_ ? std::min(ramp_ + 1, RAMP_TICKS) : 1;
        ramp_dir_ = dir;
        value = static_cast<float>(dir) * static_cast<float>(ramp_) / static_cast<float>(RAMP_TICKS);
    } else {
        ramp_ = 0;
        ramp_dir_ = 0;
        if (dev.pad.connected && std::fabs(dev.pad.lx) >= STICK_DEAD) value = std::clamp(dev.pad.lx, -1.f, 1.f);
    }
    if (value != 0) {
        pd.cont_lr_analog = value;
        pd.analog_release_frame = 0;
        steering_ = true;
    } else if (steering_) {
        pd.cont_lr_analog = 0;
        pd.analog_release_frame = 0;
        steering_ = false;
    }
}

void key_controls::flick(bool up) {
    playdata& pd = general1->pdata;
    if (up) {
        pd.cont_up = true;
        pd.cont_up_cnt = FLICK_TICKS;
    } else {
        pd.cont_down = true;
        pd.cont_down_cnt = FLICK_TICKS;
    }
}

// ---- the screens ----------------------------------------------------------------------------------

void key_controls::act(action a) {
    playdata& pd = general1->pdata;
    const bool nav_key = a == action::left || a == action::right || a == action::up || a == action::down ||
                         a == action::next;
    auto navigate = [&] {
        if (!ring_shown_) show_ring();  // the first key shows where the focus is
        else focus_step(a == action::left || a == action::up ? -1 : 1);
    };
    if (a != action::page_left && a != action::page_right) pending_page_ = 0;

    if (quit_open_) {
        if (a == action::back) close_quit_panel();
        else if (a == action::confirm || a == action::jump_or_confirm) confirm();
        else if (nav_key) navigate();
        return;
    }

    if (pd.mode_now == playmode::PLAY1) {
        if (pd.flg_pause) {
            if (a == action::pause || a == action::back) press_shown("push_pause_off");
            else if (a == action::quit) press_shown("push_quit");
            else if (a == action::confirm || a == action::jump_or_confirm) confirm();
            else if (nav_key) navigate();
        } else if (in_run_playing()) {
            if (a == action::pause || a == action::back) press_shown("push_pause_on");
            else if (a == action::up || a == action::jump_or_confirm) flick(true);
            else if (a == action::down) flick(false);
            // Enter taps the lesson's skip mark where it shows; it never reaches the pause button
            else if (a == action::confirm) press_shown("push_skip_lesson");
        } else {
            // the result board
            if (a == action::confirm || a == action::jump_or_confirm) confirm();
            else if (a == action::retry) press_shown("push_retry");
            else if (nav_key) navigate();
        }
        return;
    }

    if (pd.mode_now != playmode::TITLE) return;
    title* t = shown_title();
    if (!t) return;
    if (t->mode == titlemode::SETTINGS) {
        // the settings panel: the keys move the ring over its buttons, Escape closes it
        if (a == action::back) press_shown("push_settings_close");
        else if (a == action::confirm || a == action::jump_or_confirm) confirm();
        else if (nav_key) navigate();
        return;
    }
    if (t->mode != titlemode::TITLE) {
        // a how-to page: any press turns it as a tap does; Escape closes the pages
        if (t->mode == titlemode::GO_TO_PLAY || t->mode == titlemode::NONE) return;
        if (a == action::confirm || a == action::jump_or_confirm) confirm();
        else if (a == action::back) {
            t->mode = titlemode::TITLE;
            pd.cnt = 0;  // the title's first tick again: the pages are put away
        }
        return;
    }
    switch (a) {
        case action::left:
        case action::right:
        case action::page_left:
        case action::page_right: {
            const int dir = a == action::left || a == action::page_left ? -1 : 1;
            if (t->page_step(dir)) {
                // the ring goes to the card that comes in, and slides in with it
                pending_page_ = 0;
                focus_ = default_focus();
                show_ring();
            } else {
                // turning still: the page comes once the carousel takes the next
                pending_page_ = t->page_turning() ? dir : 0;
            }
            break;
        }
        case action::up:
        case action::down:
        case action::next: navigate(); break;
        case action::confirm:
        case action::jump_or_confirm: confirm(); break;
        case action::howto: press_shown("push_howto"); break;
        case action::back:
            // an open panel of the title closes first; only then is it the quit question
            if (press_shown("push_settings_close")) break;
            if (rt.device.can_quit) open_quit_panel();
            break;
        default: break;
    }
}

// ---- rumble -------------------------------------------------------------------------------------

// A landing is the landing's splash sound, a hit a rock's or the sea monster's blow: the pad
// rumbles briefly for each (the frontends carry it out where the pad can, and the page vibrates
// the phone where it can), unless the player turned vibration off.
void key_controls::rumble_watch() {
    const uint32_t landings = sound1->played[static_cast<size_t>(se_name::WAVE2)];
    const uint32_t hits =
        sound1->played[static_cast<size_t>(se_name::ROCKHIT)] + sound1->played[static_cast<size_t>(se_name::BOMB)];
    if (!heard_set_) {
        heard_set_ = true;
        heard_landings_ = landings;
        heard_hits_ = hits;
        return;
    }
    const bool landed = landings != heard_landings_, hit = hits != heard_hits_;
    heard_landings_ = landings;
    heard_hits_ = hits;
    if (!rumble_wanted()) return;
    if (hit) rt.device.rumble.ask(RUMBLE_HIT, RUMBLE_HIT_MS);
    else if (landed) rt.device.rumble.ask(RUMBLE_LANDING, RUMBLE_LANDING_MS);
}

bool key_controls::rumble_wanted() const { return !prefs1 || prefs1->get().vibration; }

}  // namespace kw
