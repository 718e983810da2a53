// The whole-file reader of the game's loaders: every byte of a file of any size, the same answer
// as the streams it stands in for, and the reader of a real file of the game.
#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/file_read.h"

namespace kw {
namespace {

// Bytes of every value, NULs and line ends among them, so that nothing is taken as text.
std::string bytes_of(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 255) & 0xff);
    return s;
}

TEST(file_read, reads_every_byte_of_files_around_its_buffer) {
    test::temp_folder dir("file-read");
    // the reader takes 16 KiB at a time: the sizes on either side of one and two of them
    for (size_t n : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(32768),
                     size_t(100001)}) {
        SCOPED_TRACE(n);
        const std::string want = bytes_of(n);
        const std::string path = dir.write("f" + std::to_string(n) + ".bin", want);
        std::string got = "left over";
        ASSERT_TRUE(read_whole_file(path, got));
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        EXPECT_EQ(got, test::read_file(path));
        EXPECT_TRUE(file_opens(path));
    }
}

TEST(file_read, a_missing_file_is_false_and_leaves_nothing) {
    test::temp_folder dir("file-read");
    struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"no such file", dir.sub("none.json")},
        {"a folder on the way that is not there", dir.sub("none/scene.json")},
        {"an empty path", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = "left over";
        EXPECT_FALSE(read_whole_file(c.path, out));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(file_opens(c.path));
    }
}

// The loaders parse what it reads: a file with a BOM, a good one and broken ones give what they gave
// read through a stream (the value, or the parse error that the loader's message carries).
std::string parsed(const std::string& text) {
    try {
        return nlohmann::json::parse(text).dump();
    } catch (const nlohmann::json::exception& e) {
        return e.what();
    }
}

std::string parsed_from_stream(const std::string& path) {
    std::ifstream in(path);
    try {
        return nlohmann::json::parse(in).dump();
    } catch (const nlohmann::json::exception& e) {
        return e.what();
    }
}

TEST(file_read, json_read_through_it_parses_as_from_a_stream) {
    test::temp_folder dir("file-read");
    const char* files[] = {
        "\xEF\xBB\xBF{\"DIVISON\": 48}", "{\"WAVE_WIDTH\": 1.5, \"DIVISON\": 48}\n", "{\"WAVE_WIDTH\": 1.5,",
        "", "{\"a\": 1} trailing", "[1, 2]\n\n{",
    };
    int i = 0;
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const std::string path = dir.write("f" + std::to_string(i++) + ".json", f);
        std::string text;
        ASSERT_TRUE(read_whole_file(path, text));
        EXPECT_EQ(parsed(text), parsed_from_stream(path));
    }
    EXPECT_EQ(parsed_from_stream(dir.sub("f1.json")), "{\"DIVISON\":48,\"WAVE_WIDTH\":1.5}");
}

}  // namespace
}  // namespace kw
