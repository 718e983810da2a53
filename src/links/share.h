// What the game asks of the system outside it: sharing a screenshot with the hashtag, and opening
// a link (a store page, the developer's page). The game neither captures the screen nor opens a
// link itself: it records each request on the component "outside_links" of "main_controler", with
// a development log line, and writes the share request to "kelpora_share_request.json" in the
// persistent data folder, where a frontend that can capture and share picks it up. Nothing is
// ever run through a shell.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/object.h"

namespace kw {

struct runtime;

class outside_links : public behaviour {
public:
    explicit outside_links(runtime& rt);

    // The share routine's steps, which resume across frames: the end of the first frame, the
    // capture at the end of the second, the share sheet one second later.
    void update(float frame_dt) override;

    // Starts one run of the share routine and returns at once; a run already under way goes on
    // independently and writes the same file.
    void Share();
    // Records a link to open. Links are kept as text and never executed here.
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
    int links_requested = 0;
    std::string last_link;

    static constexpr const char* SHARE_FILE = "kelpora_screen_shot.png";
    static constexpr const char* SHARE_TEXT = "#KelporaWaveGame ";
    static constexpr const char* REQUEST_FILE = "kelpora_share_request.json";
    static constexpr float SHEET_WAIT = 1;  // seconds from the capture to the share sheet

private:
    struct share_run {
        int step = 0;  // 0: free; 1: waiting for the end of its first frame; 2: captured; 3: the wait
        uint64_t frame = 0;  // the runtime's frame in which the step began
        float wait = 0;      // seconds
    };
    static constexpr int RUNS = 4;
    std::array<share_run, RUNS> runs_{};
    void capture();
    void open_sheet();
    runtime& rt;
};

// The component on "main_controler", made when first asked for (the play scene's set-up asks, so
// that a run's first share allocates nothing new); nullptr without a root object.
outside_links* share_setup(runtime& rt);
// The result board's share button: starts the share routine.
void screen_shot_share(runtime& rt);
// A store page or web page the player asked for.
void open_link_request(runtime& rt, const std::string& link);

}  // namespace kw
