// The focus: the buttons a finger could tap now, in reading order (rows from the top, each row
// from the left), the one Enter presses, and the ink ring drawn around it.
#include <algorithm>
#include <cmath>

#include "controls/key_controls.h"
#include "core/general.h"
#include "platform/runtime.h"
#include "platform/sprite.h"
#include "sound/sound.h"
#include "title/title.h"

namespace kw {

namespace {

constexpr int OVERLAY_ORDER = 100;     // the ring's canvas draws over every scene's interface
constexpr float RING_GAP = 6;          // world units between the button's edge and the ring's red rule
constexpr float RING_PIECE = 48;       // the corner and side drawings: 48 x 48 world units
constexpr float RING_RULE = 20;        // the red rule lies this far inside a drawing's outer side
constexpr float RING_MAX = 1200;       // a button larger than this is a page's cover: no ring

// The ring's eight pieces: four corners (the upper left one mirrored) and four sides (the upper
// one turned), by where they sit (-1, 0, 1 across and up).
struct ring_piece {
    int across, up;
};
constexpr ring_piece RING_PIECES[8] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {0, 1}, {0, -1}, {-1, 0}, {1, 0}};

// The first default focus of a screen, by the buttons' handlers: the one a player most likely
// wants (the quit panel's "no" first, so that a stray Enter never quits; on the result board the
// retry seal, so that Enter plays again, then OK).
constexpr const char* PREFERRED[] = {"push_quit_no", "push_pause_off", "push_retry", "push_ok", "push_howto_next"};

struct box {
    Vector2 centre;
    Vector2 size;
};

// The button's picture in canvas space: its centre and its size as drawn.
bool button_box(const runtime& rt, obj_ref b, box& out) {
    const game_object* g = b.get();
    if (!g || !g->image.enabled || !g->image.image) return false;
    const sprite* s = g->image.image;
    if (s->size.x <= 0 || s->size.y <= 0) return false;
    const mat4 m = rt.objects.world_matrix(b);
    const float cx = (0.5f - s->pivot.x) * s->size.x, cy = (0.5f - s->pivot.y) * s->size.y;
    out.centre = {m.m[0] * cx + m.m[4] * cy + m.m[12], m.m[1] * cx + m.m[5] * cy + m.m[13]};
    out.size = {s->size.x * std::hypot(m.m[0], m.m[1]), s->size.y * std::hypot(m.m[4], m.m[5])};
    return true;
}

const ui_button* button_on(obj_ref b) {
    const game_object* g = b.get();
    return g && !g->components.empty() ? g->get_component<ui_button>() : nullptr;
}

// Every object with a button below o, in tree order, while f answers true.
template <class F>
bool each_button(const world& w, obj_ref o, F&& f) {
    const game_object* g = o.get();
    if (!g || !g->active) return true;
    if (button_on(o) && !f(o)) return false;
    bool go = true;
    w.for_each_child(o, [&](obj_ref c) {
        if (go) go = each_button(w, c, f);
    });
    return go;
}

template <class F>
void each_button(const world& w, F&& f) {
    bool go = true;
    w.for_each_root([&](obj_ref r) {
        if (go) go = each_button(w, r, f);
    });
}

// A finger could tap it now and nothing lies over its middle.
bool reachable(const runtime& rt, obj_ref b, box& bx) {
    if (!ui_input::tappable(rt, b) || !button_box(rt, b, bx)) return false;
    return rt.taps.button_at(rt, bx.centre) == b;
}

}  // namespace

// Reachable and on the screen.
bool key_controls::focusable(obj_ref b) const {
    box bx;
    if (!reachable(rt, b, bx)) return false;
    const float hh = rt.main_camera.half_height;
    const float hw = hh * static_cast<float>(rt.device.screen_width) / static_cast<float>(std::max(rt.device.screen_height, 1));
    return std::fabs(bx.centre.x) <= hw && std::fabs(bx.centre.y) <= hh;
}

int key_controls::list_buttons(std::array<focus_entry, BUTTONS_MAX>& out) const {
    int n = 0;
    each_button(rt.objects, [&](obj_ref b) {
        if (n >= BUTTONS_MAX) return false;
        box bx;
        if (focusable(b) && button_box(rt, b, bx)) out[static_cast<size_t>(n++)] = {b, bx.centre, bx.size};
        return true;
    });
    // a page's cover (the how-to pages, the quit panel's backdrop) is focused only when it is all
    // there is to press
    auto is_cover = [](const focus_entry& e) { return e.size.x > RING_MAX || e.size.y > RING_MAX; };
    if (!std::all_of(out.begin(), out.begin() + n, is_cover))
        n = static_cast<int>(std::remove_if(out.begin(), out.begin() + n, is_cover) - out.begin());
    // rows from the top: a button starts a new row when it lies ROW below the row's first; ties
    // keep the tree's order (an insertion sort: a screen's few buttons, and nothing allocated)
    auto sort = [&](int from, int to, auto before) {
        for (int i = from + 1; i < to; ++i)
            for (int j = i; j > from && before(out[static_cast<size_t>(j)], out[static_cast<size_t>(j - 1)]); --j)
                std::swap(out[static_cast<size_t>(j)], out[static_cast<size_t>(j - 1)]);
    };
    sort(0, n, [](const focus_entry& a, const focus_entry& b) { return a.centre.y > b.centre.y; });
    for (int row = 0; row < n;) {
        int end = row;
        while (end < n && out[static_cast<size_t>(row)].centre.y - out[static_cast<size_t>(end)].centre.y <= ROW) ++end;
        sort(row, end, [](const focus_entry& a, const focus_entry& b) { return a.centre.x < b.centre.x; });
        row = end;
    }
    return n;
}

obj_ref key_controls::shown_button(const char* handler) const {
    obj_ref found;
    each_button(rt.objects, [&](obj_ref b) {
        const ui_button* ub = button_on(b);
        if (ub->handler == handler && ui_input::tappable(rt, b)) {
            found = b;
            return false;
        }
        return true;
    });
    return found;
}

bool key_controls::press_shown(const char* handler) {
    obj_ref b = shown_button(handler);
    if (!b) return false;
    const ui_button* ub = button_on(b);
    const std::string name = ub->handler;  // the handler may destroy the button
    return rt.ui.press(name, ub->arg);
}

// The title's shown page's first button; elsewhere the screen's likeliest button, or the first in
// reading order.
obj_ref key_controls::default_focus() const {
    if (!quit_open_ && general1->pdata.mode_now == playmode::TITLE)
        if (const title* t = shown_title(); t && t->mode == titlemode::TITLE) {
            obj_ref page = t->pic_of(general1->save1.menu_pic), found;
            each_button(rt.objects, page, [&](obj_ref b) {
                box bx;
                if (!reachable(rt, b, bx)) return true;
                found = b;
                return false;
            });
            if (found) return found;
        }
    for (const char* h : PREFERRED) {
        obj_ref b = shown_button(h);
        if (b && focusable(b)) return b;
    }
    std::array<focus_entry, BUTTONS_MAX> list;
    return list_buttons(list) > 0 ? list[0].button : obj_ref{};
}

void key_controls::focus_step(int dir) {
    std::array<focus_entry, BUTTONS_MAX> list;
    const int n = list_buttons(list);
    if (n == 0) return;
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (list[static_cast<size_t>(i)].button == focus_) at = i;
    if (at < 0) focus_ = default_focus();
    else focus_ = list[static_cast<size_t>((at + dir + n) % n)].button;
    if (sound1 && focus_) sound1->PlaySound(se_name::BTN4);
    place_ring();
}

// Enter with no ring shown presses the screen's likeliest button, not one the player cannot see.
void key_controls::confirm() {
    box bx;
    if (!ring_shown_ || !focus_ || !reachable(rt, focus_, bx)) focus_ = default_focus();
    const ui_button* ub = button_on(focus_);
    if (!ub) return;
    const std::string name = ub->handler;
    rt.ui.press(name, ub->arg);
}

void key_controls::show_ring() {
    ring_shown_ = true;
    box bx;
    if (!focus_ || !reachable(rt, focus_, bx)) focus_ = default_focus();
    place_ring();
}

// Every tick: the ring follows its button (the carousel slides, the pause panel comes down); a
// button gone or covered hands the focus to the screen's default. No ring while the surfer rides.
void key_controls::place_ring() {
    box bx;
    bool draw = ring_shown_ && !in_run_playing() && general1->pdata.fade_alpha <= 0;
    if (draw && (!focus_ || !reachable(rt, focus_, bx))) {
        focus_ = default_focus();
        draw = focus_ && reachable(rt, focus_, bx);
    }
    if (!draw) {
        // a hidden ring keeps its place for the next key; a ride forgets it
        if (in_run_playing()) focus_ = {};
        if (game_object* r = ring_.get()) r->active = false;
        return;
    }
    make_overlay();
    game_object* r = ring_.get();
    if (!r) return;
    const bool cover = bx.size.x > RING_MAX || bx.size.y > RING_MAX;
    r->active = !cover;
    r->local_position = {bx.centre.x, bx.centre.y, 0};
    // the pieces keep their size (the brush's width) and only the sides stretch
    const float w = std::max(bx.size.x + 2 * (RING_GAP + RING_RULE), 2 * RING_PIECE);
    const float h = std::max(bx.size.y + 2 * (RING_GAP + RING_RULE), 2 * RING_PIECE);
    int i = 0;
    rt.objects.for_each_child(ring_, [&](obj_ref c) {
        game_object* p = c.get();
        if (!p || i >= 8) return;
        const ring_piece& q = RING_PIECES[i++];
        const float x = q.across * (w / 2 - RING_PIECE / 2), y = q.up * (h / 2 - RING_PIECE / 2);
        p->local_position = {x, y, 0};
        if (q.across != 0 && q.up != 0) {
            p->local_rotation = {};
            p->local_scale = {q.across < 0 ? 1.f : -1.f, q.up > 0 ? 1.f : -1.f, 1};
        } else if (q.across == 0) {
            // the upper and lower sides: the drawing stretched across
            p->local_rotation = {};
            p->local_scale = {(w - 2 * RING_PIECE) / RING_PIECE, q.up > 0 ? 1.f : -1.f, 1};
        } else {
            // the left and right sides: the upper side turned a quarter, stretched up
            p->local_rotation = {0, 0, q.across < 0 ? 90.f : -90.f};
            p->local_scale = {(h - 2 * RING_PIECE) / RING_PIECE, 1, 1};
        }
    });
}

void key_controls::make_overlay() {
    if (overlay_) return;
    overlay_ = rt.objects.create("controls_overlay");
    ui_canvas* cv = rt.objects.add_component<ui_canvas>(overlay_);
    cv->sorting_order = OVERLAY_ORDER;
    ring_ = rt.objects.create("focus_ring", overlay_);
    if (game_object* r = ring_.get()) r->active = false;
    for (int i = 0; i < 8; ++i) {
        const ring_piece& q = RING_PIECES[i];
        obj_ref p = rt.objects.create(q.across != 0 && q.up != 0 ? "corner" : "side", ring_);
        if (game_object* g = p.get()) {
            g->image.enabled = true;
            g->image.image = rt.sprites.resource(q.across != 0 && q.up != 0 ? "image/focus_corner" : "image/focus_edge");
        }
    }
}

}  // namespace kw
