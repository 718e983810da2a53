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

// What the player is told, whatever the system does with a share or a link: the answer stands on
// the notice board a few seconds, in the player's language.
const translations SHARE_TAKING = {"画面を撮影しています…", "Taking the picture…", "正在擷取畫面…", "正在截取画面…",
                                   "화면을 찍는 중…", "Capture de l'écran…"};
const translations SHARE_OPENED = {"共有の画面を開きました", "Share sheet opened", "已開啟分享畫面", "已打开分享画面",
                                   "공유 화면을 열었습니다", "Partage ouvert"};
const translations SHARE_FAILED = {"共有できませんでした", "The picture could not be shared", "無法分享", "无法分享",
                                   "공유할 수 없습니다", "Le partage a échoué"};
const translations SHARE_NO_PICTURE = {"画面を撮影できませんでした", "The screen could not be captured",
                                       "無法擷取畫面", "无法截取画面", "화면을 찍을 수 없습니다",
                                       "Capture d'écran impossible"};
const translations SHARE_BUSY = {"共有の準備中です", "Already sharing", "正在分享中", "正在分享中",
                                 "이미 공유 중입니다", "Partage déjà en cours"};
const translations MAIL_OPENING = {"メールを開きます", "Opening your mail…", "正在開啟郵件…", "正在打开邮件…",
                                   "메일을 엽니다", "Ouverture de la messagerie…"};
const translations PAGE_OPENING = {"ページを開きます", "Opening the page…", "正在開啟網頁…", "正在打开网页…",
                                   "페이지를 엽니다", "Ouverture de la page…"};
const translations LINK_REFUSED = {"このリンクは開けません", "This link cannot be opened", "無法開啟此連結",
                                   "无法打开此链接", "이 링크를 열 수 없습니다", "Ce lien ne peut pas être ouvert"};
const translations NO_MAIL = {"メールの宛先がありません", "No mail address is set", "未設定郵件地址", "未设置邮件地址",
                              "메일 주소가 없습니다", "Aucune adresse de courriel"};
const translations NO_PAGE = {"ページが設定されていません", "No page is set", "未設定網頁", "未设置网页",
                              "페이지가 설정되지 않았습니다", "Aucune page définie"};

constexpr const char* SHARE_KEY = "share";  // a share's answers replace one another
// The support mail and the page links post under this one key, apart from SHARE_KEY, so a link's
// answer does not take the place of a share still in progress.
constexpr const char* LINK_KEY = "link";
constexpr float ANSWER_SECONDS = 4;

// Looks the component up afresh on each call and gives null when the root or its general component
// is missing, so callers have to check.
const general* general_of(runtime& rt) {
    const game_object* m = rt.objects.find_root("main_controler").get();
    return m ? m->get_component<general>() : nullptr;
}

// Either pointer may be null: it is then looked up through the runtime. If one is still missing
// after that, nothing is posted and nothing is logged, which is why callers write their own log
// lines.
void answer(runtime& rt, const general* g, notice_board* board, const char* key, const translations& t) {
    if (!g) g = general_of(rt);
    if (!board) board = notices(rt);
    if (g && board) board->post(key, g->string_localize(t), ANSWER_SECONDS);
}

// A page opened for the player: the opener's answer, told.
bool open_told(runtime& rt, const std::string& link, const translations& opening) {
    // The opener runs first and the notice follows its answer, so the "opening" words are posted
    // only for a link it accepted.
    const bool ok = rt.outside.opener.open(link, rt.log);
    answer(rt, nullptr, nullptr, LINK_KEY, ok ? opening : LINK_REFUSED);
    return ok;
}

}  // namespace

outside_links::outside_links(runtime& r) : rt(r) {}

// Takes the first free slot of runs_ (step 0) and leaves the rest to update(), which carries the
// share over several frames. The path and the text are members of the object, not of the slot, so
// overlapping shares all write and hand out the same file.
void outside_links::Share() {
    ++shares_started;
    fileName = SHARE_FILE;
    imgpath = rt.data.folder() + "/" + fileName;
    for (share_run& r : runs_)
        if (r.step == 0) {
            // Clears what an earlier share left in the slot, such as its capture request and its
            // waited time.
            r = share_run{};
            r.step = 1;
            // Step 1 compares against this number, so the capture cannot happen in the frame that
            // asked for it.
            r.frame = rt.frames;
            tell(SHARE_TAKING);
            return;
        }
    // four shares under way at once: this one only repeats what they will write
    rt.log.write("share: already sharing, the request is dropped");
    tell(SHARE_BUSY);
}

// general1 and notices1 may still be null here; answer() then looks them up itself.
void outside_links::tell(const translations& t) { answer(rt, general1, notices1, SHARE_KEY, t); }

// Each active run moves on by at most one step per call, and free slots are skipped.
void outside_links::update(float frame_dt) {
    for (share_run& r : runs_)
        if (r.step != 0) ShareScreenShot(r, frame_dt);
}

// Steps: 0 free, 1 waiting to capture, 2 waiting for the capture's frame to end, 3 waiting before
// the sheet. With one update per frame, a share started in frame 100 captures in 101, is checked
// in 102, and adds up frame_dt from 103 until SHEET_WAIT is reached.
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
                // Only a capture that has been answered and failed ends the run here; one not yet
                // answered goes on to step 3.
                if (rt.outside.capture.answered(r.capture) && !rt.outside.capture.last_ok()) {
                    // the frontend has logged why; an old file must not go out as this screen
                    rt.log.write("share: no screenshot was written, nothing is shared");
                    tell(SHARE_NO_PICTURE);
                    r.step = 0;
                    break;
                }
                r.step = 3;
                // Counting starts with the next update, so this frame's frame_dt is not part of
                // the wait.
                r.wait = 0;
            }
            break;
        case 3:
            r.wait += frame_dt;
            if (r.wait >= SHEET_WAIT) {
                // open_sheet() tells the player the outcome itself. The slot is freed whatever
                // that outcome is, so a failed sheet is not tried again.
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
    // The returned value is kept in the run so that step 2 asks about this request and not about
    // another run's.
    r.capture = rt.outside.capture.request(imgpath);
    // open_sheet() reads text and url later, in step 3; the url is emptied, so the sheet gets the
    // picture and the text alone.
    text = SHARE_TEXT;
    url.clear();
    rt.log.write("share: screen capture requested to " + imgpath);
}

void outside_links::open_sheet() {
    ++share_sheets_opened;
    if (!rt.outside.sheet.open) {
        // no frontend: the request is left in the data folder
        nlohmann::ordered_json j;
        // ordered_json keeps the order of insertion, so the file reads image, text, url, on one
        // line.
        j["image"] = imgpath;
        j["text"] = text;
        j["url"] = url;
        std::string err;
        if (!rt.data.write_atomic(REQUEST_FILE, j.dump() + "\n", err)) {
            rt.log.write("share: the share request cannot be written: " + err);
            tell(SHARE_FAILED);
            return;
        }
        rt.log.write("share: share sheet requested with \"" + text + "\" and " + imgpath);
        tell(SHARE_OPENED);
        return;
    }
    switch (rt.outside.sheet.open(text, url, imgpath)) {
        case share_outcome::sheet_opened:
        case share_outcome::recorded:
            rt.log.write("share: share sheet opened with \"" + text + "\" and " + imgpath);
            tell(SHARE_OPENED);
            break;
        // No sheet was shown, so the player gets the file's path instead of SHARE_OPENED.
        case share_outcome::saved_only:
            ++shares_saved_only;
            rt.log.write("share: no share sheet here, the screenshot is saved as " + imgpath);
            show_notice();
            break;
        case share_outcome::failed:
            rt.log.write("share: the share sheet cannot be opened");
            tell(SHARE_FAILED);
            break;
    }
}

// Without general1 there is no language to choose by, and the English wording is used. The path
// follows the translated prefix unchanged.
std::string outside_links::saved_notice_text() const {
    if (const general* g = general1)
        return g->string_localize("保存しました: ", "Saved: ", "已儲存：", "已保存：", "저장됨: ", "Enregistré : ") +
               imgpath;
    return "Saved: " + imgpath;
}

// Posted under SHARE_KEY, so it replaces the earlier share notice, but it stays for NOTICE_SECONDS
// rather than ANSWER_SECONDS. Unlike tell(), it does not look for a board when notices1 is null.
void outside_links::show_notice() {
    if (notices1) notices1->post(SHARE_KEY, saved_notice_text(), NOTICE_SECONDS);
}

void outside_links::open_link(const std::string& link) {
    // The count and last_link are set before the opener answers, so refused links are recorded
    // too.
    ++links_requested;
    last_link = link;
    const bool ok = rt.outside.opener.open(link, rt.log);
    answer(rt, general1, notices1, LINK_KEY, ok ? PAGE_OPENING : LINK_REFUSED);
}

// Can be called any number of times: the first call adds the component to the root, later ones
// return the same one. Null means there is no "main_controler" root.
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

// With no root object the request is dropped without a notice.
void screen_shot_share(runtime& rt) {
    if (outside_links* o = share_setup(rt)) o->Share();
}

void open_link_request(runtime& rt, const std::string& link) {
    if (outside_links* o = share_setup(rt)) o->open_link(link);
}

// ---- the support mail and the developer's page ---------------------------------------------------

std::string support_mail_body(const device_state& d) {
    // The blank lines come first, leaving room for the player's own words above the device
    // details.
    std::string body = "\n\n\n ---------------------- \n";
    body += "Device   : \n";
    body += "OS       : " + d.os_description + "\n";
    body += "Ver      : " + d.app_version + "\n";
    body += "Language : ";
    body += language_name(d.language_code);
    body += "\n";
    return body;
}

// The address keeps its "@", while a "?" or "&" in it is not on the keep list and becomes %3F or
// %26, so it cannot begin or split the subject and body fields. The body is encoded without that
// list.
std::string support_mail_link(std::string_view address, const device_state& d) {
    return "mailto:" + percent_encode(address, MAIL_ADDRESS_KEEP) +
           "?subject=KelporaWave&body=" + percent_encode(support_mail_body(d));
}

// True only if the opener accepted the mail link. An empty address is logged and told to the
// player, and the opener is not called.
bool open_support_mail(runtime& rt, const game_settings& s) {
    if (s.support_mail.empty()) {
        rt.log.write("OpenMailer: no support mail address in settings.json, no mail is written");
        answer(rt, nullptr, nullptr, LINK_KEY, NO_MAIL);
        return false;
    }
    // Goes through open_told() and not outside_links::open_link(), so links_requested and
    // last_link stay as they were.
    return open_told(rt, support_mail_link(s.support_mail, rt.device), MAIL_OPENING);
}

bool open_developer_page(runtime& rt, const game_settings& s) {
    if (s.developer_page.empty()) {
        rt.log.write("open_twitter: no developer page in settings.json, nothing is opened");
        answer(rt, nullptr, nullptr, LINK_KEY, NO_PAGE);
        return false;
    }
    // The setting is passed on exactly as written, with no encoding; whether it can be opened is
    // the opener's decision.
    return open_told(rt, s.developer_page, PAGE_OPENING);
}

}  // namespace kw
