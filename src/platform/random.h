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

private:
    uint64_t s_[2];
};

}  // namespace kw
