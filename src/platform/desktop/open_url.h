// The desktop's outside services: links open in the system's handler (xdg-open) started with
// an argument list, never through a shell; there is no share sheet, so a share leaves the
// screenshot in the data folder and the game says where.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kw {

struct runtime;

// Starts argv[0] (looked up on PATH when it has no slash) with exactly these arguments, its
// standard input from /dev/null. Answers the child's process id, or -1 with the reason in err.
pid_t spawn_program(const std::vector<std::string>& argv, std::string& err);

class desktop_opener {
public:
    desktop_opener() = default;
    ~desktop_opener() { reap(false); }
    desktop_opener(const desktop_opener&) = delete;
    desktop_opener& operator=(const desktop_opener&) = delete;

    // Starts `program link`; finished openers of earlier links are collected on the way.
    bool open(const std::string& link, std::string& err);
    // Collects finished openers; with wait, waits for every one.
    void reap(bool wait);
    size_t running() const { return children_.size(); }

    std::string program = "xdg-open";

private:
    std::vector<pid_t> children_;
};

// "Linux 6.1.0-18-amd64": the system's name and release.
std::string desktop_os_description();

// Installs the desktop's link launcher and its share sheet ("saved only") on a runtime, and its
// OS description. The opener must outlive the runtime's use of it. The capture itself is
// answered by the frame loop after each draw (platform/gl/capture.h).
void install_desktop_outside(runtime& rt, desktop_opener& opener);

}  // namespace kw
