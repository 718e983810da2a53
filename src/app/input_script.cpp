// The simulator's input script (docs/sim.md): JSON Lines of touches, button presses and the
// background, read from a regular file of bounded size. The shot feeds the same script.
#include "app/input_script.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace kw {

namespace {

const char* phase_name(touch_phase p) {
    switch (p) {
        case touch_phase::began: return "began";
        case touch_phase::moved: return "moved";
        case touch_phase::stationary: return "stationary";
        case touch_phase::ended: return "ended";
        case touch_phase::canceled: return "canceled";
    }
    return "began";
}

bool phase_from(const std::string& s, touch_phase& p) {
    for (touch_phase q : {touch_phase::began, touch_phase::moved, touch_phase::stationary, touch_phase::ended,
                          touch_phase::canceled})
        if (s == phase_name(q)) {
            p = q;
            return true;
        }
    return false;
}

// A pad line's state: null for no pad (unplugged), or the sticks and the buttons held. A button
// name the pad does not have is ignored.
bool read_pad(const nlohmann::json& p, pad_state& out, std::string& why) {
    out = pad_state{};
    if (p.is_null()) return true;
    if (!p.is_object()) {
        why = "\"pad\" must be an object (lx, ly, buttons) or null (no pad)";
        return false;
    }
    for (auto& [k, v] : p.items()) {
        (void)v;
        if (k != "lx" && k != "ly" && k != "buttons") {
            why = "unknown pad key \"" + k + "\"";
            return false;
        }
    }
    out.connected = true;
    for (const char* axis : {"lx", "ly"}) {
        if (!p.contains(axis)) continue;
        const auto& a = p[axis];
        if (!a.is_number() || !(a.get<double>() >= -1 && a.get<double>() <= 1)) {
            why = std::string("\"") + axis + "\" must be a number from -1 to 1";
            return false;
        }
        (axis[1] == 'x' ? out.lx : out.ly) = static_cast<float>(a.get<double>());
    }
    if (p.contains("buttons")) {
        if (!p["buttons"].is_array()) {
            why = "\"buttons\" must be a list of button names";
            return false;
        }
        for (const auto& b : p["buttons"]) {
            if (!b.is_string()) {
                why = "\"buttons\" must be a list of button names";
                return false;
            }
            out.buttons |= pad_button_from_name(b.get<std::string>());
        }
    }
    return true;
}

}  // namespace

bool parse_sim_input(const std::string& text, std::vector<sim_event>& out, std::string& err) {
    using json = nlohmann::json;
    out.clear();
    // the first line of each tick that has a touch, to refuse a second one as it comes
    std::unordered_map<int64_t, int64_t> touch_line;
    // keys met so far in each object open while a line is parsed, innermost last
    std::vector<std::unordered_set<std::string>> open_keys;
    std::string repeated_key;
    const json::parser_callback_t note_keys = [&](int, json::parse_event_t ev, json& parsed) {
        switch (ev) {
            case json::parse_event_t::object_start: open_keys.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!open_keys.empty()) open_keys.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_keys.empty() && !open_keys.back().insert(parsed.get<std::string>()).second &&
                    repeated_key.empty())
                    repeated_key = parsed.get<std::string>();
                break;
            default: break;
        }
        return true;
    };
    const std::string_view all(text);
    int64_t n = 0;
    for (size_t pos = 0; pos < all.size();) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string_view::npos) nl = all.size();
        std::string_view line = all.substr(pos, nl - pos);
        pos = nl + 1;
        ++n;
        auto bad = [&](const std::string& why) {
            err = "input line " + std::to_string(n) + ": " + why;
            return false;
        };
        // the JSON reader would take a NUL for the end of the line and drop what follows
        if (size_t z = line.find('\0'); z != std::string_view::npos)
            return bad("a NUL byte at column " + std::to_string(z + 1));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        json j;
        open_keys.clear();
        repeated_key.clear();
        try {
            j = json::parse(line.data(), line.data() + line.size(), note_keys);
        } catch (const json::exception&) {
            return bad("not valid JSON");
        }
        if (!j.is_object()) return bad("must be a JSON object");
        // the reader keeps one of the two values without a word
        if (!repeated_key.empty()) return bad("the key \"" + repeated_key + "\" appears twice");
        if (!j.contains("tick") || !j["tick"].is_number_integer()) return bad("needs an integer \"tick\"");
        sim_event e;
        e.tick = j["tick"].get<int64_t>();
        if (e.tick < 1) return bad("\"tick\" must be 1 or more");
        int kinds = int(j.contains("touch")) + int(j.contains("press")) + int(j.contains("background")) +
                    int(j.contains("key")) + int(j.contains("pad"));
        if (kinds != 1) return bad("needs exactly one of \"touch\", \"press\", \"background\", \"key\", \"pad\"");
        for (auto& [k, v] : j.items()) {
            (void)v;
            static const char* const known[] = {"tick", "touch", "x", "y", "press", "arg", "background", "key", "down", "pad"};
            if (std::find(std::begin(known), std::end(known), k) == std::end(known)) return bad("unknown key \"" + k + "\"");
        }
        if (j.contains("touch")) {
            e.kind = sim_event::touch_ev;
            if (!j["touch"].is_string() || !phase_from(j["touch"].get<std::string>(), e.phase))
                return bad("\"touch\" must be began, moved, stationary, ended or canceled");
            if (!j.contains("x") || !j.contains("y") || !j["x"].is_number() || !j["y"].is_number())
                return bad("a touch needs numbers \"x\" and \"y\" (world units)");
            double x = j["x"].get<double>(), y = j["y"].get<double>();
            if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 100000 || std::fabs(y) > 100000)
                return bad("\"x\" and \"y\" must be within ±100000");
            e.world = {static_cast<float>(x), static_cast<float>(y)};
            // one touch a tick: the line gives the first finger as the touch reader sees it in that tick
            auto [first, fresh] = touch_line.try_emplace(e.tick, n);
            if (!fresh)
                return bad("two touch lines for tick " + std::to_string(e.tick) + " (the other is line " +
                           std::to_string(first->second) + ")");
        } else if (j.contains("press")) {
            e.kind = sim_event::press_ev;
            if (!j["press"].is_string() || j["press"].get<std::string>().empty())
                return bad("\"press\" must name a button handler");
            e.press = j["press"].get<std::string>();
            if (j.contains("arg")) {
                if (!j["arg"].is_number_integer()) return bad("\"arg\" must be an integer");
                int64_t a = j["arg"].get<int64_t>();
                if (a < -1000000 || a > 1000000) return bad("\"arg\" out of range");
                e.arg = static_cast<int>(a);
            }
        } else if (j.contains("key")) {
            e.kind = sim_event::key_ev;
            if (!j["key"].is_string()) return bad("\"key\" must be a key's code name (\"ArrowLeft\", \"Space\", ...)");
            if (!j.contains("down") || !j["down"].is_boolean()) return bad("a key line needs \"down\": true or false");
            // a key the game does not know is read and then ignored, as the keyboard's are
            e.k = key_from_code(j["key"].get<std::string>());
            e.down = j["down"].get<bool>();
        } else if (j.contains("pad")) {
            e.kind = sim_event::pad_ev;
            if (!read_pad(j["pad"], e.pad, err)) return bad(err);
        } else {
            e.kind = sim_event::background_ev;
            if (!j["background"].is_boolean()) return bad("\"background\" must be true or false");
            e.background = j["background"].get<bool>();
        }
        out.push_back(std::move(e));
    }
    std::stable_sort(out.begin(), out.end(), [](const sim_event& a, const sim_event& b) { return a.tick < b.tick; });
    return true;
}

bool read_sim_input(const std::string& path, std::string& text, std::string& err, uint64_t limit) {
    text.clear();
    auto fail = [&](const std::string& why) {
        err = "--input " + path + ": " + why;
        text.clear();
        return false;
    };
    // without blocking: a FIFO with no writer or a terminal would hold the open
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } close_it{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode)) {
        const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a pipe"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "not a file";
        return fail(std::string(what) + ", not a regular file");
    }
    const std::string too_big = "larger than " + (limit % (uint64_t{1} << 20) == 0 && limit > 0
                                                      ? std::to_string(limit >> 20) + " MiB"
                                                      : std::to_string(limit) + " bytes");
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) return fail(too_big);
    constexpr size_t CHUNK = size_t{1} << 20;
    // room for the last read that finds the end, so a file of the largest size is not copied
    const uint64_t told = static_cast<uint64_t>(st.st_size);
    text.reserve(static_cast<size_t>(std::min<uint64_t>(told + CHUNK, limit + 1)));
    // the size is checked as the bytes come: a file may be longer than it said, or still growing
    for (;;) {
        const size_t have = text.size();
        if (have > limit) return fail(too_big);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(CHUNK, limit + 1 - have));
        text.resize(have + want);
        const ssize_t got = ::read(fd, text.data() + have, want);
        if (got < 0) {
            text.resize(have);
            if (errno == EINTR) continue;
            return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
        }
        text.resize(have + static_cast<size_t>(got));
        if (got == 0) break;
    }
    return true;
}

}  // namespace kw
