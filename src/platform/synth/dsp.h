// Small signal-processing pieces shared by the instruments: the noise source, a sine table,
// filters and the soft clipper. Everything is plain arithmetic on floats and doubles, so the same
// score renders the same samples on every run.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace kw::synth::dsp {

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_PI = 2 * PI;

// xorshift-multiply noise: cheap, seedable, identical everywhere.
struct noise_source {
    uint64_t s;
    explicit noise_source(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {
        if (s == 0) s = 1;
    }
    uint32_t next_u32() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<uint32_t>((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // uniform in [-1, 1)
    float white() { return static_cast<float>(static_cast<int32_t>(next_u32())) * (1.0f / 2147483648.0f); }
    // uniform in [0, 1)
    double unit() { return next_u32() * (1.0 / 4294967296.0); }
};

// sin(2 pi x) for a phase x in cycles, from a 4096-entry table with linear interpolation
// (about -100 dB of error: far below anything audible here).
class sine_table {
public:
    static constexpr int SIZE = 4096;
    sine_table() {
        for (int i = 0; i <= SIZE; ++i) t_[i] = static_cast<float>(std::sin(TWO_PI * i / SIZE));
    }
    float operator()(double cycles) const {
        // lifted by whole cycles so that truncation is the floor for every phase the
        // instruments make (FM may swing a few cycles below zero)
        double p = (cycles + 64.0) * SIZE;
        auto i = static_cast<int64_t>(p);
        float frac = static_cast<float>(p - static_cast<double>(i));
        auto k = static_cast<size_t>(i & (SIZE - 1));
        return t_[k] + (t_[k + 1] - t_[k]) * frac;
    }

private:
    std::array<float, SIZE + 1> t_;
};

inline const sine_table& sine() {
    static const sine_table table;
    return table;
}

// Zero-delay-feedback state-variable filter (trapezoidal integration): stable under fast
// modulation of its frequency, which the swept noises and the formants rely on.
struct svf {
    float ic1 = 0, ic2 = 0;
    float a1 = 0, a2 = 0, a3 = 0, k = 1;
    void set(double hz, double q, double rate) {
        double f = std::fmin(hz, rate * 0.49);
        if (f < 5) f = 5;
        double g = std::tan(PI * f / rate);
        k = static_cast<float>(1.0 / std::fmax(q, 0.05));
        double d = 1.0 / (1.0 + g * (g + k));
        a1 = static_cast<float>(d);
        a2 = static_cast<float>(g * d);
        a3 = static_cast<float>(g * g * d);
    }
    // one step; answers low, band and high outputs through the references
    void tick(float v0, float& lp, float& bp, float& hp) {
        float v3 = v0 - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        lp = v2;
        bp = v1;
        hp = v0 - k * v1 - v2;
    }
    float lowpass(float v0) {
        float l, b, h;
        tick(v0, l, b, h);
        return l;
    }
    float bandpass(float v0) {
        float l, b, h;
        tick(v0, l, b, h);
        return b;
    }
    float highpass(float v0) {
        float l, b, h;
        tick(v0, l, b, h);
        return h;
    }
};

// One-pole low-pass (6 dB per octave).
struct one_pole {
    float a = 1, y = 0;
    void set(double hz, double rate) { a = static_cast<float>(1.0 - std::exp(-TWO_PI * std::fmin(hz, rate * 0.45) / rate)); }
    float tick(float x) { return y += a * (x - y); }
};

// Two-pole resonator ringing at hz and decaying by 60 dB in t60 seconds, unit gain at its peak
// for an impulse of 1: the modes of wood and stone.
struct resonator {
    float b1 = 0, b2 = 0, y1 = 0, y2 = 0, g = 0;
    void set(double hz, double t60, double rate) {
        double r = std::exp(-6.907755 / (std::fmax(t60, 1e-3) * rate));
        double w = TWO_PI * std::fmin(hz, rate * 0.45) / rate;
        b1 = static_cast<float>(2 * r * std::cos(w));
        b2 = static_cast<float>(-r * r);
        g = static_cast<float>(std::sin(w));  // impulse response r^n sin((n+1)w) / sin w scaled to ~1
    }
    float tick(float x) {
        float y = x * g + b1 * y1 + b2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Smooth saturation: linear near zero, flattening to +-1 at |x| = 3 (a rational tanh).
inline float soft_clip(float x) {
    if (x > 3.f) return 1.f;
    if (x < -3.f) return -1.f;
    float x2 = x * x;
    return x * (27.f + x2) / (27.f + 9.f * x2);
}

// Keeps a phase in [0, 1) after an increment of less than one cycle.
inline double wrap_phase(double x) { return x - static_cast<double>(static_cast<int64_t>(x)); }

inline double midi_to_hz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }
inline double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }
inline double gain_to_db(double g) { return g > 0 ? 20.0 * std::log10(g) : -200.0; }

}  // namespace kw::synth::dsp
