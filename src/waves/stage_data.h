// The stage wave tables on "play_controler": the catalogue of 57 wave patterns, each stage's
// sequence of 72 pattern rows and the target scroll speeds over the time of a run.
#pragma once

#include <array>
#include <cstdint>

#include "core/records.h"
#include "creatures/npc.h"
#include "platform/object.h"

namespace kw {

// The two kinds of wave mesh (wave_pattern::type, wave_info::type, wave_draw1::type).
enum wave_kind : int32_t {
    BREAKING_WAVE = 0,  // a leaning crest that throws spray
    ROLLING_SWELL = 1,  // five sine bands, no spray
};

// One row of the pattern catalogue.
struct wave_pattern {
    int32_t type;         // a wave_kind
    float speed;          // surface phase speed, degrees per animation tick (before the kind's factor)
    int32_t cycle;        // phase step between neighbouring surface points, degrees
    float min;            // smallest amplitude factor
    float max;            // largest amplitude factor
    float next_interval;  // progress (wpos) from this wave to the one started after it
    npcset on_npc;        // creatures spawned with the wave
};

class stage_data : public component {
public:
    stage_data();

    static constexpr int PATTERN_MAX = 57;
    static constexpr int TABLE_MAX = 72;
    // After position 71 a stage loops over positions 56..71.
    static constexpr int TABLE_LOOP_START = 56;
    static constexpr int SPEED_COLUMNS = 36;

    // Target scroll speed, progress units per tick, by stage and time column.
    float speed_table[STAGE_COUNT][SPEED_COLUMNS];
    std::array<kw::wave_pattern, PATTERN_MAX> wave_pat;
    std::array<int32_t, TABLE_MAX> wave_table_kanagawa;
    std::array<int32_t, TABLE_MAX> wave_table_moonlight;
    std::array<int32_t, TABLE_MAX> wave_table_fuji;
    std::array<int32_t, TABLE_MAX> wave_table_night;

    // The catalogue row of the wave at position wcount (0..71) of the stage's sequence; row 0
    // for a stage that is not one of the four, or a position outside the sequence.
    int32_t wave_pattern(int32_t stage, int32_t wcount) const;

    // The position after wcount: one on, and back to 56 after the last.
    static int32_t next_table_count(int32_t wcount);

    // The speed table column for a scroll tick count c (60 a second): one column per
    // 10 seconds for the first five minutes, then columns 30..35 over and over, a minute a pass.
    static int32_t speed_column(int32_t c);
};

}  // namespace kw
