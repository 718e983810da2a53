// The persistent data folder: small whole files, replaced atomically so that a crash at any
// moment leaves either the old or the new content, never a torn file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kw {

class storage {
public:
    void set_folder(std::string folder) { folder_ = std::move(folder); }
    const std::string& folder() const { return folder_; }
    std::string path(std::string_view name) const { return folder_ + "/" + std::string(name); }

    bool exists(std::string_view name) const;
    // The whole file, or nothing when it is missing or unreadable (err says which).
    std::optional<std::string> read(std::string_view name, std::string& err) const;
    // Writes a temporary file beside the target, flushes it to disk and renames it over the target.
    bool write_atomic(std::string_view name, std::string_view data, std::string& err) const;
    // Called after every successful write (the browser syncs its file store here).
    void (*after_write)() = nullptr;

    static constexpr size_t MAX_FILE_BYTES = 1 << 20;  // larger files are refused as damaged

private:
    std::string folder_ = ".";
};

}  // namespace kw
