// The stage wave tables, filled once when the play scene is built.
#include "waves/stage_data.h"

#include <algorithm>

namespace kw {

namespace {

// Rows with a stage name are the ones that stage's sequence starts; the others are never played.
constexpr std::array<wave_pattern, stage_data::PATTERN_MAX> PATTERNS = {{
    // type, speed, cycle, min, max, next_interval, on_npc
    {BREAKING_WAVE, 0.8f, 7, 0.8f, 0.8f, 0.11f, npcset::NONE},  // 0
    {BREAKING_WAVE, 0.7f, 8, 1.0f, 1.0f, 0.12f, npcset::NONE},  // 1
    {BREAKING_WAVE, 0.6f, 8, 1.2f, 1.2f, 0.13f, npcset::NONE},  // 2
    {BREAKING_WAVE, 0.6f, 8, 1.3f, 1.3f, 0.13f, npcset::NONE},  // 3
    {ROLLING_SWELL, 0.6f, 7, 0.7f, 0.7f, 0.09f, npcset::NONE},  // 4
    {ROLLING_SWELL, 0.7f, 7, 0.8f, 0.8f, 0.1f, npcset::NONE},  // 5
    {ROLLING_SWELL, 0.8f, 6, 1.0f, 1.0f, 0.1f, npcset::NONE},  // 6
    {ROLLING_SWELL, 0.9f, 6, 1.1f, 1.1f, 0.12f, npcset::NONE},  // 7
    {ROLLING_SWELL, 0.9f, 9, 0.3f, 0.3f, 0.1f, npcset::NONE},  // 8
    {ROLLING_SWELL, 1.0f, 9, 0.4f, 0.4f, 0.1f, npcset::NONE},  // 9
    {ROLLING_SWELL, 1.1f, 9, 0.5f, 0.5f, 0.1f, npcset::NONE},  // 10
    {BREAKING_WAVE, 0.9f, 8, 1.1f, 1.1f, 0.07f, npcset::NONE},  // 11
    {ROLLING_SWELL, 0.7f, 8, 0.9f, 0.9f, 0.1f, npcset::FISHx3},  // 12
    {ROLLING_SWELL, 0.7f, 8, 0.9f, 0.9f, 0.11f, npcset::OCTOPUS},  // 13
    {BREAKING_WAVE, 1.0f, 7, 1.0f, 1.2f, 0.12f, npcset::FANx3},  // 14
    {ROLLING_SWELL, 0.6f, 8, 1.0f, 1.0f, 0.12f, npcset::WHALE},  // 15 redfuji
    {ROLLING_SWELL, 0.6f, 8, 0.3f, 0.3f, 0.08f, npcset::ROCK_DOUBLE},  // 16
    {ROLLING_SWELL, 0.6f, 6, 0.7f, 0.7f, 0.1f, npcset::BOAT_MAN},  // 17
    {ROLLING_SWELL, 0.8f, 5, 0.9f, 0.9f, 0.11f, npcset::AZARASHI},  // 18
    {ROLLING_SWELL, 0.8f, 10, 0.1f, 0.1f, 0.1f, npcset::NONE},  // 19
    {ROLLING_SWELL, 1.1f, 6, 0.8f, 0.8f, 0.13f, npcset::FISHx1},  // 20 redfuji
    {ROLLING_SWELL, 0.8f, 7, 0.8f, 0.8f, 0.13f, npcset::FISHx3},  // 21 redfuji
    {ROLLING_SWELL, 0.8f, 10, 0.1f, 0.1f, 0.1f, npcset::NONE},  // 22
    {BREAKING_WAVE, 0.8f, 10, 0.8f, 0.8f, 0.12f, npcset::FISH_FLYING},  // 23 redfuji
    {ROLLING_SWELL, 1.0f, 8, 0.7f, 0.7f, 0.14f, npcset::NONE},  // 24 redfuji
    {BREAKING_WAVE, 0.8f, 8, 0.9f, 0.9f, 0.17f, npcset::NONE},  // 25 redfuji
    {ROLLING_SWELL, 0.8f, 10, 0.1f, 0.1f, 0.1f, npcset::NONE},  // 26
    {BREAKING_WAVE, 1.0f, 9, 0.8f, 0.8f, 0.13f, npcset::NONE},  // 27 redfuji
    {BREAKING_WAVE, 1.0f, 8, 1.2f, 1.2f, 0.1f, npcset::NONE},  // 28 redfuji
    {ROLLING_SWELL, 0.9f, 7, 0.6f, 0.6f, 0.12f, npcset::AZARASHI},  // 29 redfuji
    {ROLLING_SWELL, 0.9f, 7, 0.8f, 0.8f, 0.12f, npcset::OCTOPUS},  // 30 redfuji
    {ROLLING_SWELL, 0.8f, 7, 0.3f, 0.3f, 0.1f, npcset::ROCK_DOUBLE},  // 31 redfuji
    {ROLLING_SWELL, 0.8f, 8, 0.6f, 0.6f, 0.12f, npcset::NONE},  // 32 night
    {BREAKING_WAVE, 1.0f, 8, 0.9f, 0.9f, 0.14f, npcset::NONE},  // 33 night
    {BREAKING_WAVE, 1.0f, 8, 1.0f, 1.0f, 0.15f, npcset::NONE},  // 34 night
    {BREAKING_WAVE, 0.8f, 8, 1.2f, 1.2f, 0.2f, npcset::NONE},  // 35 night
    {ROLLING_SWELL, 0.8f, 8, 0.8f, 0.8f, 0.12f, npcset::HEIKEx3},  // 36 night
    {ROLLING_SWELL, 0.8f, 8, 0.8f, 0.8f, 0.13f, npcset::HEIKE_WOMANx2},  // 37 night
    {ROLLING_SWELL, 0.8f, 8, 0.7f, 0.7f, 0.13f, npcset::HEIKE_WOMANx5},  // 38 night
    {ROLLING_SWELL, 0.7f, 6, 0.6f, 0.6f, 0.1f, npcset::ARCHO},  // 39 night
    {BREAKING_WAVE, 0.8f, 8, 1.2f, 1.2f, 0.2f, npcset::FIRE_ENDLESS},  // 40 night
    {BREAKING_WAVE, 1.1f, 7, 1.1f, 1.1f, 0.17f, npcset::NONE},  // 41
    {BREAKING_WAVE, 0.8f, 8, 1.4f, 1.4f, 0.19f, npcset::NONE},  // 42
    {ROLLING_SWELL, 0.6f, 6, 0.6f, 0.6f, 0.28f, npcset::WHALE_STOP},  // 43 moonlight
    {ROLLING_SWELL, 0.7f, 8, 0.9f, 0.9f, 0.1f, npcset::WING},  // 44 moonlight
    {ROLLING_SWELL, 0.9f, 5, 1.1f, 1.1f, 0.11f, npcset::NONE},  // 45 moonlight
    {ROLLING_SWELL, 0.9f, 6, 1.1f, 1.1f, 0.11f, npcset::NONE},  // 46 moonlight
    {ROLLING_SWELL, 0.6f, 6, 0.6f, 0.6f, 0.28f, npcset::WHALE},  // 47 moonlight
    {ROLLING_SWELL, 0.9f, 5, 0.8f, 0.8f, 0.12f, npcset::BOAT_MAN},  // 48 moonlight
    {BREAKING_WAVE, 1.0f, 7, 1.2f, 1.2f, 0.2f, npcset::NONE},  // 49 moonlight
    {BREAKING_WAVE, 1.0f, 9, 0.8f, 0.8f, 0.14f, npcset::NONE},  // 50 moonlight
    {BREAKING_WAVE, 0.7f, 11, 0.7f, 0.7f, 0.14f, npcset::NONE},  // 51 kanagawa
    {BREAKING_WAVE, 0.8f, 9, 0.8f, 0.8f, 0.14f, npcset::NONE},  // 52 kanagawa
    {BREAKING_WAVE, 1.0f, 10, 0.8f, 0.8f, 0.14f, npcset::NONE},  // 53 kanagawa
    {BREAKING_WAVE, 1.1f, 7, 1.2f, 1.2f, 0.17f, npcset::NONE},  // 54 kanagawa
    {BREAKING_WAVE, 0.9f, 8, 1.4f, 1.4f, 0.19f, npcset::NONE},  // 55 kanagawa
    {BREAKING_WAVE, 0.9f, 7, 1.0f, 1.0f, 0.17f, npcset::FAN_ENDLESS},  // 56 kanagawa
}};

// Each entry is a row number of PATTERNS, and wave_start() uses it as an index without a check, so
// it must stay within 0..56. A missing entry would be filled with 0 and silently play row 0. At
// scene start setup() takes rows 51, 52, 52 and 51, each with interval 0.14, so waves stand at
// 0.45, 0.31, 0.17 and 0.03 and the remainder is -0.11. Row 56 occurs once, at position 8, ahead
// of the loop over 56..71, so its endless fans come once in a run.
constexpr std::array<int32_t, stage_data::TABLE_MAX> TABLE_KANAGAWA = {
    51, 52, 52, 51, 53, 54, 55, 53, 56, 52, 53, 54,  // 0-11
    55, 54, 53, 53, 52, 53, 55, 54, 53, 54, 53, 53,  // 12-23
    54, 53, 53, 54, 54, 53, 53, 55, 54, 53, 53, 54,  // 24-35
    53, 54, 53, 55, 54, 53, 55, 54, 53, 54, 53, 55,  // 36-47
    54, 53, 53, 54, 53, 54, 53, 55, 54, 53, 55, 54,  // 48-59
    53, 55, 53, 54, 54, 53, 53, 54, 53, 54, 53, 55,  // 60-71
};

// Position 3 is row 43, whose interval of 0.28 is far longer than its neighbours'. The opening
// waves stand at 0.45, 0.34, 0.23 and 0.12, and that interval leaves nextwave_cnt at -0.16, so
// position 4 starts after the field has scrolled by that much. Rows 43 and 44 lie before position
// 56 and do not come back in the loop.
constexpr std::array<int32_t, stage_data::TABLE_MAX> TABLE_MOONLIGHT = {
    45, 46, 46, 43, 45, 50, 48, 46, 45, 49, 44, 50,  // 0-11
    47, 48, 50, 45, 49, 48, 46, 50, 47, 46, 45, 49,  // 12-23
    48, 49, 46, 45, 47, 50, 46, 49, 48, 49, 46, 45,  // 24-35
    47, 46, 50, 49, 48, 49, 50, 45, 47, 46, 50, 49,  // 36-47
    48, 49, 46, 50, 47, 46, 46, 49, 48, 49, 46, 45,  // 48-59
    47, 46, 50, 49, 48, 49, 46, 45, 47, 50, 46, 49,  // 60-71
};

// The rows need not be contiguous in the catalogue: this stage also uses row 15, far from its
// block at 20..31. Its opening starts at 0.6 instead of 0.45, so five waves are placed, at 0.6,
// 0.46, 0.29, 0.16 and 0.03, and the sixth position is the first to start during play.
constexpr std::array<int32_t, stage_data::TABLE_MAX> TABLE_FUJI = {
    24, 25, 20, 27, 21, 20, 27, 23, 27, 21, 27, 21,  // 0-11
    27, 29, 27, 30, 27, 27, 27, 21, 15, 27, 27, 30,  // 12-23
    27, 20, 20, 27, 29, 29, 28, 31, 27, 27, 27, 21,  // 24-35
    27, 20, 30, 15, 27, 27, 20, 27, 30, 27, 27, 29,  // 36-47
    27, 20, 27, 21, 27, 20, 15, 31, 27, 27, 21, 27,  // 48-59
    27, 21, 27, 30, 27, 15, 27, 27, 21, 30, 28, 31,  // 60-71
};

// Rows 32, 40 and 39 stand at positions 0, 5 and 6 and nowhere else, so they are played once. To
// make a wave return for as long as the run lasts, place its row at position 56 or later.
constexpr std::array<int32_t, stage_data::TABLE_MAX> TABLE_NIGHT = {
    32, 37, 35, 33, 36, 40, 39, 34, 37, 33, 35, 38,  // 0-11
    34, 33, 35, 36, 34, 33, 38, 34, 33, 38, 34, 35,  // 12-23
    35, 33, 35, 38, 33, 36, 34, 35, 33, 37, 35, 33,  // 24-35
    38, 34, 33, 35, 34, 33, 38, 34, 33, 38, 34, 35,  // 36-47
    35, 33, 35, 38, 33, 36, 36, 35, 33, 37, 35, 33,  // 48-59
    38, 34, 35, 33, 34, 35, 35, 36, 38, 33, 34, 35,  // 60-71
};

// The dips in kanagawa columns 5 and 11 and moonlight columns 23 and 29 are meant: for those
// 10 seconds the procession slows down.
constexpr float SPEEDS[STAGE_COUNT][stage_data::SPEED_COLUMNS] = {
    {  // kanagawa
        0.0012f, 0.0012f, 0.0014f, 0.0016f, 0.0018f, 0.0006f,  // 0-5
        0.0018f, 0.0018f, 0.0018f, 0.002f, 0.0022f, 0.0012f,  // 6-11
        0.002f, 0.0021f, 0.0022f, 0.0023f, 0.0024f, 0.0025f,  // 12-17
        0.0026f, 0.0027f, 0.0028f, 0.0029f, 0.003f, 0.0031f,  // 18-23
        0.0032f, 0.0033f, 0.0034f, 0.0035f, 0.0036f, 0.0037f,  // 24-29
        0.0048f, 0.0048f, 0.0048f, 0.0048f, 0.0048f, 0.0048f,  // 30-35
    },
    {  // moonlight
        0.001f, 0.001f, 0.0012f, 0.0014f, 0.0015f, 0.0016f,  // 0-5
        0.0017f, 0.0018f, 0.0019f, 0.002f, 0.0021f, 0.0022f,  // 6-11
        0.0023f, 0.0024f, 0.0025f, 0.0026f, 0.0027f, 0.0028f,  // 12-17
        0.0024f, 0.0024f, 0.0026f, 0.0026f, 0.0028f, 0.0012f,  // 18-23
        0.0024f, 0.0024f, 0.0026f, 0.0026f, 0.0028f, 0.0012f,  // 24-29
        0.003f, 0.003f, 0.003f, 0.0036f, 0.0036f, 0.0036f,  // 30-35
    },
    {  // redfuji
        0.001f, 0.001f, 0.001f, 0.0012f, 0.0012f, 0.0012f,  // 0-5
        0.0012f, 0.0012f, 0.0014f, 0.0014f, 0.0016f, 0.0016f,  // 6-11
        0.0018f, 0.0018f, 0.002f, 0.002f, 0.0022f, 0.0022f,  // 12-17
        0.0024f, 0.0024f, 0.0026f, 0.0026f, 0.003f, 0.003f,  // 18-23
        0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f,  // 24-29
        0.0032f, 0.0034f, 0.0036f, 0.0038f, 0.004f, 0.004f,  // 30-35
    },
    {  // night
        0.001f, 0.001f, 0.0012f, 0.0012f, 0.0014f, 0.0014f,  // 0-5
        0.0016f, 0.0016f, 0.0018f, 0.0018f, 0.002f, 0.002f,  // 6-11
        0.0022f, 0.0022f, 0.0022f, 0.0022f, 0.0022f, 0.0022f,  // 12-17
        0.0026f, 0.0026f, 0.0026f, 0.0026f, 0.0026f, 0.0026f,  // 18-23
        0.0028f, 0.0028f, 0.0028f, 0.0028f, 0.0028f, 0.0028f,  // 24-29
        0.004f, 0.004f, 0.004f, 0.004f, 0.004f, 0.004f,  // 30-35
    },
};

// The count behind this is cnt_sc_start, which stands still during the tutorial and while the
// surfer is on the first wave, so the ten seconds are scrolling time, not time since the scene
// started.
constexpr int32_t TICKS_PER_COLUMN = 600;       // 10 seconds
// Must equal LOOP_FIRST_COLUMN * TICKS_PER_COLUMN (30 * 600), or the first pass and the loop no
// longer meet at column 30.
constexpr int32_t FIRST_PASS_TICKS = 18000;     // 5 minutes: columns 0..29
constexpr int32_t LOOP_FIRST_COLUMN = 30;
// LOOP_FIRST_COLUMN + LOOP_COLUMNS must not exceed SPEED_COLUMNS (30 + 6 = 36), since the speed
// table is indexed with the result unchecked.
constexpr int32_t LOOP_COLUMNS = 6;

}  // namespace

// The object holds its own copies of the tables, and the lookups read those members, not the
// constants above.
stage_data::stage_data()
    : wave_pat(PATTERNS),
      wave_table_kanagawa(TABLE_KANAGAWA),
      wave_table_moonlight(TABLE_MOONLIGHT),
      wave_table_fuji(TABLE_FUJI),
      wave_table_night(TABLE_NIGHT) {
    // A built-in array cannot be initialised from another one in the initialiser list, hence the
    // copy here. Rows are later picked by the stage's numeric value, so the blocks of SPEEDS must
    // stand in the order of the stage enumerators.
    for (int s = 0; s < STAGE_COUNT; ++s) std::copy(SPEEDS[s], SPEEDS[s] + SPEED_COLUMNS, speed_table[s]);
}

// wave_start() calls this first and advances the position with next_table_count() afterwards, so
// position 0 is played. The method's name hides the struct of the same name inside the class,
// which is why the struct is written kw::wave_pattern there.
int32_t stage_data::wave_pattern(int32_t stage, int32_t wcount) const {
    // Checked before any table is touched; 71 is the last position accepted. The answer 0 is
    // itself a valid catalogue row, so the caller can index with it and still gets a wave.
    if (wcount < 0 || wcount >= TABLE_MAX) return 0;
    switch (stage) {
        case kanagawa: return wave_table_kanagawa[wcount];
        case moonlight: return wave_table_moonlight[wcount];
        case redfuji: return wave_table_fuji[wcount];
        case night: return wave_table_night[wcount];
        default: return 0;
    }
}

// Static and without state: the caller stores the answer as its new position. 70 gives 71 and 71
// gives 56, so each later pass plays 16 waves.
int32_t stage_data::next_table_count(int32_t wcount) {
    return wcount + 1 >= TABLE_MAX ? TABLE_LOOP_START : wcount + 1;
}

// Expects c to be 0 or more, because a negative count could give a negative column. A change of
// column does not make the speed jump, as set_scroll_speed() closes 2% of the distance to the new
// target per tick.
int32_t stage_data::speed_column(int32_t c) {
    int32_t k = c / TICKS_PER_COLUMN;
    // Ticks 0..599 give column 0, 600 gives column 1 and 17999 gives column 29.
    if (c < FIRST_PASS_TICKS) return k;
    // k keeps growing with the run and the remainder folds it back. At 18000 k is 30 and 30 % 6 =
    // 0 gives column 30; at 21599 k is 35 and gives column 35; at 21600 k is 36 and gives column
    // 30 again. This starts at column 30 because 30 is a multiple of LOOP_COLUMNS; with another
    // loop length the first looped column could be a later one.
    return LOOP_FIRST_COLUMN + k % LOOP_COLUMNS;
}

}  // namespace kw
