// Persistent files with write-temporary, fsync, rename.
#include "platform/storage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

bool storage::exists(std::string_view name) const {
    struct stat st;
    return ::stat(path(name).c_str(), &st) == 0;
}

std::optional<std::string> storage::read(std::string_view name, std::string& err) const {
    std::string p = path(name);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = p + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = p + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > MAX_FILE_BYTES) {
            err = p + ": larger than " + std::to_string(MAX_FILE_BYTES) + " bytes";
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

bool storage::write_atomic(std::string_view name, std::string_view data, std::string& err) const {
    std::string target = path(name);
    std::string tmp = target + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        err = tmp + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    // some file systems report a failed write only when the file is closed (EINTR still closes,
    // and the data is already flushed)
    if (::close(fd) != 0 && errno != EINTR) {
        err = tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        err = target + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // make the rename itself durable
    int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (after_write) after_write();
    return true;
}

}  // namespace kw
