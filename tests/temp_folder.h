// A fresh, empty folder of a test's or a benchmark's own under the system's temporary folder,
// removed with everything in it when the object goes. Without one nothing can run: the program
// stops at once, naming the reason, rather than fall back on a shared folder that the destructor
// would then empty.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kw::test {

struct temp_folder {
    std::string path;

    explicit temp_folder(const char* what = "test") {
        std::string tmpl = (std::filesystem::temp_directory_path() / ("kelpora-" + std::string(what) + "-XXXXXX"))
                               .string();
        if (!::mkdtemp(tmpl.data())) {
            std::fprintf(stderr, "no temporary folder for the %s (%s): %s\n", what, tmpl.c_str(), std::strerror(errno));
            std::abort();
        }
        path = tmpl;
    }
    ~temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    // The path of rel inside the folder.
    std::string sub(const std::string& rel) const { return path + "/" + rel; }
    // Writes text to rel (its folders made), answers its path.
    std::string write(const std::string& rel, const std::string& text) const {
        const std::filesystem::path p = sub(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

// The whole content of a file, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kw::test
