// Persistent files: unique temporary file, write, check, sync, rename; reads of regular files only.
#include "platform/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kw {

namespace {

// Reads, replaces, renames and deletes whole files in one folder, acting on regular files and
// refusing links, folders and devices. The storage methods turn a name into a path and hand
// reading and writing to two free functions, which also work on a plain path. Failures travel as
// an errno value that becomes a file_error kind plus a text starting with the path. While
// hold_writes is set, writing, moving and removing answer success without touching the disk, and
// after_write is called only after a change has succeeded.
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void fail(io_error& err, file_error kind, const std::string& path, const std::string& what) {
    err.kind = kind;
    err.text = path + ": " + what;
}

void fail_errno(io_error& err, const std::string& path, int e) { fail(err, file_error_of(e), path, std::strerror(e)); }

// What holds a name, without following a link: 0 nothing, 1 a regular file, 2 anything else.
// Another failure of lstat (a permission on the folder, say) is answered as errno in *e.
int what_holds(const std::string& path, int* e = nullptr) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // errno is handed out for ENOENT too, but callers need it only when the answer is -1.
        if (e) *e = errno;
        return errno == ENOENT ? 0 : -1;
    }
    return S_ISREG(st.st_mode) ? 1 : 2;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: if 4 of 10
// bytes are taken, the next call offers the 6 from offset 4. On failure errno holds the reason for
// the caller.
bool write_all(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A write of nothing sets no errno, so one is set here, as the caller builds its error
            // from it.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Errors are ignored here: the rename this follows has already happened and cannot be reported as
// failed.
void sync_folder(const std::string& folder) {
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

bool is_temporary_name(std::string_view name) {
    size_t at = name.rfind(storage::TEMP_MARK);
    // The mark must be followed by exactly 6 characters, the length of the XXXXXX that mkostemp
    // fills in, and have at least one character before it.
    return at != std::string_view::npos && at > 0 && name.size() == at + storage::TEMP_MARK.size() + 6;
}

}  // namespace

// Sorts errno values into the kinds callers act on. A refused permission counts as read_only even
// when it comes from reading.
file_error file_error_of(int e) {
    switch (e) {
        case 0: return file_error::none;
        case ENOENT: return file_error::missing;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return file_error::no_space;
        case EROFS:
        case EACCES:
        case EPERM: return file_error::read_only;
        case EISDIR:
        case ELOOP:
        case ENXIO:
        case ENODEV:
        case ETXTBSY: return file_error::not_a_file;
        case ENOTDIR: return file_error::no_folder;
        case EFBIG: return file_error::too_large;
        default: return file_error::other;
    }
}

// The data goes into a temporary file beside the target, which then takes the target's name in one
// step, so a reader finds either the whole old content or the whole new one. The temporary file
// has to be in the same folder because rename cannot cross file systems. Each failure before the
// rename leaves the old file as it was.
bool write_file_atomic(const std::string& path, std::string_view data, io_error& err) {
    err = {};
    const std::string folder = folder_of(path);
    {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            fail(err, file_error::no_folder, path, "the folder " + folder + " is not there");
            return false;
        }
    }
    // Only a definite non-regular file stops here; when lstat itself fails, the steps below run
    // into the problem and report it.
    if (what_holds(path) == 2) {
        fail(err, file_error::not_a_file, path, "not a regular file, left alone");
        return false;
    }
    // mkostemp opens with O_CREAT|O_EXCL: a link planted at the name fails the open, never followed
    std::string tmp = path + std::string(storage::TEMP_MARK) + "XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        fail_errno(err, tmp, e);
        // Creating a new file fails with ENOENT only when its folder is gone, so "missing" would
        // mislead the caller.
        if (e == ENOENT || e == ENOTDIR) err.kind = file_error::no_folder;
        return false;
    }
    ::fchmod(fd, 0644);
    // Takes the error by value, since close and unlink may overwrite errno before the text is
    // built.
    auto give_up = [&](int e, const std::string& what) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(err, file_error_of(e), tmp, what + std::strerror(e));
        if (err.kind == file_error::missing) err.kind = file_error::no_folder;
        return false;
    };
    if (!write_all(fd, data)) return give_up(errno, "");
    // The content must reach the disk before the rename; otherwise a crash could leave the final
    // name on an empty or partial file.
    if (::fsync(fd) != 0) return give_up(errno, "sync: ");
    struct stat st;
    if (::fstat(fd, &st) != 0) return give_up(errno, "");
    if (static_cast<size_t>(st.st_size) != data.size()) return give_up(EIO, "size after writing: ");
    // some file systems report a failed write only when the file is closed (EINTR still closes,
    // and the data is already flushed)
    if (::close(fd) != 0 && errno != EINTR) {
        // Saved before unlink, which may change errno.
        int e = errno;
        ::unlink(tmp.c_str());
        fail_errno(err, tmp, e);
        return false;
    }
    // the name may have been taken by something else while the file was written
    if (what_holds(path) == 2) {
        ::unlink(tmp.c_str());
        fail(err, file_error::not_a_file, path, "not a regular file, left alone");
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        fail_errno(err, path, e);
        return false;
    }
    sync_folder(folder);  // makes the rename itself durable
    return true;
}

// The type and size are checked on the open descriptor rather than on the path, so they describe
// the very file that is then read, even if the name is given to another file meanwhile. A file of
// exactly max_bytes is accepted, one byte more is too_large.
std::optional<std::string> read_regular_file(const std::string& path, size_t max_bytes, io_error& err) {
    err = {};
    // O_NONBLOCK: opening a FIFO with no writer would wait forever; O_NOFOLLOW: a link fails (ELOOP)
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        if (e == ELOOP) fail(err, file_error::not_a_file, path, "a link, not followed");
        else fail_errno(err, path, e);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        fail_errno(err, path, e);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(err, file_error::not_a_file, path,
             S_ISDIR(st.st_mode)    ? "a folder, not a file"
             : S_ISFIFO(st.st_mode) ? "a FIFO, not a file"
                                    : "a device or another special file, not a file");
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        fail(err, file_error::too_large, path, "larger than " + std::to_string(max_bytes) + " bytes");
        return std::nullopt;
    }
    std::string out;
    // Reserved only after the limit check, which bounds the allocation. The size is just a hint:
    // the loop reads until read answers 0.
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            fail_errno(err, path, e);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // a file that grows while it is read
        if (out.size() > max_bytes) {
            ::close(fd);
            fail(err, file_error::too_large, path, "larger than " + std::to_string(max_bytes) + " bytes");
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

// Anything under the name counts, including a folder or a link whose target is gone. A failing
// lstat answers false.
bool storage::exists(std::string_view name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0;
}

bool storage::is_regular_file(std::string_view name) const { return what_holds(path(name)) == 1; }

std::optional<std::string> storage::read(std::string_view name, io_error& err) const {
    return read_regular_file(path(name), MAX_FILE_BYTES, err);
}

// Leaves err untouched on success, unlike the io_error form, which clears it first.
std::optional<std::string> storage::read(std::string_view name, std::string& err) const {
    io_error e;
    auto out = read(name, e);
    if (!out) err = e.text;
    return out;
}

bool storage::write_atomic(std::string_view name, std::string_view data, io_error& err) const {
    // Held writes report success, so the caller carries on as if saved, and after_write is not
    // called.
    if (hold_writes) {
        err = {};
        return true;
    }
    if (!write_file_atomic(path(name), data, err)) return false;
    if (after_write) after_write(name);
    return true;
}

bool storage::write_atomic(std::string_view name, std::string_view data, std::string& err) const {
    io_error e;
    if (write_atomic(name, data, e)) return true;
    err = e.text;
    return false;
}

bool storage::move_aside(std::string_view name, std::string_view new_name, io_error& err) const {
    err = {};
    if (hold_writes) return true;
    const std::string from = path(name), to = path(new_name);
    int e = 0;
    switch (what_holds(from, &e)) {
        case 0: fail(err, file_error::missing, from, "not there"); return false;
        case 2: fail(err, file_error::not_a_file, from, "not a regular file, left alone"); return false;
        case -1: fail_errno(err, from, e); return false;
        default: break;
    }
    // rename would silently replace an existing file, so the new name has to be free. A name that
    // cannot be examined (-1) counts as taken too.
    if (what_holds(to) != 0) {
        fail(err, file_error::other, to, "already taken");
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail_errno(err, from, errno);
        return false;
    }
    sync_folder(folder_);
    if (after_write) {
        // Both names are announced, as the move changes what each of them holds.
        after_write(name);
        after_write(new_name);
    }
    return true;
}

bool storage::remove(std::string_view name, io_error& err) const {
    err = {};
    if (hold_writes) return true;
    const std::string p = path(name);
    // Only a regular file is deleted; a name with nothing under it is refused in the same way as a
    // folder or a link.
    if (what_holds(p) != 1) {
        fail(err, file_error::not_a_file, p, "not a regular file, left alone");
        return false;
    }
    if (::unlink(p.c_str()) != 0) {
        fail_errno(err, p, errno);
        return false;
    }
    if (after_write) after_write(name);
    return true;
}

// Names come in the order readdir gives them, unsorted, with folders and temporary files among
// them. A folder that cannot be opened gives an empty list.
std::vector<std::string> storage::names_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder_.c_str());
    if (!d) return out;
    while (const dirent* ent = ::readdir(d)) {
        std::string_view n = ent->d_name;
        // substr shortens to what is there, so a name shorter than the prefix simply does not
        // match. An empty prefix matches every entry except the two dot names.
        if (n.substr(0, prefix.size()) == prefix && n != "." && n != "..") out.emplace_back(n);
    }
    ::closedir(d);
    return out;
}

void storage::sweep_temporaries() const {
    // a write takes milliseconds: a temporary file a minute old is no other game's write under way
    constexpr time_t STALE_SECONDS = 60;
    const time_t now = ::time(nullptr);
    // The names are collected before anything is deleted, so the folder is not changed while it is
    // being listed.
    for (const std::string& n : names_starting("")) {
        if (!is_temporary_name(n)) continue;
        struct stat st;
        const std::string p = path(n);
        // The age must exceed the limit: a file 60 seconds old stays, one of 61 goes. A
        // modification time in the future gives a negative age and stays as well.
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > STALE_SECONDS)
            ::unlink(p.c_str());
    }
}

}  // namespace kw
