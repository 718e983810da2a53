// The services that leave the game for the system around it: opening a link (a web page, a
// store page, a new mail), capturing the displayed frame to a PNG file, and the share sheet.
//
// The game only asks; a frontend that can do the thing installs how. Without one (the headless
// runtime, the simulator, the tests) every request is recorded here and nothing is launched, so
// a test never opens a browser. No address or text handed out here ever reaches a shell: the
// desktop starts its opener with an argument list, the browser opens a new tab.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

class dev_log;

// ---- addresses --------------------------------------------------------------------------------

// Percent-encodes every byte of s except the RFC 3986 unreserved set (letters, digits, - . _ ~)
// and the bytes of keep; hex digits in upper case. A line feed becomes %0A, a blank %20.
std::string percent_encode(std::string_view s, std::string_view keep = {});

enum class link_scheme { none, http, https, mailto };

// Whether a link may be opened: after trimming blanks and control characters at both ends, its
// scheme (case-insensitive) must be http or https followed by "//" and a host, or mailto followed
// by something. A blank or control character inside the link, a byte outside printable ASCII, or
// one of " < > \ ` { } | ^ refuses it too: addresses are built by encoding, so a raw one is not
// ours. This is the one rule for links: the settings file's links are checked with it as well. On success `clean`
// is the trimmed link with its scheme in lower case; on refusal `why` says what is wrong.
link_scheme check_link(std::string_view link, std::string& clean, std::string& why);

// ---- opening links ----------------------------------------------------------------------------

class link_opener {
public:
    // Hands a link to the system: refused (false, with a log line) unless check_link accepts it.
    // Without a launcher the accepted link is only recorded.
    bool open(std::string_view link, dev_log& log);

    // How the frontend opens an accepted link; answers false with the reason in err. Empty: the
    // headless runtime, which records and opens nothing.
    std::function<bool(const std::string& link, std::string& err)> launch;

    // Every accepted link, in order, and every refused one as it was given.
    std::vector<std::string> opened;
    std::vector<std::string> refused;
};

// ---- the screen capture ------------------------------------------------------------------------

// The game asks for the frame being built to be written as PNG once it is drawn; the frontend
// that draws answers after its draw. Requests are numbered from 1 so that a routine can tell
// whether its own request has been answered.
class screen_capture {
public:
    uint64_t request(std::string path) {
        path_ = std::move(path);
        return ++requested_;
    }
    bool pending() const { return answered_ < requested_; }
    const std::string& path() const { return path_; }
    uint64_t requested() const { return requested_; }
    // The frontend's answer to every request so far: written or not.
    void answer(bool ok) {
        answered_ = requested_;
        last_ok_ = ok;
    }
    // Whether request number n has been answered, and how.
    bool answered(uint64_t n) const { return n != 0 && answered_ >= n; }
    bool last_ok() const { return last_ok_; }

private:
    std::string path_;
    uint64_t requested_ = 0, answered_ = 0;
    bool last_ok_ = false;
};

// ---- the share sheet ---------------------------------------------------------------------------

enum class share_outcome {
    recorded,      // no frontend: the request was only recorded
    sheet_opened,  // the system's share sheet (or the browser's share or download) has it
    saved_only,    // no share sheet on this system: the picture stays in its file
    failed,
};

struct share_sheet {
    // text, link, image file. Empty: the headless runtime.
    std::function<share_outcome(const std::string& text, const std::string& url, const std::string& image)> open;
};

struct outside_services {
    link_opener opener;
    screen_capture capture;
    share_sheet sheet;
    // The browser's offer of a link to this page with the fragment ("replay=..."): the share
    // sheet, or the link copied. Empty where no page can be linked to (the desktop, headless).
    std::function<bool(const std::string& fragment)> replay_link;
};

}  // namespace kw
