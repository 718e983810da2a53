// The finger list.
#include "platform/fingers.h"

#include <algorithm>

namespace kw {

// Keeps the fingers in the first count_ entries of f_, in order of arrival, and turns events into
// touch phases. Events call down, move and up between frames; write then copies the list into the
// device state, and settle must follow the frame to drop lifted fingers and age the rest.
int finger_tracker::find(int64_t id) const {
    for (int i = 0; i < count_; ++i)
        if (f_[i].id == id) return i;
    return -1;
}

int finger_tracker::free_number() const {
    // Takes the smallest number no listed finger has: with 0 and 2 in use the new finger gets 1.
    for (int n = 0;; ++n) {
        bool used = false;
        for (int i = 0; i < count_; ++i) used = used || f_[i].number == n;
        if (!used) return n;
    }
}

void finger_tracker::down(int64_t id, Vector2 px) {
    int i = find(id);
    if (i >= 0) {  // a down we already know (a missed up): start it again
        f_[i] = {id, px, touch_phase::began, false, f_[i].number};
        return;
    }
    if (count_ >= static_cast<int>(f_.size())) return;  // more fingers than the device reports
    int n = free_number();
    f_[count_++] = {id, px, touch_phase::began, false, n};
}

void finger_tracker::move(int64_t id, Vector2 px) {
    int i = find(id);
    if (i < 0) return;
    f_[i].pos = px;
    if (f_[i].phase != touch_phase::began && !f_[i].lift_after) f_[i].phase = touch_phase::moved;
}

void finger_tracker::up(int64_t id, Vector2 px) {
    int i = find(id);
    if (i < 0) return;
    f_[i].pos = px;
    // A tap shorter than a frame stays began for this write; settle then makes it ended, so the
    // game sees both phases.
    if (f_[i].phase == touch_phase::began) f_[i].lift_after = true;
    else f_[i].phase = touch_phase::ended;
}

void finger_tracker::cancel_all() {
    for (int i = 0; i < count_; ++i) {
        f_[i].phase = touch_phase::canceled;
        f_[i].lift_after = false;
    }
}

void finger_tracker::write(device_state& dev) const {
    dev.touch_count = count_;
    for (int i = 0; i < count_; ++i) dev.touches[i] = {f_[i].number, f_[i].pos, f_[i].phase};
}

void finger_tracker::settle() {
    int n = 0;
    for (int i = 0; i < count_; ++i) {
        finger g = f_[i];
        if (g.phase == touch_phase::ended || g.phase == touch_phase::canceled) continue;
        if (g.lift_after) {
            g.phase = touch_phase::ended;
            g.lift_after = false;
        } else {
            g.phase = touch_phase::stationary;
        }
        // Packs the survivors forward in their old order; n never passes i, so no unread entry is
        // overwritten.
        f_[n++] = g;
    }
    count_ = n;
}

}  // namespace kw
