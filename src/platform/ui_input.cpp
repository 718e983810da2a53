// Button taps: hit tests against the buttons' image rectangles in canvas space.
#include "platform/ui_input.h"

#include <cmath>

#include "platform/runtime.h"
#include "platform/sprite.h"

namespace kw {

namespace {

struct hit_search {
    const world* w;
    Vector2 p;
    obj_ref best;
    int best_order = 0, best_canvas_seq = 0, best_seq = -1;
    int seq = 0;
};

// Whether the point lies inside the image's rectangle: the sprite's size around its pivot, in
// the object's own space (so rotation and mirroring count as they are drawn).
bool covers(const world& w, const game_object& g, Vector2 p) {
    const sprite* s = g.image.image;
    if (!s || s->size.x <= 0 || s->size.y <= 0) return false;
    mat4 m = w.world_matrix(g.self);
    // the 2D part of the world transform, inverted
    float a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5];
    float det = a * d - b * c;
    if (std::fabs(det) < 1e-12f) return false;  // scaled to nothing: no area to touch
    float dx = p.x - m.m[12], dy = p.y - m.m[13];
    float lx = (d * dx - c * dy) / det, ly = (-b * dx + a * dy) / det;
    float x0 = -s->pivot.x * s->size.x, y0 = -s->pivot.y * s->size.y;
    return lx >= x0 && lx <= x0 + s->size.x && ly >= y0 && ly <= y0 + s->size.y;
}

void visit(hit_search& h, const game_object& g, bool under_canvas, int canvas_order, int canvas_seq) {
    if (!g.active) return;
    int seq = h.seq++;
    if (!g.components.empty())
        if (const ui_canvas* cv = g.get_component<ui_canvas>()) {
            under_canvas = true;
            canvas_order = cv->sorting_order;
            canvas_seq = seq;
        }
    if (under_canvas && g.image.enabled && !g.components.empty() && g.get_component<ui_button>() && covers(*h.w, g, h.p)) {
        bool above = h.best_seq < 0 || canvas_order > h.best_order ||
                     (canvas_order == h.best_order &&
                      (canvas_seq > h.best_canvas_seq || (canvas_seq == h.best_canvas_seq && seq > h.best_seq)));
        if (above) {
            h.best = g.self;
            h.best_order = canvas_order, h.best_canvas_seq = canvas_seq, h.best_seq = seq;
        }
    }
    h.w->for_each_child(g.self, [&](obj_ref c) {
        if (const game_object* cg = c.get()) visit(h, *cg, under_canvas, canvas_order, canvas_seq);
    });
}

}  // namespace

Vector2 ui_input::to_canvas(const runtime& rt, Vector2 pixels) {
    // the interface is drawn centred on the screen whatever the camera's position
    camera c = rt.main_camera;
    c.position = {};
    return c.screen_to_world(pixels, rt.device.screen_width, rt.device.screen_height);
}

obj_ref ui_input::button_at(const runtime& rt, Vector2 canvas_pos) const {
    hit_search h{&rt.objects, canvas_pos, {}};
    rt.objects.for_each_root([&](obj_ref r) {
        if (const game_object* g = r.get()) visit(h, *g, false, 0, 0);
    });
    return h.best;
}

bool ui_input::tappable(const runtime& rt, obj_ref button) {
    const game_object* g = button.get();
    if (!g || !rt.ui.input_enabled || !rt.objects.active_in_hierarchy(button)) return false;
    const ui_button* b = g->get_component<ui_button>();
    if (!b || !b->interactable) return false;
    // every canvas above it must take taps
    for (obj_ref o = button; o; o = rt.objects.parent_of(o))
        if (const ui_canvas* cv = o->get_component<ui_canvas>())
            if (!cv->interactable) return false;
    return true;
}

void ui_input::update(runtime& rt) {
    const device_state& dev = rt.device;
    if (dev.touch_count <= 0) {
        // the finger went without an end: nothing was tapped
        down_ = false;
        pressed_ = {};
        return;
    }
    const touch& t = dev.touches[0];
    switch (t.phase) {
        case touch_phase::began:
            down_ = true;
            pressed_ = button_at(rt, to_canvas(rt, t.position));
            break;
        case touch_phase::moved:
        case touch_phase::stationary:
            break;
        case touch_phase::ended: {
            obj_ref on = pressed_;
            bool was_down = down_;
            down_ = false;
            pressed_ = {};
            if (!was_down || !on.alive()) break;
            if (!(button_at(rt, to_canvas(rt, t.position)) == on) || !tappable(rt, on)) break;
            const ui_button* b = on->get_component<ui_button>();
            std::string handler = b->handler;  // the handler may destroy the button
            rt.ui.press(handler, b->arg);
            break;
        }
        case touch_phase::canceled:
            down_ = false;
            pressed_ = {};
            break;
    }
}

}  // namespace kw
