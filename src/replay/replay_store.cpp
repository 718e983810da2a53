// The kept replays: the last and the best run of each stage, each its own file in the data folder,
// written whole or not at all; an unreadable one set aside, never the save.
#include <charconv>
#include <limits>

#include "platform/runtime.h"
#include "replay/replay.h"

namespace kw {

namespace {

constexpr int DAMAGED_KEPT = 3;  // set-aside copies kept of each file

// Moves an unreadable replay out of the way as "<name>.damaged-N", keeping the last few.
void set_aside(runtime& rt, const std::string& name, const std::string& why) {
    const std::string prefix = name + ".damaged-";
    std::vector<int> have;
    for (const std::string& n : rt.data.names_starting(prefix)) {
        const std::string_view digits = std::string_view(n).substr(prefix.size());
        int v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
        if (ec == std::errc{} && p == digits.data() + digits.size() && v > 0) have.push_back(v);
    }
    int next = 1;
    for (int v : have)
        if (v >= next) next = v + 1;
    if (next == std::numeric_limits<int>::max()) next = 1;
    io_error err;
    const std::string aside = prefix + std::to_string(next);
    if (!rt.data.move_aside(name, aside, err)) {
        rt.log.write(rt.data.path(name) + ": " + why + "; it cannot be set aside: " + err.text);
        return;
    }
    rt.log.write(rt.data.path(name) + ": " + why + ", kept aside as " + aside);
    for (int v : have)
        if (v <= next - DAMAGED_KEPT) {
            io_error ignored;
            rt.data.remove(prefix + std::to_string(v), ignored);
        }
}

}  // namespace

std::string replay_file_name(stagename s, bool best) {
    return std::string(best ? "replay-best-" : "replay-last-") + name_of(s) + ".kwreplay";
}

std::optional<replay> replay_load(runtime& rt, stagename s, bool best) {
    const std::string name = replay_file_name(s, best);
    if (!rt.data.exists(name)) return std::nullopt;
    io_error ioe;
    std::optional<std::string> bytes = rt.data.read(name, ioe);
    if (!bytes) {
        // a folder or a link at the name is the player's and is left alone
        if (ioe.kind == file_error::not_a_file) rt.log.write(rt.data.path(name) + ": not a file, left alone");
        else set_aside(rt, name, "unreadable (" + ioe.text + ")");
        return std::nullopt;
    }
    replay r;
    replay_error err;
    if (!decode_replay(*bytes, r, err)) {
        if (err.kind == replay_refusal::other_version) {
            rt.log.write(rt.data.path(name) + ": " + err.text + ", left as it is");
            return std::nullopt;
        }
        set_aside(rt, name, err.text);
        return std::nullopt;
    }
    if (r.stage != s) {
        set_aside(rt, name, "replay: a run of another stage");
        return std::nullopt;
    }
    return r;
}

bool replay_keep(runtime& rt, const replay& r) {
    const std::string bytes = encode_replay(r);
    bool ok = true;
    io_error err;
    if (!rt.data.write_atomic(replay_file_name(r.stage, false), bytes, err)) {
        rt.log.write("replay: the last run cannot be kept: " + err.text);
        ok = false;
    }
    // a run quit from the pause panel is kept as the last but never as a best
    if (r.quit) return ok;
    const std::optional<replay> best = replay_load(rt, r.stage, true);
    if (best && best->score >= r.score) return ok;
    if (!rt.data.write_atomic(replay_file_name(r.stage, true), bytes, err)) {
        rt.log.write("replay: the best run cannot be kept: " + err.text);
        ok = false;
    }
    return ok;
}

}  // namespace kw
