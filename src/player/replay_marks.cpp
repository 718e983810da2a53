// The replay's seals in a run: shown, worded, and switched by the player's own finger.
#include "player/replay_marks.h"

#include <cmath>

#include "core/general.h"
#include "core/notice.h"
#include "platform/runtime.h"
#include "platform/sprite.h"
#include "platform/ui_input.h"
#include "player/play_cont.h"
#include "replay/replay.h"
#include "replay/replay_share.h"
#include "replay/replay_words.h"

namespace kw {

// An empty or dead reference is skipped, so a scene lacking one of the seals still runs.
void replay_marks::set_active(obj_ref o, bool on) {
    if (game_object* g = o.get()) g->active = on;
}

void replay_marks::setup(general& g, replay_desk* replays, obj_ref watch, obj_ref send, obj_ref seal_obj) {
    general1 = &g;
    btn_watch = watch;
    btn_send = send;
    seal = seal_obj;
    seal_word = rt.objects.find_child(seal, "word");
    seal_speed = rt.objects.find_child(seal, "speed");
    desk = replays;
    board = notices(rt);
    // Baseline for result_shown: a count above this one means a run was kept since the scene was
    // built, so an older replay still held by the desk is not offered as this run's.
    finished_before = desk ? desk->finished_count : 0;
    set_active(btn_watch, false);
    set_active(btn_send, false);
    set_active(seal, watching());
    if (game_object* w = seal_word.get())
        if (w->label) w->label->set_text(g.string_localize(replay_words::SEAL));
    // 0 differs from 1, 2 and 4, so while a replay plays the frame() below writes the speed at
    // once instead of taking it as already shown.
    shown_speed = 0;
    frame();
}

bool replay_marks::watching() const { return desk && desk->playing(); }

std::string replay_marks::speed_text() const {
    return std::to_string(desk ? desk->watch_speed() : 1) + "x";
}

void replay_marks::result_shown() {
    // a run of the player's own that has just been kept as a replay; a replay's own result
    // offers nothing to watch or share
    const bool own = desk && !desk->playing() && desk->finished_count > finished_before && desk->last_finished();
    set_active(btn_watch, own);
    set_active(btn_send, own);
}

void replay_marks::frame() {
    const bool on = watching();
    if (game_object* s = seal.get()) s->active = on;
    if (!on || !desk) return;
    // The label is touched only on a change; watcher_input just switches the desk's speed and the
    // new text appears here.
    if (desk->watch_speed() == shown_speed) return;
    shown_speed = desk->watch_speed();
    if (game_object* s = seal_speed.get())
        if (s->label) s->label->set_text(speed_text());
}

void replay_marks::push_watch() {
    if (!desk || !desk->last_finished() || desk->playing()) return;
    // Copied first, so the replay handed to watch does not depend on what the desk keeps as its
    // last one.
    const replay r = *desk->last_finished();
    std::string err;
    if (!desk->watch(r, err)) {
        rt.log.write("replay: " + err);
        if (board) board->post("replay", refusal_words(*general1, replay_refusal::other_version), 5);
    }
}

void replay_marks::push_send_replay() {
    if (!desk || !desk->last_finished() || desk->playing()) return;
    share_replay(rt, *general1, board, *desk->last_finished());
}

// The seal's picture as drawn, in canvas space, against a finger on the screen.
bool replay_marks::on_seal(Vector2 pixels) const {
    const game_object* g = seal.get();
    if (!g || !g->active || !g->image.enabled || !g->image.image) return false;
    const Vector2 p = ui_input::to_canvas(rt, pixels);
    const sprite* s = g->image.image;
    const mat4 m = rt.objects.world_matrix(seal);
    // Offset from the pivot to the picture's middle, before scaling: with a width of 80, a pivot
    // of 0.5 gives 0 and a pivot of 0 gives 40.
    const float cx = (0.5f - s->pivot.x) * s->size.x, cy = (0.5f - s->pivot.y) * s->size.y;
    const Vector2 centre{m.m[0] * cx + m.m[4] * cy + m.m[12], m.m[1] * cx + m.m[5] * cy + m.m[13]};
    // The lengths of the matrix's first two columns are the scales: a width of 80 at scale 1.5 is
    // hit up to 60 either side of the centre. The box stays upright even if the seal is turned.
    const float w = s->size.x * std::hypot(m.m[0], m.m[1]), h = s->size.y * std::hypot(m.m[4], m.m[5]);
    return std::fabs(p.x - centre.x) <= w / 2 && std::fabs(p.y - centre.y) <= h / 2;
}

void replay_marks::watcher_input(int touch_count, const touch& t, const pad_state& pad) {
    // Cleared between replays, so neither a finger nor a button state carries over into the next
    // one.
    if (!watching()) {
        finger_on_seal = false;
        pad_seen = false;
        return;
    }
    // Only buttons newly down count: with 01 last frame and 11 now, pressed is 10. The first frame
    // yields 0 and just records what is held.
    const uint32_t pressed = pad_seen ? pad.buttons & ~pad_last : 0;
    pad_last = pad.buttons;
    pad_seen = true;
    if (pressed & PAD_A) desk->cycle_watch_speed();
    if (pressed & (PAD_B | PAD_BACK)) {
        desk->stop_watching();
        return;
    }
    if (touch_count <= 0) return;
    switch (t.phase) {
        case touch_phase::began: finger_on_seal = on_seal(t.position); break;
        case touch_phase::moved:
        case touch_phase::stationary:
            // Sliding back on does not arm the seal again; only a new touch does.
            if (finger_on_seal && !on_seal(t.position)) finger_on_seal = false;
            break;
        case touch_phase::ended:
            if (finger_on_seal && on_seal(t.position)) desk->cycle_watch_speed();
            finger_on_seal = false;
            break;
        case touch_phase::canceled: finger_on_seal = false; break;
    }
}

// Looked up afresh on each call, since the marks live inside the run's play_cont and go with it. A
// run whose general1 is not yet set counts as none.
replay_marks* shown_replay_marks(runtime& rt) {
    game_object* pc = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
    play_cont* run = pc ? pc->get_component<play_cont>() : nullptr;
    return run && run->general1 ? &run->replays : nullptr;
}

void replay_watcher_input(runtime& rt, int touch_count, const touch& first, const pad_state& pad) {
    if (replay_marks* m = shown_replay_marks(rt)) m->watcher_input(touch_count, first, pad);
}

}  // namespace kw
