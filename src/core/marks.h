// What the game keeps of a player beside the design's record, in "marks.json" next to the save
// (whose format stays as it is): the best of each stage at each gentler game speed, which the
// stage's high score never holds, and the stages whose opening lesson the player has finished
// once, whose later lessons can be skipped. Read when a scene needs it, written when it changes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/records.h"

namespace kw {

struct runtime;

// The gentler speeds, in per cent of the scroll speed; 100 is the design's and keeps its record.
inline constexpr std::array<int, 2> GENTLE_SPEEDS = {85, 70};

struct player_marks {
    // gentle_best[k][stage]: the best total of a run at GENTLE_SPEEDS[k]
    std::array<std::array<int, STAGE_COUNT>, GENTLE_SPEEDS.size()> gentle_best{};
    std::array<bool, STAGE_COUNT> lesson_done{};
    bool operator==(const player_marks&) const = default;

    // The best at a speed, or nullptr at 100 (the save's hiscore) or a speed the game has not.
    int* best_at(int speed, stagename st);
    const int* best_at(int speed, stagename st) const;

    static constexpr const char* FILE_NAME = "marks.json";
};

// The file's text, and a record read from one: a value that cannot be used keeps its default
// with a note naming it; false (and the defaults) when the text is not a JSON object.
std::string marks_to_json(const player_marks& m);
bool marks_from_json(const std::string& text, player_marks& out, std::vector<std::string>& notes);

// From the data folder: no file is the defaults without a word; a damaged one the defaults
// and log lines, the file left for its owner. Writing is whole or not at all (a log line).
player_marks marks_load(runtime& rt);
bool marks_save(runtime& rt, const player_marks& m);

}  // namespace kw
