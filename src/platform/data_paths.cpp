// The program's own folder and the folders of the game's files.
#include "platform/data_paths.h"

#include <filesystem>
#include <system_error>

namespace kw {

namespace fs = std::filesystem;

std::string executable_folder() {
#ifdef __EMSCRIPTEN__
    return "/";
#else
    std::error_code ec;
    // The link names the running binary itself, so the answer does not depend on the working
    // directory or on how the program was started.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::string();
    return exe.parent_path().string();
#endif
}

std::string data_root_for(const std::string& exe_folder) {
    if (exe_folder.empty()) return ".";
    std::error_code ec;
    const fs::path installed = fs::path(exe_folder) / ".." / "share" / "kelpora-wave";
    // Only an existing assets folder counts as installed: /usr/bin then gives
    // /usr/share/kelpora-wave, the ".." being removed from the text of the path.
    if (fs::is_directory(installed / "assets", ec)) return installed.lexically_normal().string();
    return exe_folder;
}

const std::string& data_root() {
    static const std::string root = data_root_for(executable_folder());
    return root;
}

std::string default_asset_dir() { return (fs::path(data_root()) / "assets").string(); }
std::string default_baked_dir() { return (fs::path(data_root()) / "baked").string(); }

std::string user_data_dir(const char* xdg_data_home, const char* home) {
    // the XDG rule: a relative value is to be ignored
    if (xdg_data_home && xdg_data_home[0] == '/') return (fs::path(xdg_data_home) / "kelpora-wave").string();
    if (home && home[0] == '/') return (fs::path(home) / ".local" / "share" / "kelpora-wave").string();
    return std::string();
}

std::string former_user_data_dir(const char* xdg_data_home, const char* home) {
    if (xdg_data_home && xdg_data_home[0] == '/') return (fs::path(xdg_data_home) / "Kelpora" / "KelporaWave").string();
    if (home && home[0] == '/') return (fs::path(home) / ".local" / "share" / "Kelpora" / "KelporaWave").string();
    return std::string();
}

bool take_over_data(const std::string& former, const std::string& dir, std::string& note) {
    std::error_code ec;
    // symlink_status does not follow links: a dangling link at dir still counts as existing, and a
    // former that is itself a link is refused. Whatever already stands at dir ends the takeover
    // before anything is written.
    if (former.empty() || dir.empty() || fs::exists(fs::symlink_status(dir, ec)) ||
        !fs::is_directory(fs::symlink_status(former, ec)))
        return false;
    fs::create_directories(dir, ec);
    if (ec) return false;
    bool copied = false;
    // An error while listing ends the loop but keeps what was copied so far.
    for (fs::directory_iterator it(former, ec), end; !ec && it != end; it.increment(ec)) {
        // regular files only, never through a link
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        // The copy has its own error code because the loop's condition tests ec; one file that
        // fails must not end the walk.
        std::error_code cec;
        fs::copy_file(it->path(), fs::path(dir) / it->path().filename(), fs::copy_options::skip_existing, cec);
        if (cec) note += (note.empty() ? "" : "; ") + it->path().string() + ": " + cec.message();
        else copied = true;
    }
    return copied;
}

}  // namespace kw
