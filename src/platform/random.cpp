// xorshift128+ seeded through splitmix64.
#include "platform/random.h"

namespace kw {

static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void random_source::reseed(uint64_t seed) {
    s_[0] = splitmix(seed);
    s_[1] = splitmix(seed);
}

uint32_t random_source::next_u32() {
    uint64_t a = s_[0];
    const uint64_t b = s_[1];
    s_[0] = b;
    a ^= a << 23;
    s_[1] = a ^ b ^ (a >> 17) ^ (b >> 26);
    return static_cast<uint32_t>((s_[1] + b) >> 32);
}

int random_source::range_int(int a, int b) {
    if (b <= a) return a;
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
    return static_cast<int>(a + static_cast<int64_t>((static_cast<uint64_t>(next_u32()) * span) >> 32));
}

float random_source::range_real(float a, float b) {
    // 24 bits over [0, 1], inclusive of 1
    float t = static_cast<float>(next_u32() >> 8) / static_cast<float>((1u << 24) - 1);
    // a + (b - a) * t can round past b (or a, when b < a) in float arithmetic
    float v = a + (b - a) * t;
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace kw
