// The one source of randomness: seeded, so the same seed and input give the same run.
#pragma once

#include <cstdint>

namespace kw {

class random_source {
public:
    explicit random_source(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);
    uint32_t next_u32();
    // Uniform integer in [a, b); answers a when b <= a.
    int range_int(int a, int b);
    // Uniform real in [a, b] (both ends reachable).
    float range_real(float a, float b);
    // The whole state, to start a replayed run from where the recorded one began.
    void get_state(uint64_t out[2]) const {
        out[0] = s_[0];
        out[1] = s_[1];
    }
    void set_state(const uint64_t in[2]) {
        s_[0] = in[0];
        s_[1] = in[1];
    }

private:
    uint64_t s_[2];
};

}  // namespace kw
