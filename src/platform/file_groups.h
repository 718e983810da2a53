// Which groups of the game's files are in. The desktop and the simulator have every file at start
// and never announce a group: every question answers "in". The browser fetches the title's files
// first and each stage's art while the title runs; its frontend announces the groups still
// coming, counts their bytes as they arrive and says when each is in. The game asks before it
// needs a group (a stage tapped early waits for its art) and may ask for one to come first.
#pragma once

#include <cstdint>
#include <string_view>

namespace kw {

class file_groups {
public:
    static constexpr int GROUP_SLOTS = 16;
    static constexpr int NAME_CHARS = 23;  // characters of a group's name

    // The frontend: a group of `total_bytes` is on its way. A name too long or one group too many
    // is refused (false); a group announced again keeps its place and takes the new total.
    bool expect(std::string_view name, int64_t total_bytes);
    // Bytes of the group that have arrived so far (clamped to its total).
    void progress(std::string_view name, int64_t done_bytes);
    // Every file of the group is in the memory file system.
    void arrived(std::string_view name);

    // A group never announced is in: the desktop's files all are.
    bool in(std::string_view name) const;
    // 0 to 1 of the group's bytes; 1 when it is in.
    float fraction(std::string_view name) const;
    // The game wants the group before the others; the frontend reads and clears the wish.
    void want_first(std::string_view name);
    // The group wished for since the last call ("" when none); clears the wish.
    std::string_view take_wish();
    // Announced groups still coming.
    int waiting() const;

private:
    struct group {
        char name[NAME_CHARS + 1] = {};
        int64_t total = 0, done = 0;
        bool in = false;
    };
    group* find(std::string_view name);
    const group* find(std::string_view name) const;

    group groups_[GROUP_SLOTS];
    int count_ = 0;
    char wish_[NAME_CHARS + 1] = {};
    char taken_[NAME_CHARS + 1] = {};
};

}  // namespace kw
