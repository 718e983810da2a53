// Touch controls: the first finger becomes digital and analog steering, and upward and
// downward flicks that stay set for 10 ticks. All positions in world units.
#include <cmath>

#include "core/general.h"
#include "loop/main_cont.h"
#include "platform/runtime.h"

namespace kw {

namespace {
constexpr float LR_DIGITAL = 40;       // distance from the origin that sets cont_lr
constexpr float LR_ANALOG_FULL = 80;   // distance from the origin for an analog value of 1
constexpr float SURFER_DIVISOR = 100;  // divisor of the finger's distance from the surfer
constexpr float TOWARDS_SHAPE = 0.3f;  // shaping when the finger moved towards the surfer's side
constexpr float AWAY_SHAPE = 0.55f;    // shaping when it moved away
constexpr float ORIGIN_DRAG = 120;     // the origin follows this far behind an overshooting finger
constexpr float FLICK = 32;            // half-width of a flick's window and its vertical travel
constexpr int FLICK_TICKS = 10;        // ticks a flick flag stays set
constexpr int RELEASE_MAX = 40;        // most ticks of release momentum
constexpr float RELEASE_FULL = 0.1f;   // analog magnitude above which a release keeps full strength
}  // namespace

void main_cont::touch_input() {
    playdata& pd = general1->pdata;
    if (pd.touch_ban_frame > 0) --pd.touch_ban_frame;
    if (pd.cont_up_cnt > 0 && --pd.cont_up_cnt == 0) pd.cont_up = false;
    if (pd.cont_down_cnt > 0 && --pd.cont_down_cnt == 0) pd.cont_down = false;

    const device_state& dev = rt.device;
    if (dev.touch_count > 0) {
        for (int i = 4; i > 0; --i) pd.touch_pos_now[i] = pd.touch_pos_now[i - 1];
        pd.touch_alot = dev.touch_count;
        const touch& t = dev.touches[0];
        pd.touch_pos_now[0] = rt.main_camera.screen_to_world(t.position, dev.screen_width, dev.screen_height);
        if (t.phase == touch_phase::began) {
            pd.touch_pos_analog_origin = pd.touch_pos_now[0];
            for (auto& p : pd.touch_pos_now) p = pd.touch_pos_now[0];
        }
        if (t.phase == touch_phase::canceled) {
            pd.touch_pos_now[0] = {0, 0};
            pd.touch_pos_analog_origin = {0, 0};
        }
        float x = pd.touch_pos_now[0].x, y = pd.touch_pos_now[0].y;
        float ox = pd.touch_pos_analog_origin.x;
        if (x < ox - LR_DIGITAL) pd.cont_lr = -1;
        if (x > ox + LR_DIGITAL) pd.cont_lr = 1;
        float g = (x - ox) / LR_ANALOG_FULL;
        float f = (x - pd.ch_pos.x) / SURFER_DIVISOR;
        pd.cont_lr_analog = g * f < 0 ? g * TOWARDS_SHAPE : g * std::fabs(f) * AWAY_SHAPE;
        if (pd.cont_lr_analog > 1) {
            pd.cont_lr_analog = 1;
            pd.touch_pos_analog_origin = {x - ORIGIN_DRAG, y};
        } else if (pd.cont_lr_analog < -1) {
            pd.cont_lr_analog = -1;
            pd.touch_pos_analog_origin = {x + ORIGIN_DRAG, y};
        }
        if (ox - FLICK < x && x < ox + FLICK) {
            if (y > pd.touch_pos_now[4].y + FLICK) {
                pd.cont_up = true;
                pd.cont_up_cnt = FLICK_TICKS;
            }
            if (y < pd.touch_pos_now[4].y - FLICK) {
                pd.cont_down = true;
                pd.cont_down_cnt = FLICK_TICKS;
            }
        }
    } else {
        if (pd.touch_alot != 0) {
            pd.touch_alot = 0;
            int frames = static_cast<int>(std::fabs(pd.touch_pos_now[0].x - pd.touch_pos_now[3].x) * RELEASE_MAX / 60);
            pd.analog_release_frame = frames > RELEASE_MAX ? RELEASE_MAX : frames;
            if (pd.cont_lr_analog > RELEASE_FULL) pd.cont_lr_analog = 1;
            else if (pd.cont_lr_analog < -RELEASE_FULL) pd.cont_lr_analog = -1;
            touch_reset();
        }
        if (pd.analog_release_frame >= 1) --pd.analog_release_frame;
        else pd.cont_lr_analog = 0;
    }
}

void main_cont::touch_reset() {
    playdata& pd = general1->pdata;
    pd.touch_alot = 0;
    pd.cont_lr = 0;
    pd.cont_up = false;
    pd.cont_up_cnt = 0;
    pd.cont_down = false;
    pd.cont_down_cnt = 0;
    for (auto& p : pd.touch_pos_now) p = {0, 0};
    pd.touch_pos_analog_origin = {0, 0};
}

}  // namespace kw
