// kelpora_fuzz: libFuzzer's entry for the readers of tools/fuzz/readers.h. One program for every
// reader; our own options come before libFuzzer's and are taken out of its command line:
//   kelpora_fuzz --list                      the readers' names, one a line
//   kelpora_fuzz --reader=NAME --seeds=DIR   writes the reader's seed files into DIR
//   kelpora_fuzz --reader=NAME [libFuzzer options] [CORPUS_DIR...]   fuzzes (or replays files)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/fuzz/readers.h"

namespace {

const kw::fuzz::reader* chosen = nullptr;

int write_seeds(const kw::fuzz::reader& r, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int n = 0;
    for (const std::string& s : r.seeds()) {
        const std::string path = dir + "/" + r.name + "-" + std::to_string(++n);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
        if (!out) {
            std::fprintf(stderr, "kelpora_fuzz: %s cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

std::string names() {
    std::string all;
    for (const kw::fuzz::reader& r : kw::fuzz::readers()) all += (all.empty() ? "" : ", ") + std::string(r.name);
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string seeds;
    bool list = false;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view a = (*argv)[i];
        if (a.rfind("--reader=", 0) == 0) {
            chosen = kw::fuzz::find_reader(a.substr(9));
            if (!chosen) {
                std::fprintf(stderr, "kelpora_fuzz: no reader \"%.*s\" (%s)\n", static_cast<int>(a.size() - 9),
                             a.data() + 9, names().c_str());
                std::exit(2);
            }
        } else if (a.rfind("--seeds=", 0) == 0) {
            seeds = std::string(a.substr(8));
        } else if (a == "--list") {
            list = true;
        } else {
            (*argv)[kept++] = (*argv)[i];
        }
    }
    (*argv)[kept] = nullptr;
    *argc = kept;
    if (list) {
        for (const kw::fuzz::reader& r : kw::fuzz::readers()) std::printf("%s\n", r.name);
        std::exit(0);
    }
    if (!chosen) {
        std::fprintf(stderr, "kelpora_fuzz: --reader=NAME is needed (%s)\n", names().c_str());
        std::exit(2);
    }
    if (!seeds.empty()) std::exit(write_seeds(*chosen, seeds));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    chosen->read(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
