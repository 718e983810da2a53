// The sound folder: shared patches and one score per clip; WAV output for the sounds tool.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/file_read.h"
#include "platform/synth/synth.h"

namespace kw::synth {

namespace {

constexpr const char* PATCH_FILE = "instruments.txt";
constexpr const char* SCORE_EXT = ".score";

// Makes "sound/rain" and "rain" name the same clip. The result is a view into the caller's string,
// so it lives no longer than that string.
std::string_view clip_name(std::string_view path) {
    if (path.substr(0, 6) == "sound/") path.remove_prefix(6);
    return path;
}

bool read_text(const std::string& file, std::string& out) { return read_whole_file(file, out); }

}  // namespace

// Old patches and names go first, so a failed open leaves no names and has() finds nothing. An
// unreadable patch file is no error, only one that fails to parse; the scores then get an empty
// patch set.
bool library::open(const std::string& sound_dir, std::string& err) {
    namespace fs = std::filesystem;
    dir_ = sound_dir;
    patches_.clear();
    names_.clear();
    std::error_code ec;
    if (!fs::is_directory(sound_dir, ec)) {
        err = sound_dir + ": no such folder";
        return false;
    }
    const std::string pf = sound_dir + "/" + PATCH_FILE;
    std::string text;
    if (read_text(pf, text) && !parse_patches(text, pf, patches_, err)) return false;
    for (const auto& e : fs::directory_iterator(sound_dir, ec)) {
        if (!e.is_regular_file()) continue;
        std::string f = e.path().filename().string();
        // The extension is 6 characters, and a file called just ".score" is passed over:
        // "rain.score" becomes "sound/rain".
        if (f.size() > 6 && f.substr(f.size() - 6) == SCORE_EXT) names_.push_back("sound/" + f.substr(0, f.size() - 6));
    }
    // has() does a binary search, which needs this order.
    std::sort(names_.begin(), names_.end());
    return true;
}

bool library::has(std::string_view path) const {
    std::string full = "sound/" + std::string(clip_name(path));
    return std::binary_search(names_.begin(), names_.end(), full);
}

// Goes to the disk on each call without asking names_, but uses the patches read by open(), which
// must come first.
bool library::load_score(std::string_view path, score& out, std::string& err) const {
    const std::string file = dir_ + "/" + std::string(clip_name(path)) + SCORE_EXT;
    std::string text;
    if (!read_text(file, text)) {
        err = file + ": cannot be read";
        return false;
    }
    return parse_score(text, file, patches_, out, err);
}

bool library::render(std::string_view path, std::vector<float>& out, std::string& err, render_stats* stats) const {
    score sc;
    if (!load_score(path, sc, err)) return false;
    out = synth::render(sc, stats);
    return true;
}

std::vector<std::string> library::names() const { return names_; }

bool write_wav(const std::string& file, const std::vector<float>& samples, int rate, std::string& err) {
    std::ofstream o(file, std::ios::binary);
    if (!o) {
        err = file + ": cannot be written";
        return false;
    }
    // Shifts put the low byte first, as WAV wants, whatever the byte order of the machine.
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        o.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
        o.write(b, 2);
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    o.write("RIFF", 4);
    // The size after this field: 4 for "WAVE", 24 for the fmt chunk, 8 for the data header, then
    // the samples. 100 samples give 236.
    u32(36 + bytes);
    o.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    o.write("data", 4);
    u32(bytes);
    for (float v : samples) {
        // Clamped before scaling so that loud samples flatten instead of wrapping round in 16
        // bits: 1.5 gives 32767, -1 gives -32767.
        long s = std::lround(std::clamp(v, -1.f, 1.f) * 32767.f);
        u16(static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    if (!o) {
        err = file + ": write failed";
        return false;
    }
    return true;
}

}  // namespace kw::synth
