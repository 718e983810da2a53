// The screenshot share routine, the support mail, the developer's page and the store links.
#include "links/share.h"

#include <nlohmann/json.hpp>

#include "core/general.h"
#include "core/notice.h"
#include "platform/language_name.h"
#include "platform/runtime.h"

namespace kw {

namespace {

// RFC 6068 lets these stand in a mail address unencoded; everything else is percent-encoded.
constexpr std::string_view MAIL_ADDRESS_KEEP = "!$'()*+,;:@";

}  // namespace

outside_links::outside_links(runtime& r) : rt(r) {}

void outside_links::Share() {
    ++shares_started;
    fileName = SHARE_FILE;
    imgpath = rt.data.folder() + "/" + fileName;
    for (share_run& r : runs_)
        if (r.step == 0) {
            r = share_run{};
            r.step = 1;
            r.frame = rt.frames;
            return;
        }
    // four shares under way at once: this one only repeats what they will write
    rt.log.write("share: already sharing, the request is dropped");
}

void outside_links::update(float frame_dt) {
    for (share_run& r : runs_)
        if (r.step != 0) ShareScreenShot(r, frame_dt);
}

void outside_links::ShareScreenShot(share_run& r, float frame_dt) {
    switch (r.step) {
        case 1:  // the frame it started in has ended: this frame is the picture
            if (rt.frames > r.frame) {
                capture(r);
                r.step = 2;
                r.frame = rt.frames;
            }
            break;
        case 2:  // the frame of the capture has ended and been drawn
            if (rt.frames > r.frame) {
                if (rt.outside.capture.answered(r.capture) && !rt.outside.capture.last_ok()) {
                    // the frontend has logged why; an old file must not go out as this screen
                    rt.log.write("share: no screenshot was written, nothing is shared");
                    r.step = 0;
                    break;
                }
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

void outside_links::capture(share_run& r) {
    ++captures_requested;
    // no notice may be in this picture
    if (notices1) notices1->hide_for_capture();
    r.capture = rt.outside.capture.request(imgpath);
    text = SHARE_TEXT;
    url.clear();
    rt.log.write("share: screen capture requested to " + imgpath);
}

void outside_links::open_sheet() {
    ++share_sheets_opened;
    if (!rt.outside.sheet.open) {
        // no frontend: the request is left in the data folder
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
        return;
    }
    switch (rt.outside.sheet.open(text, url, imgpath)) {
        case share_outcome::sheet_opened:
        case share_outcome::recorded:
            rt.log.write("share: share sheet opened with \"" + text + "\" and " + imgpath);
            break;
        case share_outcome::saved_only:
            ++shares_saved_only;
            rt.log.write("share: no share sheet here, the screenshot is saved as " + imgpath);
            show_notice();
            break;
        case share_outcome::failed: rt.log.write("share: the share sheet cannot be opened"); break;
    }
}

std::string outside_links::saved_notice_text() const {
    if (const general* g = general1)
        return g->string_localize("保存しました: ", "Saved: ", "已儲存：", "已保存：", "저장됨: ", "Enregistré : ") +
               imgpath;
    return "Saved: " + imgpath;
}

void outside_links::show_notice() {
    if (notices1) notices1->post("share", saved_notice_text(), NOTICE_SECONDS);
}

void outside_links::open_link(const std::string& link) {
    ++links_requested;
    last_link = link;
    rt.outside.opener.open(link, rt.log);
}

outside_links* share_setup(runtime& rt) {
    obj_ref m = rt.objects.find_root("main_controler");
    game_object* g = m.get();
    if (!g) return nullptr;
    if (outside_links* o = g->get_component<outside_links>()) return o;
    outside_links* o = rt.objects.add_component<outside_links>(m, rt);
    // the root's global object and notice board, handed once
    o->general1 = g->get_component<general>();
    o->notices1 = notices(rt);
    return o;
}

void screen_shot_share(runtime& rt) {
    if (outside_links* o = share_setup(rt)) o->Share();
}

void open_link_request(runtime& rt, const std::string& link) {
    if (outside_links* o = share_setup(rt)) o->open_link(link);
}

// ---- the support mail and the developer's page ---------------------------------------------------

std::string support_mail_body(const device_state& d) {
    std::string body = "\n\n\n ---------------------- \n";
    body += "Device   : \n";
    body += "OS       : " + d.os_description + "\n";
    body += "Ver      : " + d.app_version + "\n";
    body += "Language : ";
    body += language_name(d.language_code);
    body += "\n";
    return body;
}

std::string support_mail_link(std::string_view address, const device_state& d) {
    return "mailto:" + percent_encode(address, MAIL_ADDRESS_KEEP) +
           "?subject=KelporaWave&body=" + percent_encode(support_mail_body(d));
}

bool open_support_mail(runtime& rt, const game_settings& s) {
    if (s.support_mail.empty()) {
        rt.log.write("OpenMailer: no support mail address in settings.json, no mail is written");
        return false;
    }
    return rt.outside.opener.open(support_mail_link(s.support_mail, rt.device), rt.log);
}

bool open_developer_page(runtime& rt, const game_settings& s) {
    if (s.developer_page.empty()) {
        rt.log.write("open_twitter: no developer page in settings.json, nothing is opened");
        return false;
    }
    return rt.outside.opener.open(s.developer_page, rt.log);
}

}  // namespace kw
