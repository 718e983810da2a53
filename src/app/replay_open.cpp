// The page's replay link and the window's replay file, opened on the title.
#include "app/replay_open.h"

#include "core/general.h"
#include "core/notice.h"
#include "loop/app.h"
#include "platform/runtime.h"
#include "replay/replay.h"
#include "replay/replay_share.h"

namespace kw {

namespace {

// Takes replay data from outside the game and either starts playing it or logs a refusal and posts
// a notice. watch_replay_link decodes the fragment into bytes and hands them to open_replay_bytes;
// refuse_replay_file decodes nothing, as its caller already holds the error. Both do nothing
// without a.rt and a.gen, and both post under the key "replay" when a notice board exists.
replay_desk* desk_of(app& a) { return a.replays; }

}  // namespace

replay_view replay_view_of(const app& a) {
    const replay_desk* d = a.replays;
    if (!d || !d->playing()) return {};
    return {true, d->watch_speed()};
}

bool watch_replay_link(app& a, std::string_view fragment) {
    if (!a.rt || !a.gen || !is_replay_fragment(fragment)) return false;
    replay_desk* desk = desk_of(a);
    std::string bytes, err;
    if (!desk) {
        a.rt->log.write("replay link: no replay desk");
        return false;
    }
    if (!bytes_from_fragment(fragment, bytes, err)) {
        a.rt->log.write(err);
        if (notice_board* b = notices(*a.rt)) b->post("replay", refusal_words(*a.gen, replay_refusal::damaged), 5);
        return false;
    }
    return open_replay_bytes(*a.rt, *desk, *a.gen, notices(*a.rt), bytes, "replay link") == replay_open_outcome::watching;
}

void refuse_replay_file(app& a, const replay_error& why, const std::string& path) {
    if (!a.rt || !a.gen) return;
    a.rt->log.write("--replay " + path + ": " + why.text);
    // The notice has words for two cases here: another version, or damaged for the rest. The log
    // line keeps the exact cause.
    const replay_refusal kind = why.kind == replay_refusal::other_version ? why.kind : replay_refusal::damaged;
    if (notice_board* b = notices(*a.rt)) b->post("replay", refusal_words(*a.gen, kind), 5);
}

}  // namespace kw
