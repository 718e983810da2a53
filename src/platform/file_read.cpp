// Whole files read into memory with C's stdio.
#include "platform/file_read.h"

#include <cstdio>

namespace kw {

// Reads a file in binary mode through a 16 KiB stack buffer, appending each chunk until fread
// returns 0, so an empty file gives true with out empty.
bool read_whole_file(const std::string& path, std::string& out) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

bool file_opens(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace kw
