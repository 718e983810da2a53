// The notice strip: a queue of short texts, each shown for its seconds, hidden for captures.
#include "core/notice.h"

#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

namespace {

constexpr int CANVAS_ORDER = 31000;  // above the play and title canvases, below the fade
constexpr float WIDTH = 600;         // world units
constexpr float HEIGHT = 100;       // room for two lines of text
constexpr float MARGIN = 12;        // from the bottom of the screen
constexpr float FONT = 22;           // world units per em
constexpr Color BACK{0.05f, 0.09f, 0.16f, 1};  // flat Prussian-blue ink under the text
constexpr Color TEXT{0.96f, 0.93f, 0.86f, 1};     // paper

}  // namespace

notice_board::notice_board(runtime& r) : rt(r) {}

bool notice_board::hidden_now() const { return hidden_for_capture_ && rt.frames == capture_frame_; }

bool notice_board::showing() const { return shown_ && !queue_.empty(); }

const std::string& notice_board::text_shown() const {
    static const std::string none;
    return showing() ? queue_.front().text : none;
}

void notice_board::post(const std::string& key, const std::string& text, float seconds) {
    for (size_t i = 0; i < queue_.size(); ++i)
        if (queue_[i].key == key) {
            queue_[i].text = text;
            queue_[i].left = seconds;
            if (i == 0 && shown_) show(queue_[0]);
            return;
        }
    queue_.push_back({key, text, seconds});
    if (queue_.size() == 1 && !hidden_now()) show(queue_[0]);
}

void notice_board::hide_for_capture() {
    hidden_for_capture_ = true;
    capture_frame_ = rt.frames;
    shown_ = false;
    if (game_object* o = object.get()) o->active = false;
}

void notice_board::take_waiting_from_general() {
    general* g = owner.get() ? owner.get()->get_component<general>() : nullptr;
    if (!g || g->notices_waiting.empty()) return;
    for (record_notice n : g->notices_waiting)
        post("record:" + std::to_string(static_cast<int>(n)), g->notice_text(n), SECONDS);
    g->notices_waiting.clear();
}

void notice_board::update(float frame_dt) {
    take_waiting_from_general();
    if (queue_.empty() || hidden_now()) return;
    if (!shown_) {
        show(queue_.front());
        return;  // a notice counts its time from the frame after the one it first shows in
    }
    if (rt.frames == shown_frame_) return;
    notice& n = queue_.front();
    n.left -= frame_dt;
    if (n.left > 0) return;
    queue_.erase(queue_.begin());
    shown_ = false;
    if (game_object* o = object.get()) o->active = false;
}

void notice_board::show(const notice& n) {
    if (!object.alive()) {
        object = rt.objects.create("notice");
        rt.objects.add_component<ui_canvas>(object)->sorting_order = CANVAS_ORDER;
        obj_ref back = rt.objects.create("back", object);
        if (game_object* b = back.get()) {
            b->image.enabled = true;
            b->image.image = rt.sprites.resource("image/dummy");
            b->image.color = BACK;
            b->local_scale = {WIDTH + 20, HEIGHT, 1};
        }
        obj_ref label = rt.objects.create("text", object);
        if (game_object* l = label.get()) {
            l->label = std::make_unique<text_label>();
            l->label->enabled = true;
            l->label->font_size = FONT;
            l->label->rect_size = {WIDTH, HEIGHT};
            l->label->color = TEXT;
            l->label->sorting_order = 1;
        }
    }
    game_object* o = object.get();
    if (!o) return;
    // along the bottom of the screen, clear of the result board's buttons
    o->local_position = {0, -rt.main_camera.half_height + HEIGHT * 0.5f + MARGIN, 0};
    o->active = true;
    if (game_object* l = rt.objects.find_child(object, "text").get())
        if (l->label && l->label->text != n.text) l->label->set_text(n.text);
    shown_ = true;
    shown_frame_ = rt.frames;
}

notice_board* notices(runtime& rt) {
    obj_ref m = rt.objects.find_root("main_controler");
    game_object* g = m.get();
    if (!g) return nullptr;
    if (notice_board* b = g->get_component<notice_board>()) return b;
    return rt.objects.add_component<notice_board>(m, rt);
}

}  // namespace kw
