// What the game asks of the system outside it: sharing a screenshot with the hashtag, writing a
// support mail prefilled with the device's details, and opening a page (the developer's page, a
// sibling app's store page). Everything goes through the runtime's outside services
// (platform/opener.h): the frontend captures the frame, opens the share sheet and opens links;
// without a frontend (headless, the tests) each request is recorded and nothing is launched.
// Links are checked before they leave (http, https and mailto only) and never pass a shell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/object.h"

namespace kw {

struct runtime;
struct device_state;
struct game_settings;
struct translations;
class general;
class notice_board;

class outside_links : public behaviour {
public:
    explicit outside_links(runtime& rt);

    // Runs every share under way.
    void update(float frame_dt) override;

    // Starts one run of ShareScreenShot and returns at once; a run already under way goes on
    // independently and writes the same file.
    void Share();
    // A page the player asked for: recorded, then handed to the opener, which refuses anything
    // but http, https and mailto.
    void open_link(const std::string& link);

    // ShareScreenShot's working values
    std::string fileName;
    std::string imgpath;
    std::string text;
    std::string url;

    // what has been asked for so far
    int shares_started = 0;
    int captures_requested = 0;   // screen captures asked to be written to imgpath
    int share_sheets_opened = 0;  // share sheets asked for, with text, url and imgpath
    int shares_saved_only = 0;    // shares on a system without a sheet: the file and the notice
    int links_requested = 0;
    std::string last_link;

    static constexpr const char* SHARE_FILE = "kelpora_screen_shot.png";
    static constexpr const char* SHARE_TEXT = "#KelporaWaveGame ";
    // Without a frontend the share sheet's request is written here, for a tool to pick up.
    static constexpr const char* REQUEST_FILE = "kelpora_share_request.json";
    static constexpr float SHEET_WAIT = 1;      // seconds from the capture to the share sheet
    static constexpr float NOTICE_SECONDS = 4;  // how long the "saved" notice stays

    // The notice a system without a share sheet shows, where the picture went, in the device
    // language; it goes up on the notice board (core/notice.h), which hides it from captures.
    std::string saved_notice_text() const;

    // Handed by share_setup when it makes the component: the notice's words and where it shows.
    const general* general1 = nullptr;
    notice_board* notices1 = nullptr;

private:
    struct share_run {
        int step = 0;  // 0: free; 1: waiting for the end of its first frame; 2: captured; 3: the wait
        uint64_t frame = 0;    // the runtime's frame in which the step began
        float wait = 0;        // seconds
        uint64_t capture = 0;  // the number of its capture request
    };
    static constexpr int RUNS = 4;
    std::array<share_run, RUNS> runs_{};
    // One step of a run, once a frame.
    void ShareScreenShot(share_run& r, float frame_dt);
    void capture(share_run& r);
    void open_sheet();
    void show_notice();
    // The share's answer to the player on the notice board (one at a time: each replaces the last).
    void tell(const translations& t);
    runtime& rt;
};

// The component on "main_controler", made when first asked for (the play scene's set-up asks and
// keeps it, so that a run's first share allocates nothing new); nullptr without a root object.
outside_links* share_setup(runtime& rt);
// The result board's share button: starts the share routine.
void screen_shot_share(runtime& rt);
// A store page or web page the player asked for.
void open_link_request(runtime& rt, const std::string& link);

// ---- the support mail and the developer's page (the title screen's two buttons) ---------------

// The support mail's body: three empty lines, the rule, and the Device, OS, Ver and Language
// lines with their labels padded to 11 characters, each line ending in a line feed.
std::string support_mail_body(const device_state& d);
// mailto:<address>?subject=KelporaWave&body=<the body, percent-encoded>
std::string support_mail_link(std::string_view address, const device_state& d);

// The title's OpenMailer(): opens the support mail to settings.json's "support_mail". Answers
// whether the opener took the link; with no address it writes a log line. Either way a notice
// tells the player: the mail is opening, the link is refused, or there is no address.
bool open_support_mail(runtime& rt, const game_settings& s);
// The title's open_twitter(): opens settings.json's "developer_page"; the same with no page.
bool open_developer_page(runtime& rt, const game_settings& s);

}  // namespace kw
