// The flash meter: the general flash threshold of WCAG 2.3.1 over a run of rendered frames. A
// flash is a pair of opposing changes of relative luminance of 0.1 or more where the darker state
// is below 0.8; a part of the screen flashes too often when it makes more than three flashes in
// any one second, and the screen fails when such a part is larger than a quarter of it.
#pragma once

#include <cstdint>
#include <vector>

namespace kw::flash {

// Relative luminance of an sRGB colour of 8-bit channels (WCAG 2's formula, 0 black to 1 white).
float relative_luminance(uint8_t r, uint8_t g, uint8_t b);

constexpr float CHANGE = 0.1f;        // a change of relative luminance this large is a transition
constexpr float DARKER_BELOW = 0.8f;  // ...when the darker of its two states is below this
constexpr int MAX_FLASHES = 3;        // flashes allowed in any one second
constexpr float LARGE_AREA = 0.25f;   // share of the screen that counts as a large area

// What the meter found over the frames it was fed.
struct figures {
    int frames = 0;
    // The most transitions any one-second window holds over more than a quarter of the screen:
    // in the window where it is largest, more than a quarter of the cells made at least this many.
    int peak_transitions = 0;
    int peak_window_start = -1;  // the first frame of that window (-1: no transition at all)
    // The first frame of the first window whose large area makes more than 2 x MAX_FLASHES
    // transitions, a fourth flash begun (-1: none).
    int first_failing_window = -1;
    float peak_flashes() const { return static_cast<float>(peak_transitions) / 2; }
    bool passes() const { return first_failing_window < 0; }
};

// Cells of a grid of luminance, frame after frame. Each cell follows its luminance from its last
// turning point: a move of CHANGE or more away from it, against the direction of the last
// transition (or the first one), with the darker end below DARKER_BELOW, is a transition, and two
// are a flash. A slow fade is one transition, however many frames it takes.
class meter {
public:
    // cells: the size of every frame fed; frames_per_second: the window's length in frames.
    meter(int cells, int frames_per_second);

    // One frame's luminance per cell (cells values).
    void feed(const std::vector<float>& luminance);
    figures result() const;

private:
    struct cell {
        float low = 0, high = 0;  // the extremes since the last transition (both before the first)
        int direction = 0;        // of the last transition: +1 rising, -1 falling, 0 none yet
    };
    int cells_;
    int window_;
    int frames_ = 0;
    std::vector<cell> state_;
    // transitions_[f]: for every cell, whether it made a transition in frame f (one byte a cell)
    std::vector<std::vector<uint8_t>> transitions_;
};

}  // namespace kw::flash
