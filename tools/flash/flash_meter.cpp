// The flash meter (WCAG 2.3.1's general flash threshold over rendered frames).
#include "tools/flash/flash_meter.h"

#include <algorithm>
#include <cmath>

namespace kw::flash {

namespace {

float linear(uint8_t c) {
    const float s = static_cast<float>(c) / 255.f;
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

float relative_luminance(uint8_t r, uint8_t g, uint8_t b) {
    return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b);
}

meter::meter(int cells, int frames_per_second)
    : cells_(std::max(cells, 1)), window_(std::max(frames_per_second, 1)), state_(static_cast<size_t>(cells_)) {}

void meter::feed(const std::vector<float>& luminance) {
    std::vector<uint8_t> made(static_cast<size_t>(cells_), 0);
    for (int i = 0; i < cells_; ++i) {
        const float v = i < static_cast<int>(luminance.size()) ? luminance[static_cast<size_t>(i)] : 0.f;
        cell& c = state_[static_cast<size_t>(i)];
        if (frames_ == 0) {
            c.low = c.high = v;
            continue;
        }
        // a rise from the lowest point since the last fall (or since the start), a fall from the
        // highest since the last rise; a steady climb is one transition however long it lasts
        if (c.direction <= 0 && v - c.low >= CHANGE && c.low < DARKER_BELOW) {
            made[static_cast<size_t>(i)] = 1;
            c.direction = 1;
            c.high = v;
        } else if (c.direction >= 0 && c.high - v >= CHANGE && v < DARKER_BELOW) {
            made[static_cast<size_t>(i)] = 1;
            c.direction = -1;
            c.low = v;
        }
        c.high = std::max(c.high, v);
        c.low = std::min(c.low, v);
    }
    transitions_.push_back(std::move(made));
    ++frames_;
}

figures meter::result() const {
    figures f;
    f.frames = frames_;
    // the transitions of each cell inside the window [start, start + window_)
    std::vector<int> count(static_cast<size_t>(cells_), 0);
    std::vector<int> sorted(static_cast<size_t>(cells_));
    // more than a quarter of the cells: the (cells / 4 + 1)-th largest count
    const size_t rank = static_cast<size_t>(static_cast<float>(cells_) * LARGE_AREA);
    const int last_start = std::max(frames_ - window_, 0);
    for (int start = 0; start <= last_start && start < frames_; ++start) {
        if (start == 0) {
            for (int fr = 0; fr < std::min(window_, frames_); ++fr)
                for (int i = 0; i < cells_; ++i) count[static_cast<size_t>(i)] += transitions_[static_cast<size_t>(fr)][static_cast<size_t>(i)];
        } else {
            const int in = start + window_ - 1;
            for (int i = 0; i < cells_; ++i) {
                count[static_cast<size_t>(i)] -= transitions_[static_cast<size_t>(start - 1)][static_cast<size_t>(i)];
                if (in < frames_) count[static_cast<size_t>(i)] += transitions_[static_cast<size_t>(in)][static_cast<size_t>(i)];
            }
        }
        sorted = count;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end(), std::greater<int>());
        const int large = sorted[rank];
        if (large > f.peak_transitions) {
            f.peak_transitions = large;
            f.peak_window_start = start;
        }
        if (large > 2 * MAX_FLASHES && f.first_failing_window < 0) f.first_failing_window = start;
    }
    return f;
}

}  // namespace kw::flash
