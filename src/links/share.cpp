// The screenshot share routine and the link requests, recorded for the frontend.
#include "links/share.h"

#include <nlohmann/json.hpp>

#include "platform/runtime.h"

namespace kw {

outside_links::outside_links(runtime& r) : rt(r) {}

void outside_links::Share() {
    ++shares_started;
    fileName = SHARE_FILE;
    imgpath = rt.data.folder() + "/" + fileName;
    for (share_run& r : runs_)
        if (r.step == 0) {
            r.step = 1;
            r.frame = rt.frames;
            r.wait = 0;
            return;
        }
    // four shares under way at once: this one only repeats what they will write
    rt.log.write("share: already sharing, the request is dropped");
}

void outside_links::update(float frame_dt) {
    for (share_run& r : runs_) {
        switch (r.step) {
            case 1:  // its first frame has ended
                if (rt.frames > r.frame) {
                    capture();
                    r.step = 2;
                    r.frame = rt.frames;
                }
                break;
            case 2:  // the frame of the capture has ended
                if (rt.frames > r.frame) {
                    r.step = 3;
                    r.wait = 0;
                }
                break;
            case 3:
                r.wait += frame_dt;
                if (r.wait >= SHEET_WAIT) {
                    open_sheet();
                    r.step = 0;
                }
                break;
            default: break;
        }
    }
}

void outside_links::capture() {
    ++captures_requested;
    text = SHARE_TEXT;
    url.clear();
    rt.log.write("share: screen capture requested to " + imgpath);
}

void outside_links::open_sheet() {
    ++share_sheets_opened;
    nlohmann::ordered_json j;
    j["image"] = imgpath;
    j["text"] = text;
    j["url"] = url;
    std::string err;
    if (!rt.data.write_atomic(REQUEST_FILE, j.dump() + "\n", err)) {
        rt.log.write("share: the share request cannot be written: " + err);
        return;
    }
    rt.log.write("share: share sheet requested with \"" + text + "\" and " + imgpath);
}

void outside_links::open_link(const std::string& link) {
    ++links_requested;
    last_link = link;
    rt.log.write("link: open requested: " + link);
}

outside_links* share_setup(runtime& rt) {
    obj_ref m = rt.objects.find_root("main_controler");
    game_object* g = m.get();
    if (!g) return nullptr;
    if (outside_links* o = g->get_component<outside_links>()) return o;
    return rt.objects.add_component<outside_links>(m, rt);
}

void screen_shot_share(runtime& rt) {
    if (outside_links* o = share_setup(rt)) o->Share();
}

void open_link_request(runtime& rt, const std::string& link) {
    if (outside_links* o = share_setup(rt)) o->open_link(link);
}

}  // namespace kw
