// The persistent data folder: small whole files, replaced atomically so that a crash at any
// moment leaves either the old or the new content, never a torn file.
//
// The folder is the player's, and anything may lie in it: a link planted at a file's name, a
// FIFO, a device, a folder. Every write goes through write_file_atomic (a temporary file of a
// unique name made with O_CREAT|O_EXCL, never through a link; written, checked, synced and
// renamed over its target); every read opens without following a link and without blocking, and
// takes only a regular file. A name held by anything else is never read, replaced or removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// Why a file could not be read or written, in the terms a player is told.
enum class file_error {
    none,
    missing,     // nothing by that name
    not_a_file,  // a folder, a link, a FIFO or a device holds the name
    too_large,   // more than storage::MAX_FILE_BYTES: a record of ours never is
    no_space,    // the disk (or the quota) is full
    read_only,   // the folder or the file may not be written (read-only medium, permissions)
    no_folder,   // the data folder itself is gone
    other,       // anything else the system reported (an I/O error, ...)
};

// What went wrong: the kind, and a line for the developer log naming the file and the cause.
struct io_error {
    file_error kind = file_error::none;
    std::string text;
};

// Writes data to path through a new temporary file beside it: created with a unique name and
// O_CREAT|O_EXCL|O_NOFOLLOW, written in full, synced, its size checked, then renamed over path and
// the folder synced. A path held by something that is not a regular file is left alone and the
// write refused (not_a_file). On any failure the temporary file is removed and path is untouched.
bool write_file_atomic(const std::string& path, std::string_view data, io_error& err);

// Reads a whole regular file without following a link at its name and without blocking (a FIFO
// or a device is refused before anything is read); at most max_bytes.
std::optional<std::string> read_regular_file(const std::string& path, size_t max_bytes, io_error& err);

class storage {
public:
    void set_folder(std::string folder) { folder_ = std::move(folder); }
    const std::string& folder() const { return folder_; }
    std::string path(std::string_view name) const { return folder_ + "/" + std::string(name); }

    // Whether anything at all holds the name (a dangling link too).
    bool exists(std::string_view name) const;
    // Whether the name holds a regular file (not through a link).
    bool is_regular_file(std::string_view name) const;
    // The whole file, or nothing when it is missing, unreadable or not a regular file (err says which).
    std::optional<std::string> read(std::string_view name, io_error& err) const;
    std::optional<std::string> read(std::string_view name, std::string& err) const;
    // Replaces the file as a whole (write_file_atomic); calls after_write on success.
    bool write_atomic(std::string_view name, std::string_view data, io_error& err) const;
    bool write_atomic(std::string_view name, std::string_view data, std::string& err) const;
    // Renames a regular file to another name in the folder (never over an existing name).
    bool move_aside(std::string_view name, std::string_view new_name, io_error& err) const;
    // Removes a regular file (a link or anything else by that name is left alone).
    bool remove(std::string_view name, io_error& err) const;
    // The names in the folder that begin with prefix, in no particular order.
    std::vector<std::string> names_starting(std::string_view prefix) const;
    // Removes the temporary files that a write cut short by a crash or a kill left behind.
    void sweep_temporaries() const;

    // Called after every successful write or removal with the file's name, and after a move with
    // both names (the one that is gone, then the new one): the browser copies its file store here.
    void (*after_write)(std::string_view name) = nullptr;
    // While set (a replay plays), writes, moves and removals do nothing and answer done: a
    // replayed run leaves the folder as it found it.
    bool hold_writes = false;

    static constexpr size_t MAX_FILE_BYTES = 1 << 20;  // larger files are refused as damaged
    // A temporary file is the target's name, this, and six characters of mkstemp.
    static constexpr std::string_view TEMP_MARK = ".tmp-";

private:
    std::string folder_ = ".";
};

// The kind of failure an errno stands for.
file_error file_error_of(int err);

}  // namespace kw
