// Opening links on the desktop.
#include "platform/desktop/open_url.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime.h"

// Starts programs as child processes without a shell and keeps their process ids until they are
// collected. A link travels from the runtime's launch hook to desktop_opener::open(), which first
// reaps finished children, then spawns the program and records its id. Without the reaping, ended
// children would stay in the process table as zombies.
extern char** environ;

namespace kw {

pid_t spawn_program(const std::vector<std::string>& argv, std::string& err) {
    if (argv.empty() || argv[0].empty()) {
        err = "no program";
        return -1;
    }
    std::vector<char*> args;
    // One slot more for the null pointer that ends the list. The entries point into argv's own
    // strings, so argv must stay unchanged until the spawn returns.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        err = argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

bool desktop_opener::open(const std::string& link, std::string& err) {
    reap(false);
    pid_t pid = spawn_program({program, link}, err);
    if (pid < 0) return false;
    children_.push_back(pid);
    return true;
}

void desktop_opener::reap(bool wait) {
    for (size_t i = 0; i < children_.size();) {
        int status = 0;
        pid_t r;
        // A signal can interrupt the wait, which is then repeated. With WNOHANG a result of 0
        // means the child is still running.
        do r = waitpid(children_[i], &status, wait ? 0 : WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
            ++i;  // still running
            continue;
        }
        // Reached for a collected child and for a waitpid error alike, so an id that cannot be
        // waited for is dropped too. The erase moves the next child to index i, so i stays.
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

std::string desktop_os_description() {
    utsname u{};
    if (uname(&u) != 0) return "Unknown";
    return std::string(u.sysname) + " " + u.release;
}

void install_desktop_outside(runtime& rt, desktop_opener& opener) {
    rt.device.os_description = desktop_os_description();
    rt.outside.opener.launch = [&opener](const std::string& link, std::string& err) { return opener.open(link, err); };
    // no share sheet on the desktop: the capture is the result
    rt.outside.sheet.open = [](const std::string&, const std::string&, const std::string&) {
        return share_outcome::saved_only;
    };
}

}  // namespace kw
