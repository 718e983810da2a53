// The groups of files still coming (see file_groups.h): a fixed table, no allocation, so the game
// may ask every tick.
#include "platform/file_groups.h"

#include <algorithm>
#include <cstring>

namespace kw {

namespace {

// Tracks announced file groups in a fixed array searched by name; the first count_ slots are in
// use and none is given back. expect opens or updates a slot, progress and arrived change it, and
// in, fraction and waiting read it. The wish lives apart from the slots: one name, which the
// latest want_first overwrites.
void copy_name(char* dst, std::string_view name) {
    const size_t n = std::min(name.size(), static_cast<size_t>(file_groups::NAME_CHARS));
    std::memcpy(dst, name.data(), n);
    dst[n] = '\0';
}

}  // namespace

file_groups::group* file_groups::find(std::string_view name) {
    for (int i = 0; i < count_; ++i)
        if (name == groups_[i].name) return &groups_[i];
    return nullptr;
}

const file_groups::group* file_groups::find(std::string_view name) const {
    for (int i = 0; i < count_; ++i)
        if (name == groups_[i].name) return &groups_[i];
    return nullptr;
}

bool file_groups::expect(std::string_view name, int64_t total_bytes) {
    if (name.empty() || name.size() > NAME_CHARS) return false;
    group* g = find(name);
    if (!g) {
        if (count_ >= GROUP_SLOTS) return false;
        g = &groups_[count_++];
        copy_name(g->name, name);
        g->done = 0;
        g->in = false;
    }
    g->total = std::max<int64_t>(total_bytes, 0);
    // A new, smaller total cuts the count down with it: 80 bytes done of 100 become 50 of 50.
    g->done = std::min(g->done, g->total);
    return true;
}

void file_groups::progress(std::string_view name, int64_t done_bytes) {
    if (group* g = find(name)) g->done = std::clamp<int64_t>(done_bytes, 0, g->total);
}

void file_groups::arrived(std::string_view name) {
    if (group* g = find(name)) {
        g->in = true;
        g->done = g->total;
    }
}

bool file_groups::in(std::string_view name) const {
    const group* g = find(name);
    return !g || g->in;
}

float file_groups::fraction(std::string_view name) const {
    const group* g = find(name);
    if (!g || g->in) return 1;
    // A group announced with no bytes reads 0 until it arrives, which also keeps the division
    // below from a zero total.
    if (g->total <= 0) return 0;
    return static_cast<float>(static_cast<double>(g->done) / static_cast<double>(g->total));
}

void file_groups::want_first(std::string_view name) {
    if (name.size() <= NAME_CHARS) copy_name(wish_, name);
}

std::string_view file_groups::take_wish() {
    // The returned view points into taken_, so wish_ can be cleared now, but the next call
    // overwrites what the caller holds.
    std::memcpy(taken_, wish_, sizeof taken_);
    wish_[0] = '\0';
    return taken_;
}

int file_groups::waiting() const {
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (!groups_[i].in) ++n;
    return n;
}

}  // namespace kw
