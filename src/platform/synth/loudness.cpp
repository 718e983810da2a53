// Integrated loudness after ITU-R BS.1770-4 (mono): K-weighting, gated 400 ms blocks.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/synth/dsp.h"
#include "platform/synth/synth.h"

namespace kw::synth {

namespace {

struct biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double tick(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two K-weighting stages for any sample rate: the head's high shelf (+4 dB above ~1.7 kHz)
// and the revised low-frequency B-curve high-pass (~38 Hz). At 48 kHz these give the standard's
// published coefficients.
void k_weighting(int rate, biquad& shelf, biquad& hpf) {
    const double fs = rate;
    {
        const double f0 = 1681.974450955533, G = 3.999843853973347, Q = 0.7071752369554196;
        const double K = std::tan(dsp::PI * f0 / fs);
        const double Vh = std::pow(10.0, G / 20.0);
        const double Vb = std::pow(Vh, 0.4996667741545416);
        const double a0 = 1.0 + K / Q + K * K;
        shelf = {(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
                 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
    }
    {
        const double f0 = 38.13547087602444, Q = 0.5003270373238773;
        const double K = std::tan(dsp::PI * f0 / fs);
        const double a0 = 1.0 + K / Q + K * K;
        hpf = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
    }
}

}  // namespace

double integrated_loudness(const float* x, size_t n, int rate) {
    if (n == 0 || rate <= 0) return -200;
    biquad shelf{}, hpf{};
    k_weighting(rate, shelf, hpf);
    const size_t block = static_cast<size_t>(0.4 * rate);
    const size_t hop = static_cast<size_t>(0.1 * rate);
    const size_t len = std::max(n, block);
    // energy of each 100 ms hop; a 400 ms block is four neighbouring hops (a partial last hop is
    // not part of any whole block)
    std::vector<double> hops;
    hops.reserve(len / hop + 1);
    double acc_hop = 0;
    size_t in_hop = 0;
    for (size_t i = 0; i < len; ++i) {
        double v = i < n ? x[i] : 0.0;
        double y = hpf.tick(shelf.tick(v));
        acc_hop += y * y;
        if (++in_hop == hop) {
            hops.push_back(acc_hop);
            acc_hop = 0;
            in_hop = 0;
        }
    }
    const size_t per_block = block / hop;
    std::vector<double> z;
    for (size_t s = 0; s + per_block <= hops.size(); ++s) {
        double e = 0;
        for (size_t k = 0; k < per_block; ++k) e += hops[s + k];
        z.push_back(e / static_cast<double>(block));
    }
    auto lufs = [](double ms) { return ms > 0 ? -0.691 + 10.0 * std::log10(ms) : -200.0; };
    double acc = 0;
    size_t count = 0;
    for (double v : z)
        if (lufs(v) > -70.0) {
            acc += v;
            ++count;
        }
    if (count == 0) return -200;
    const double relative = lufs(acc / static_cast<double>(count)) - 10.0;
    acc = 0;
    count = 0;
    for (double v : z) {
        double l = lufs(v);
        if (l > -70.0 && l > relative) {
            acc += v;
            ++count;
        }
    }
    return count ? lufs(acc / static_cast<double>(count)) : -200;
}

double peak_dbfs(const float* x, size_t n) {
    float p = 0;
    for (size_t i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
    return dsp::gain_to_db(p);
}

}  // namespace kw::synth
