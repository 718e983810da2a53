// Integrated loudness after ITU-R BS.1770-4 (mono): K-weighting, gated 400 ms blocks.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/synth/dsp.h"
#include "platform/synth/synth.h"

namespace kw::synth {

namespace {

using biquad = loudness_meter::biquad;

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

loudness_meter::loudness_meter(size_t n, int rate) : n_(n), rate_(rate) {
    if (rate <= 0) return;
    k_weighting(rate, shelf_, hpf_);
    block_ = static_cast<size_t>(0.4 * rate);
    hop_ = static_cast<size_t>(0.1 * rate);
    hops_.reserve(std::max(n, block_) / hop_ + 1);
}

// energy of each 100 ms hop; a 400 ms block is four neighbouring hops (a partial last hop is
// not part of any whole block)
void loudness_meter::take(double v) {
    double y = hpf_.tick(shelf_.tick(v));
    acc_hop_ += y * y;
    if (++in_hop_ == hop_) {
        hops_.push_back(acc_hop_);
        acc_hop_ = 0;
        in_hop_ = 0;
    }
}

void loudness_meter::feed(const float* x, size_t from, size_t to) {
    if (rate_ <= 0) return;
    for (size_t i = from; i < to; ++i) take(x[i]);
    // a signal shorter than one block is measured padded with silence
    if (to == n_)
        for (size_t i = n_; i < block_; ++i) take(0.0);
}

double loudness_meter::result() {
    if (n_ == 0 || rate_ <= 0) return -200;
    const size_t per_block = block_ / hop_;
    std::vector<double> z;
    for (size_t s = 0; s + per_block <= hops_.size(); ++s) {
        double e = 0;
        for (size_t k = 0; k < per_block; ++k) e += hops_[s + k];
        z.push_back(e / static_cast<double>(block_));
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

double integrated_loudness(const float* x, size_t n, int rate) {
    if (n == 0 || rate <= 0) return -200;
    loudness_meter m(n, rate);
    m.feed(x, 0, n);
    return m.result();
}

double peak_dbfs(const float* x, size_t n) {
    float p = 0;
    for (size_t i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
    return dsp::gain_to_db(p);
}

}  // namespace kw::synth
