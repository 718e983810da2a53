// The instruments: plucked strings (koto, shamisen, biwa), flutes (shakuhachi, shinobue), drums,
// FM bells, filtered noise (water, spray, wind, surf, thunder), struck modes (wooden clappers,
// stone) and formant voices (the characters' calls).
#include "platform/synth/instruments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/synth/dsp.h"

namespace kw::synth {

namespace {

using dsp::noise_source;
using dsp::one_pole;
using dsp::svf;

// Sample counts in these voices come from seconds times this rate, and per-sample decay factors
// from a time divided into it. Worked numbers in the comments below take 48000 samples a second.
constexpr double FS = RATE;
constexpr int BLOCK = 32;  // control rate: pitch, filter sweeps and vibrato update every 32 samples

// The whole text must be one finite number. from_chars takes no leading plus, so one is skipped
// first; it does accept "inf" and "nan", which isfinite then refuses, and r.ptr == e refuses a
// tail such as the x of "1.5x". In that last case v has already been written although the answer
// is false, so callers must go by the answer.
bool parse_double(std::string_view s, double& v) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// ---- parameters by name -------------------------------------------------------------------

enum kinds_mask : unsigned {
    // One bit for each kind, in the order of KIND_NAMES: mask_of shifts 1 by the kind's number, so
    // the first name gives 1 and the seventh 64, and K_ALL is the sum of the seven. A new kind
    // needs a bit, a name at the same place, a larger K_ALL and a longer loop in kind_defaults.
    K_PLUCK = 1, K_FLUTE = 2, K_DRUM = 4, K_BELL = 8, K_NOISE = 16, K_MODAL = 32, K_VOICE = 64,
    K_ALL = 127,
};

unsigned mask_of(kind k) { return 1u << static_cast<unsigned>(k); }

// One plain numeric parameter. The pointer to member lets set_param store any of them with the
// same code, once the kind's bit is found in kinds and the value lies in lo to hi, both ends
// included.
struct param_def {
    const char* name;
    double patch::*field;
    unsigned kinds;
    double lo, hi;
};

// Limits here carry weight in the renderers: times and q values that are divided by have a lower
// limit above zero, while 0 for lp, hp, tone or crackle switches that part off. Names must be
// unique, since set_param stops at the first match. Values that are not a single double (pitch,
// filter, vowel and the mode lists) are handled in set_param before this table is searched.
constexpr param_def PARAMS[] = {
    {"gain", &patch::gain, K_ALL, -60, 24},
    {"a", &patch::a, K_ALL, 0, 10},
    {"d", &patch::d, K_ALL, 0.001, 30},
    {"s", &patch::s, K_ALL, 0, 1},
    {"r", &patch::r, K_ALL, 0.001, 30},
    {"lp", &patch::lp, K_ALL, 0, 24000},
    {"hp", &patch::hp, K_ALL, 0, 24000},
    {"vel", &patch::vel, K_ALL, 0, 1},
    {"decay", &patch::decay, K_PLUCK | K_DRUM | K_BELL, 0.005, 30},
    {"bright", &patch::bright, K_PLUCK, 0, 1},
    {"pick", &patch::pick, K_PLUCK, 0, 0.5},
    {"buzz", &patch::buzz, K_PLUCK, 0, 1},
    {"buzztime", &patch::buzztime, K_PLUCK, 0.001, 10},
    {"bend", &patch::bend, K_PLUCK | K_FLUTE | K_DRUM | K_VOICE | K_BELL, -48, 48},
    {"bendtime", &patch::bendtime, K_PLUCK | K_FLUTE | K_DRUM | K_VOICE | K_BELL, 0.001, 10},
    {"click", &patch::click, K_PLUCK | K_MODAL, 0, 4},
    {"clickfreq", &patch::clickfreq, K_PLUCK | K_MODAL, 20, 20000},
    {"body", &patch::body, K_PLUCK, 0, 4},
    {"bodyfreq", &patch::bodyfreq, K_PLUCK, 20, 10000},
    {"breath", &patch::breath, K_FLUTE | K_VOICE, 0, 2},
    {"air", &patch::air, K_FLUTE, 0, 2},
    {"vib", &patch::vib, K_FLUTE | K_VOICE, 0, 12},
    {"vibrate", &patch::vibrate, K_FLUTE | K_VOICE, 0, 40},
    {"vibdelay", &patch::vibdelay, K_FLUTE | K_VOICE, 0, 10},
    {"h2", &patch::h2, K_FLUTE, 0, 2},
    {"h3", &patch::h3, K_FLUTE, 0, 2},
    {"chiff", &patch::chiff, K_FLUTE, 0, 4},
    {"port", &patch::port, K_FLUTE | K_VOICE | K_NOISE, 0.001, 2},
    {"sweep", &patch::sweep, K_DRUM, 0.05, 20},
    {"sweeptime", &patch::sweeptime, K_DRUM, 0.001, 10},
    {"noise", &patch::noise, K_DRUM, 0, 8},
    {"noisedecay", &patch::noisedecay, K_DRUM, 0.001, 10},
    {"noisefreq", &patch::noisefreq, K_DRUM, 20, 20000},
    {"noiseq", &patch::noiseq, K_DRUM, 0.1, 50},
    {"partial", &patch::partial, K_DRUM, 0, 20},
    {"partlevel", &patch::partlevel, K_DRUM, 0, 4},
    {"ratio", &patch::ratio, K_BELL, 0.01, 40},
    {"index", &patch::index, K_BELL, 0, 40},
    {"indexdecay", &patch::indexdecay, K_BELL, 0.001, 30},
    {"ratio2", &patch::ratio2, K_BELL, 0, 40},
    {"index2", &patch::index2, K_BELL, 0, 40},
    {"detune", &patch::detune, K_BELL, 0, 100},
    {"q", &patch::q, K_NOISE, 0.1, 100},
    {"lfo", &patch::lfo, K_NOISE, 0, 100},
    {"lfodepth", &patch::lfodepth, K_NOISE, 0, 8},
    {"wobble", &patch::wobble, K_NOISE | K_VOICE, 0, 100},
    {"wobbledepth", &patch::wobbledepth, K_NOISE | K_VOICE, 0, 8},
    {"crackle", &patch::crackle, K_NOISE, 0, 20000},
    {"tone", &patch::tone, K_NOISE, 0, 24000},
    {"clicktime", &patch::clicktime, K_MODAL, 0.0002, 1},
    {"fscale", &patch::fscale, K_VOICE, 0.3, 4},
    {"h", &patch::h, K_VOICE, 0, 2},
    {"rough", &patch::rough, K_VOICE, 0, 1},
    {"jitter", &patch::jitter, K_VOICE, 0, 12},
    {"am", &patch::am, K_VOICE, 0, 200},
    {"amdepth", &patch::amdepth, K_VOICE, 0, 1},
    {"nasal", &patch::nasal, K_VOICE, 0, 4},
    {"bw", &patch::bw, K_VOICE, 0.1, 10},
};

constexpr const char* KIND_NAMES[] = {"pluck", "flute", "drum", "bell", "noise", "modal", "voice"};

// Reads up to six comma-separated numbers, none negative. On false, out may already hold the items
// before the bad one.
bool parse_list(std::string_view v, std::array<double, 6>& out, int& count) {
    count = 0;
    size_t p = 0;
    // The test is <= so that an empty last item is still looked at: "1,2," comes back with p equal
    // to the size, parse_double gets an empty text and the list is refused. The same turn refuses
    // an empty list. After a good last item p is one past the size and the loop ends.
    while (p <= v.size()) {
        size_t c = v.find(',', p);
        if (c == std::string_view::npos) c = v.size();
        // Tested before the item is stored, so a seventh number is refused instead of being
        // written past the array.
        if (count >= 6) return false;
        double x;
        if (!parse_double(v.substr(p, c - p), x) || x < 0) return false;
        out[static_cast<size_t>(count++)] = x;
        p = c + 1;
    }
    // Clears what an earlier, longer list may have left behind.
    for (int i = count; i < 6; ++i) out[static_cast<size_t>(i)] = 0;
    return count > 0;
}

// ---- shared voice machinery ---------------------------------------------------------------

// Amplitude envelope: linear attack, exponential decay to the sustain level, and a release that
// reaches exactly zero at its end.
class envelope {
public:
    // The factors are made once here so that next() only multiplies. Decay: e^-4.6 is about 0.01,
    // so 1 % of the way down to the sustain level is left d seconds after the attack. Release: u_
    // falls from 1 to e^-5 in exactly rel_ samples, and end_ is that last value, which next()
    // subtracts.
    envelope(const patch& p, double gate) {
        attack_ = std::max<size_t>(48, static_cast<size_t>(p.a * FS));  // never shorter than 1 ms
        gate_ = static_cast<size_t>(std::max(0.0, gate) * FS);
        sus_ = static_cast<float>(p.s);
        kd_ = static_cast<float>(std::exp(-4.6 / (std::max(p.d, 1e-3) * FS)));
        rel_ = std::max<size_t>(48, static_cast<size_t>(p.r * FS));
        kr_ = std::exp(-5.0 / static_cast<double>(rel_));
        end_ = std::exp(-5.0);
    }
    size_t length() const { return gate_ + rel_; }
    // Moves one sample on at each call and knows no index, so a voice must call it exactly once
    // for each output sample, in order, also across separate stretches.
    float next() {
        float v;
        if (i_ < gate_) {
            if (i_ < attack_) {
                // Counting from i_ + 1 makes the last attack sample exactly 1, which is where the
                // decay's 1 - sus_ picks up without a jump.
                v = static_cast<float>(i_ + 1) / static_cast<float>(attack_);
            } else {
                if (i_ == attack_) dec_ = 1 - sus_;
                dec_ *= kd_;
                v = sus_ + dec_;
            }
            level_ = v;
        } else {
            // The release starts from the level reached, not from the sustain level. With an
            // attack of 400 samples and a gate of 100, it starts at 100/400 = 0.25. With a gate of
            // no samples level_ is still 0 and the whole voice is silent.
            if (i_ == gate_) {
                from_ = level_;
                u_ = 1;
            }
            u_ *= kr_;
            // Stretches the range from end_ to 1 onto 0 to 1, so the exponential meets zero at the
            // last release sample instead of stopping at 0.7 %. The max below absorbs rounding and
            // any samples asked for after that.
            double w = (u_ - end_) / (1 - end_);
            v = static_cast<float>(from_ * std::max(0.0, w));
        }
        ++i_;
        return v;
    }

private:
    size_t attack_, gate_, rel_, i_ = 0;
    float sus_, kd_, dec_ = 0, level_ = 0, from_ = 0;
    double kr_, u_ = 1, end_;
};

// The note's pitch in Hz, sample by sample: the contour's glides plus a starting bend.
class pitch_track {
public:
    // Keeps a reference to the note, which must therefore outlive the track.
    pitch_track(const note_event& ev, double bend, double bendtime) : ev_(ev), bend_(bend) {
        kb_ = std::exp(-4.6 * BLOCK / (std::max(bendtime, 1e-3) * FS));  // per block: bend gone to 1 % at bendtime
    }
    // semitone offset added to the contour by the caller (vibrato, jitter) for this block
    void block(size_t i0, double extra_semis) {
        // Must be called once for each block, in order: the bend decays by the number of calls,
        // not by i0. A block starts at the pitch where the last one ended, and only the very first
        // computes its own start, so the pitch has no steps. The caller's offset thus acts on the
        // block's end and is approached in a straight line through the block.
        double t = static_cast<double>(i0) / FS;
        double b = bend_ * bend_env_;
        bend_env_ *= kb_;
        hz0_ = next_hz_valid_ ? next_hz_ : at(t) * std::pow(2.0, (b + extra_semis) / 12.0);
        double t1 = static_cast<double>(i0 + BLOCK) / FS;
        double b1 = bend_ * bend_env_;
        next_hz_ = at(t1) * std::pow(2.0, (b1 + extra_semis) / 12.0);
        next_hz_valid_ = true;
        step_ = (next_hz_ - hz0_) / BLOCK;
    }
    double hz(int k) const { return hz0_ + step_ * k; }
    // Glides are even in semitones, not in Hz: halfway from 220 to 440 Hz gives about 311 Hz, not
    // 330. This needs contour points in order of time with frequencies above zero. Before the
    // first point and after the last one the pitch holds, and a note without a contour sounds at
    // middle C.
    double at(double t) const {
        const auto& c = ev_.contour;
        if (c.empty()) return 261.6256;
        if (t <= c.front().t) return c.front().hz;
        for (size_t i = 1; i < c.size(); ++i) {
            if (t < c[i].t) {
                double span = c[i].t - c[i - 1].t;
                double u = span > 0 ? (t - c[i - 1].t) / span : 1;
                return c[i - 1].hz * std::pow(c[i].hz / c[i - 1].hz, u);
            }
        }
        return c.back().hz;
    }
    // A lower bound for sizing a delay line. A glide between two points does not pass below the
    // lower one, so the points are enough; the bend is taken downward whatever its sign, which for
    // an upward bend only makes the bound more cautious.
    double lowest() const {
        double m = 1e9;
        for (auto& p : ev_.contour) m = std::min(m, p.hz);
        if (ev_.contour.empty()) m = 261.6256;
        return m * std::pow(2.0, -std::fabs(bend_) / 12.0);
    }

private:
    const note_event& ev_;
    double bend_, kb_, bend_env_ = 1;
    double hz0_ = 0, next_hz_ = 0, step_ = 0;
    bool next_hz_valid_ = false;
};

// A random value moving smoothly between targets picked `rate` times a second (gusts, swells).
struct smooth_random {
    double rate;
    noise_source& rng;
    double cur = 0, target = 0, step = 0;
    size_t left = 0;
    one_pole smooth;
    // Draws one number from the voice's shared noise source even when the rate is 0, so the order
    // in which a voice builds its members is part of how it sounds. The smoother starts at the
    // first value and does not have to climb from zero.
    smooth_random(double r, noise_source& n) : rate(r), rng(n) {
        smooth.set(std::max(0.5, r * 2), FS);
        target = rng.white();
        cur = target;
        smooth.y = static_cast<float>(cur);
    }
    // One sample's step; a voice that reads it once per block still has to call it BLOCK times, or
    // the rate would be 32 times too slow.
    float next() {
        if (rate <= 0) return 0;
        if (left == 0) {
            // Each stretch lasts 0.6 to 1.4 times the mean length, so the movement has no steady
            // beat. At 6 targets a second the mean is 8000 samples, and a stretch runs from 4800
            // to 11200.
            left = std::max<size_t>(1, static_cast<size_t>(FS / rate * (0.6 + 0.8 * rng.unit())));
            target = rng.white();
            step = (target - cur) / static_cast<double>(left);
        }
        --left;
        cur += step;
        return smooth.tick(static_cast<float>(cur));
    }
};

// p.vel says how far the note's velocity counts: at 0 each note plays at full gain, at 1 the gain
// is the velocity itself. With p.vel 0.5 and a velocity of 0.6 it is 1 + 0.5 * (0.6 - 1) = 0.8.
double vel_gain(const patch& p, const note_event& ev) { return 1.0 + p.vel * (ev.vel - 1.0); }

// Gain that brings white noise through a unity-peak band-pass (centre hz, quality q) or a
// low-pass (cutoff hz, q < 0) back to about the level of the raw noise, so that the filter
// changes the colour and the patch's numbers the level.
float noise_norm(double hz, double q) {
    // The factor 1.5708 (pi/2) turns a filter's nominal width into the width of an ideal band
    // passing the same noise power. Centre 1000 Hz and q 5 give about 314 Hz out of 24000, a power
    // ratio of 76 and a gain of 8.7 * 0.5 = 4.4. The clamp keeps very narrow bands from being
    // lifted without end.
    double band = q > 0 ? 1.5708 * hz / q : 1.5708 * hz;
    return static_cast<float>(std::clamp(std::sqrt(FS / 2 / std::max(band, 1.0)) * 0.5, 0.25, 12.0));
}

}  // namespace

// A voice's renderer between two stretches of its samples: everything it carries from one
// block to the next is a member, so a long voice is made in pieces, with exactly the samples of
// one go, however the pieces are cut.
struct voice_part {
    // make_part hands voices out as pointers to this base, so deleting one must reach the derived
    // destructor and free its buffers.
    virtual ~voice_part() = default;
    // renders the control blocks that start in [from, to) of the voice's n samples at out (from
    // a multiple of BLOCK)
    virtual void run(float* out, size_t n, size_t from, size_t to) = 0;
};

namespace {

// What every voice's renderer holds: its patch and note, the noise it draws from, its pitch and
// its envelope.
struct voice_base : voice_part {
    // References, not copies: the patch, the note and the noise source must stay where they are
    // for as long as the voice lives. The source is shared with the voice's smooth_random members,
    // so adding, dropping or reordering a draw changes the samples that follow.
    const patch& p;
    const note_event& ev;
    noise_source& rng;
    pitch_track pt;
    envelope env;
    const dsp::sine_table& sine = dsp::sine();

    // For voices whose kind takes no bend parameter: noise and modal pass a bend of 0 here.
    voice_base(const patch& p_, const note_event& ev_, noise_source& r, double bend, double bendtime)
        : p(p_), ev(ev_), rng(r), pt(ev_, bend, bendtime), env(p_, ev_.gate) {}
    // the pitch bending as the patch says
    voice_base(const patch& p_, const note_event& ev_, noise_source& r)
        : voice_base(p_, ev_, r, p_.bend, p_.bendtime) {}
};

// ---- plucked strings ----------------------------------------------------------------------

// A string is left to ring down to about -45 dB: the rest is lost under anything else playing.
size_t pluck_natural(const patch& p) { return static_cast<size_t>((p.decay * 0.75 + 0.02) * FS); }

// A string as a loop: line is a ring buffer holding about one period, and each sample read back
// from it is dulled, damped and written in again. The picked burst feeds the loop during its first
// period; after that it only rings down. The click, sizzle and body are added to the output alone
// and do not get back into the string.
struct pluck_voice final : voice_base {
    size_t cap = 1, mask = 0, period = 0;
    std::vector<float> line, picked;
    float c = 0;  // loss filter: two taps, weight c on the older one (more c, duller and shorter highs)
    float buzz_env = 0, kbuzz = 0;
    svf click_f, body_f, sizzle;
    float click_env = 0, kclick = 0;
    size_t w = 0;
    double g = 1;
    float prev_a = 0;

    pluck_voice(const patch& p_, const note_event& ev_, noise_source& r) : voice_base(p_, ev_, r) {
        // The buffer must hold the longest period the note reaches, with a few samples to spare
        // for interpolation. Its size is a power of two so that an index wraps with a bit mask:
        // 110 Hz needs 436 + 8 = 444 samples and gets 512.
        const double f_low = std::max(20.0, pt.lowest());
        while (cap < static_cast<size_t>(FS / f_low) + 8) cap <<= 1;
        line.assign(cap, 0.f);
        mask = cap - 1;

        // excitation: one period of noise, darkened by the brightness, with the comb of the pick
        // position (a pluck near the bridge keeps the upper harmonics)
        const double f0 = pt.at(0) * std::pow(2.0, p.bend / 12.0);
        // The burst is one period at the pitch the note starts on, with the whole bend applied,
        // because that is the length the loop has at that moment.
        period = std::max<size_t>(2, static_cast<size_t>(FS / f0));
        std::vector<float> exc(period);
        one_pole tone;
        tone.set(300 + p.bright * p.bright * 14000, FS);
        for (int k = 0; k < 64; ++k) tone.tick(rng.white());  // settle the filter first
        for (auto& e : exc) e = tone.tick(rng.white());
        // Subtracting the burst delayed by this many samples weakens the harmonics that have a
        // node at the pick position. With a period of 436 and pick 0.2 the delay is 87 samples,
        // which thins out every fifth harmonic. At least one sample is needed, or the burst would
        // cancel itself.
        const size_t pp = std::max<size_t>(1, static_cast<size_t>(p.pick * static_cast<double>(period)));
        picked.resize(period);
        for (size_t i = 0; i < period; ++i) picked[i] = exc[i] - (i >= pp ? exc[i - pp] : 0.f);
        // The mean is taken out because the loss filter passes a constant offset in full, so an
        // offset would ring on in the loop. The peak is measured afterwards, and its tiny start
        // value prevents a division by zero for a silent burst.
        float mean = 0, peak = 1e-6f;
        for (float v : picked) mean += v;
        mean /= static_cast<float>(period);
        for (auto& v : picked) {
            v -= mean;
            peak = std::max(peak, std::fabs(v));
        }
        // Scales the loudest sample to the velocity gain, so that the level does not hang on the
        // chance peaks of the noise or on the brightness.
        const float amp = static_cast<float>(vel_gain(p, ev) / peak);
        for (auto& v : picked) v *= amp;
        // the burst fades in and out over a few samples so the string starts from silence
        for (size_t i = 0; i < std::min<size_t>(8, period / 4); ++i) {
            float wi = static_cast<float>(i) / 8.f;
            picked[i] *= wi;
            picked[period - 1 - i] *= wi;
        }

        // From 0.5, the dullest, to 0.08 at full brightness. The same weight also delays the loop
        // by about c samples, which run() takes off the loop's length.
        c = static_cast<float>(0.5 - 0.42 * p.bright);
        buzz_env = static_cast<float>(p.buzz);
        kbuzz = static_cast<float>(std::exp(-1.0 / (std::max(p.buzztime, 1e-3) * FS)));
        click_f.set(p.clickfreq, 0.7, FS);
        click_env = static_cast<float>(p.click * vel_gain(p, ev));
        kclick = static_cast<float>(std::exp(-1.0 / (0.004 * FS)));
        body_f.set(p.bodyfreq, 2.5, FS);
        sizzle.set(2500, 0.7, FS);
    }

    void run(float* out, size_t n, size_t from, size_t to) override {
        for (size_t i0 = from; i0 < std::min(n, to); i0 += BLOCK) {
            pt.block(i0, 0);
            double hz_mid = pt.hz(BLOCK / 2);
            // The loss of one trip around the loop. A decay of 2 s at 440 Hz is 880 trips, so each
            // keeps 10^(-3/880), about 0.992, and together they reach 0.001. Following the current
            // pitch keeps the ring time the same during a bend.
            g = std::pow(10.0, -3.0 / (std::max(p.decay, 0.01) * hz_mid));  // per period, -60 dB in `decay`
            float gf = static_cast<float>(g);
            size_t i1 = std::min(n, i0 + BLOCK);
            // the loop's length moves linearly across the block (no division per sample)
            const double d0 = std::max(2.0, FS / pt.hz(0) - c);
            // One trip is the delay plus the c samples of the loss filter, so c comes off the
            // period: 440 Hz at brightness 0.5 gives 109.09 - 0.29 = 108.80. Without that the
            // string would sound flat, most of all on high notes. The lower limit of 2 means both
            // samples used by the interpolation have already been written.
            const double dstep = (std::max(2.0, FS / pt.hz(BLOCK) - c) - d0) / BLOCK;
            double delay = d0;
            for (size_t i = i0; i < i1; ++i, delay += dstep) {
                double rp = static_cast<double>(w + cap) - delay;  // delay < cap: never negative
                size_t ri = static_cast<size_t>(rp);
                float fr = static_cast<float>(rp - static_cast<double>(ri));
                float a = line[ri & mask] + (line[(ri + 1) & mask] - line[ri & mask]) * fr;
                // the older tap is the read one sample ago (exact while the length holds still)
                float v = gf * ((1 - c) * a + c * prev_a);
                prev_a = a;
                // i counts from the start of the voice, not of the stretch, so the burst enters
                // once however the rendering is cut.
                if (i < period) v += picked[i];
                if (buzz_env > 1e-4f) {
                    // the string brushing the neck (sawari): a passive soft clip in the loop while the
                    // buzz lasts, so the attack snarls and the tail rings clean
                    float d = 1.f + 6.f * buzz_env;
                    // Blends the string's value with its clipped copy, by buzz_env. Dividing by d
                    // undoes the drive, so quiet samples pass nearly unchanged in size and only
                    // the loud ones are pressed flat.
                    v = v + buzz_env * (dsp::soft_clip(v * d) / d * 1.25f - v);
                    buzz_env *= kbuzz;
                }
                line[w & mask] = v;
                ++w;
                float o = v;
                // The audible rattle: the string is driven hard to make overtones, and only a band
                // around 2500 Hz of them is added to the output.
                if (buzz_env > 1e-4f) o += static_cast<float>(p.buzz) * 0.35f * buzz_env * sizzle.bandpass(dsp::soft_clip(3.f * v));
                // Noise is drawn only while the click can be heard, which saves the filter's work
                // for the rest of the note. The threshold also decides how many numbers are drawn,
                // so changing it changes the samples.
                if (click_env > 1e-5f) {
                    o += click_env * click_f.highpass(rng.white());
                    click_env *= kclick;
                }
                if (p.body > 0) o += static_cast<float>(p.body) * body_f.bandpass(o);
                out[i] = o * env.next();
            }
        }
    }
};

// ---- flutes ---------------------------------------------------------------------------------

struct flute_voice final : voice_base {
    svf breath_f, air_f, chiff_f;
    smooth_random flutter;
    double phase = 0, vib_phase = 0;
    float vg, breath, air, h2, h3, norm, chiff, kchiff;

    flute_voice(const patch& p_, const note_event& ev_, noise_source& r)
        : voice_base(p_, ev_, r), flutter(6, r) {
        air_f.set(5000, 0.9, FS);  // the hiss of air over the edge, a band rather than all the highs
        vg = static_cast<float>(vel_gain(p, ev));
        breath = static_cast<float>(p.breath);
        air = static_cast<float>(p.air);
        h2 = static_cast<float>(p.h2);
        h3 = static_cast<float>(p.h3);
        // Divides by the sum of the harmonic levels, so the tone stays within -1 to 1 for any h2
        // and h3.
        norm = 1.f / (1.f + h2 + h3);
        chiff = static_cast<float>(p.chiff);
        kchiff = static_cast<float>(std::exp(-1.0 / (0.035 * FS)));
    }

    void run(float* out, size_t n, size_t from, size_t to) override {
        for (size_t i0 = from; i0 < std::min(n, to); i0 += BLOCK) {
            double t = static_cast<double>(i0) / FS;
            // Vibrato comes in over half a second after its delay, and the square makes the start
            // gentler: a quarter of a second in, the ramp is 0.5 and the depth 0.25 of the full
            // one.
            double ramp = std::clamp((t - p.vibdelay) / 0.5, 0.0, 1.0);
            double vib = p.vib * ramp * ramp * sine(vib_phase);
            // Left to grow without wrapping, since the sine table drops whole cycles itself.
            vib_phase += p.vibrate * BLOCK / FS;
            pt.block(i0, vib);
            double hz = pt.hz(0);
            // Setting a filter changes its coefficients and leaves its memory alone, so it can
            // follow the pitch at each block without a click.
            breath_f.set(hz, 5, FS);
            chiff_f.set(hz * 2.02, 3, FS);
            // The band-pass output peaks at q, and k is 1/q, so multiplying by k brings the peak
            // to 1, which is what noise_norm counts on. The other voices pair the two for the same
            // reason.
            const float bnorm = breath_f.k * noise_norm(hz, 5) * breath;
            size_t i1 = std::min(n, i0 + BLOCK);
            for (size_t i = i0; i < i1; ++i) {
                double f = pt.hz(static_cast<int>(i - i0));
                // One subtraction is enough because the pitch is below the sample rate. The
                // harmonics use whole multiples of this phase and so stay continuous when it
                // wraps.
                phase += f / FS;
                if (phase >= 1) phase -= 1;
                float tone = sine(phase) + h2 * sine(2 * phase) + h3 * sine(3 * phase);
                float wn = rng.white();
                float b = breath_f.bandpass(wn) * bnorm;
                float hiss = air > 0 ? air_f.bandpass(rng.white()) * air_f.k * air * 0.6f : 0.f;
                float e = env.next();
                float fl = 1.f + 0.06f * flutter.next();
                // More breath takes some of the tone away, down to 0.3 of it at the largest breath
                // of 2. The hiss is scaled by the envelope twice in part, so it fades faster than
                // the tone when the note gets quiet.
                float o = e * fl * (tone * norm * (1.f - 0.35f * breath) + b + hiss * (0.4f + 0.6f * e));
                if (chiff > 1e-5f) {
                    // The chiff has its own decay of 35 ms and is not multiplied by the envelope
                    // as a whole; the min lets it in over the first quarter of the attack's rise,
                    // so it does not begin with a jump.
                    o += chiff * chiff_f.bandpass(wn) * 1.5f * std::min(1.f, e * 4);
                    chiff *= kchiff;
                }
                out[i] = o * vg;
            }
        }
    }
};

// ---- drums ----------------------------------------------------------------------------------

size_t drum_natural(const patch& p) {
    return static_cast<size_t>((std::max(p.decay, p.noisedecay) + 0.02) * FS);
}

struct drum_voice final : voice_base {
    svf nf;
    double phase = 0, phase2 = 0;
    float amp = 1, namp, ka, kn;
    double sw, ks;
    float vg, pl, nnorm;

    drum_voice(const patch& p_, const note_event& ev_, noise_source& r) : voice_base(p_, ev_, r) {
        nf.set(p.noisefreq, p.noiseq, FS);
        namp = static_cast<float>(p.noise);
        // e^-6.9 is about 0.001, so the drum is 60 dB down after decay seconds, and its noise
        // after noisedecay. drum_natural relies on this when it ends the voice shortly after the
        // longer of the two.
        ka = static_cast<float>(std::exp(-6.9 / (std::max(p.decay, 1e-3) * FS)));
        kn = static_cast<float>(std::exp(-6.9 / (std::max(p.noisedecay, 1e-3) * FS)));
        // The part of the pitch above the note's own. With a sweep of 3 the drum starts at three
        // times its pitch, and after sweeptime, with 2/e of the excess left, it is at about 1.74
        // times. A sweep below 1 makes this negative and the pitch rises.
        sw = p.sweep - 1;
        ks = std::exp(-1.0 / (std::max(p.sweeptime, 1e-4) * FS));
        vg = static_cast<float>(vel_gain(p, ev));
        pl = static_cast<float>(p.partlevel);
        nnorm = noise_norm(p.noisefreq, p.noiseq) * nf.k;
    }

    void run(float* out, size_t n, size_t from, size_t to) override {
        for (size_t i0 = from; i0 < std::min(n, to); i0 += BLOCK) {
            pt.block(i0, 0);
            size_t i1 = std::min(n, i0 + BLOCK);
            for (size_t i = i0; i < i1; ++i) {
                double f = pt.hz(static_cast<int>(i - i0)) * (1 + sw);
                sw *= ks;
                phase += f / FS;
                if (phase >= 1) phase -= 1;
                float body = sine(phase);
                if (pl > 0) {
                    phase2 += f * p.partial / FS;
                    // The upper partial may be up to 20 times the body's pitch, so an increment
                    // can pass one cycle; truncation takes off all whole cycles where a single
                    // subtraction would not.
                    phase2 = dsp::wrap_phase(phase2);
                    // amp enters here and once more below, so the partial follows its square: when
                    // the body is at 0.5 the partial is at 0.25 of its level.
                    body += pl * sine(phase2) * amp;  // the upper partial dies faster
                }
                float o = body * amp;
                if (namp > 1e-5f) o += nf.bandpass(rng.white()) * namp * nnorm;  // the stick's noise is soon gone
                amp *= ka;
                namp *= kn;
                out[i] = o * env.next() * vg;
            }
        }
    }
};

// ---- bells (FM) -----------------------------------------------------------------------------

size_t bell_natural(const patch& p) { return static_cast<size_t>((p.decay + 0.02) * FS); }

// Frequency modulation: one or two modulators at multiples of the pitch push the carrier's phase
// about. Their depth decays separately from the loudness, so the many partials of the strike thin
// out towards a plain sine. With a detune, a second carrier driven by the same modulators beats
// against the first.
struct bell_voice final : voice_base {
    double pc = 0, pm = 0, pm2 = 0, pd = 0.25;
    float amp = 1, ka, idx, idx2, ki, vg;
    bool beat;

    bell_voice(const patch& p_, const note_event& ev_, noise_source& r) : voice_base(p_, ev_, r) {
        ka = static_cast<float>(std::exp(-6.9 / (std::max(p.decay, 1e-3) * FS)));
        // The index is given in radians as usual for FM, while phases here count cycles: an index
        // of 6.28 swings the phase by one cycle.
        idx = static_cast<float>(p.index / dsp::TWO_PI);
        idx2 = static_cast<float>(p.index2 / dsp::TWO_PI);
        ki = static_cast<float>(std::exp(-1.0 / (std::max(p.indexdecay, 1e-3) * FS)));
        vg = static_cast<float>(vel_gain(p, ev));
        beat = p.detune > 0;
    }

    void run(float* out, size_t n, size_t from, size_t to) override {
        for (size_t i0 = from; i0 < std::min(n, to); i0 += BLOCK) {
            pt.block(i0, 0);
            size_t i1 = std::min(n, i0 + BLOCK);
            for (size_t i = i0; i < i1; ++i) {
                double f = pt.hz(static_cast<int>(i - i0));
                pc += f / FS;
                pm += f * p.ratio / FS;
                if (pc >= 1) pc -= 1;
                pm = dsp::wrap_phase(pm);
                double m = idx * sine(pm);
                if (idx2 > 0) {
                    pm2 += f * p.ratio2 / FS;
                    pm2 = dsp::wrap_phase(pm2);
                    m += idx2 * sine(pm2);
                }
                // pc + m may be negative. The largest allowed indices, 40 and 40, add up to under
                // 13 cycles, well within the 64 by which the sine table lifts its argument;
                // raising those limits must respect that.
                float o = sine(pc + m);
                if (beat) {
                    // The detune is in Hz, so it is also the number of beats a second, the same at
                    // each pitch. The weights 0.6 and 0.4 keep the sum within 1.
                    pd += (f + p.detune) / FS;
                    if (pd >= 1) pd -= 1;
                    o = 0.6f * o + 0.4f * sine(pd + m);
                }
                out[i] = o * amp * env.next() * vg;
                amp *= ka;
                idx *= ki;
                idx2 *= ki;
            }
        }
    }
};

// ---- filtered noise ---------------------------------------------------------------------------

struct noise_voice final : voice_base {
    svf f;
    one_pole tone;
    smooth_random wob;
    double lfo_phase = 0;
    double crackle_p;
    float vg, tone_norm;
    bool use_tone;
    int ftype;

    noise_voice(const patch& p_, const note_event& ev_, noise_source& r)
        : voice_base(p_, ev_, r, 0, 0.1), wob(p_.wobble, r) {
        if (p.tone > 0) tone.set(p.tone, FS);
        // Crackles per second become a chance per sample: 100 a second is one sample in 480 on
        // average.
        crackle_p = p.crackle / FS;
        vg = static_cast<float>(vel_gain(p, ev));
        tone_norm = p.tone > 0 ? noise_norm(p.tone, -1) * 2.f : 1.f;
        use_tone = p.tone > 0;
        ftype = p.filter;
    }

    void run(float* out, size_t n, size_t from, size_t to) override {
        for (size_t i0 = from; i0 < std::min(n, to); i0 += BLOCK) {
            // The first value of the block steers the whole block; the rest are drawn and dropped
            // so that the wobble runs at its own speed.
            float w = wob.next();
            for (int k = 1; k < BLOCK; ++k) wob.next();
            // In octaves: the sweep multiplies the centre frequency by 2^mod, so an lfodepth of 1
            // moves it between half and double.
            double mod = p.lfodepth * sine(lfo_phase) + p.wobbledepth * w;
            lfo_phase += p.lfo * BLOCK / FS;
            pt.block(i0, 0);
            double hz = pt.hz(0) * std::pow(2.0, mod);
            f.set(hz, p.q, FS);
            // a filter passes a slice of the noise: lift it so that the sweep changes the colour, not the level
            const float norm = ftype == 1 ? noise_norm(hz, p.q) * f.k : ftype == 0 ? noise_norm(hz, -1) : 1.f;
            // The loudness swells together with the frequency. At large depths this falls below
            // zero, and the max at the output turns that into silence instead of an inverted
            // signal.
            float swell = static_cast<float>(1.0 + 0.5 * p.wobbledepth * w);
            size_t i1 = std::min(n, i0 + BLOCK);
            for (size_t i = i0; i < i1; ++i) {
                float x = rng.white();
                if (use_tone) x = tone.tick(x) * tone_norm;
                // A crackle is a single stronger sample put in before the filter, so it rings in
                // the filter's colour. Two numbers are drawn for a hit and one for a miss.
                if (crackle_p > 0 && rng.unit() < crackle_p) x += static_cast<float>(rng.white() * 2.5);
                float l, b, h;
                f.tick(x, l, b, h);
                float y = ftype == 0 ? l * norm : ftype == 1 ? b * norm : h;
                out[i] = y * env.next() * vg * std::max(0.f, swell);
            }
        }
    }
};

// ---- struck modes (wood, stone) ------------------------------------------------------------------

size_t modal_natural(const patch& p) {
    // The longest mode decides, or six time constants of the click, when little more than 0.2 % of
    // it is left.
    double m = 0;
    for (int i = 0; i < p.modes; ++i) m = std::max(m, p.decays[static_cast<size_t>(i)]);
    return static_cast<size_t>((std::max(m, p.clicktime * 6) + 0.02) * FS);
}

// The pitch is read once, at the start, and tunes the resonators for good: a glide in the contour
// has no effect. With nothing updated by the block, run() goes straight through the samples.
struct modal_voice final : voice_base {
    std::array<dsp::resonator, 6> res;
    svf clickf;
    float click, kc, vg;
    // the strike: a few samples of a raised-cosine pulse rather than a bare impulse
    static constexpr int STRIKE = 12;

    modal_voice(const patch& p_, const note_event& ev_, noise_source& r) : voice_base(p_, ev_, r, 0, 0.1) {
        const double f0 = pt.at(0);
        for (int i = 0; i < p.modes; ++i) {
            auto u = static_cast<size_t>(i);
            res[u].set(f0 * p.ratios[u], p.decays[u], FS);
        }
        clickf.set(p.clickfreq, 0.8, FS);
        click = static_cast<float>(p.click);
        kc = static_cast<float>(std::exp(-1.0 / (std::max(p.clicktime, 1e-4) * FS)));
        vg = static_cast<float>(vel_gain(p, ev));
    }

    void run(float* out, size_t n, size_t from, size_t to) override {
        for (size_t i = from; i < std::min(n, to); ++i) {
            float x = 0;
            // The twelve samples add up to 1, so the strike carries the energy of a unit impulse
            // at low frequencies, while its rounded shape leaves out the hardest highs.
            if (i < STRIKE) x = 0.5f * (1 - std::cos(static_cast<float>(dsp::TWO_PI) * (static_cast<float>(i) + 0.5f) / STRIKE)) * (2.f / STRIKE);
            float c = 0;
            if (click > 1e-5f) {
                c = clickf.highpass(rng.white()) * click;
                click *= kc;
            }
            float o = c;
            for (int m = 0; m < p.modes; ++m) {
                auto u = static_cast<size_t>(m);
                // Each mode rings from the strike and from a little of the click's noise, which
                // gives repeated notes slightly different colours when their seeds differ.
                o += static_cast<float>(p.amps[u]) * res[u].tick(x * 4.f + c * 0.15f);
            }
            out[i] = o * env.next() * vg;
        }
    }
};

// ---- formant voices -------------------------------------------------------------------------------

struct vowel_shape {
    char name;
    float f[4];
    float g[4];  // dB
};

// An adult man's vowels; a woman's, a child's or a small animal's come by scaling (fscale).
constexpr vowel_shape VOWELS[] = {
    {'a', {730, 1090, 2440, 3400}, {0, -4, -14, -20}},
    {'e', {530, 1840, 2480, 3400}, {0, -8, -12, -20}},
    {'i', {280, 2250, 2900, 3500}, {0, -14, -12, -18}},
    {'o', {570, 840, 2410, 3400}, {0, -3, -20, -26}},
    {'u', {310, 870, 2240, 3400}, {0, -8, -24, -30}},
    {'m', {260, 1100, 2300, 3400}, {0, -20, -28, -34}},  // closed lips, hummed
    {'r', {420, 1300, 1700, 3400}, {0, -6, -10, -20}},   // a rolled, growled colour
};

// An unknown letter falls back to the first entry, 'a'. set_param accepts only letters of the
// table, so this concerns vowels set by other means.
const vowel_shape& vowel_of(char c) {
    for (const auto& v : VOWELS)
        if (v.name == c) return v;
    return VOWELS[0];
}

// A buzzing source and breath noise go side by side through four band-passes placed at the vowel's
// formants. Each block moves the formants and the pitch; each sample makes the source, filters it
// and adds the results.
struct voice_voice final : voice_base {
    std::array<svf, 4> form;
    svf nasal_f;
    smooth_random jit, wob;
    double phase = 0, vib_phase = 0, am_phase = 0;
    bool odd = false;
    float vg;
    double gate;
    size_t onset;
    float breath;
    float fg[4] = {1, 1, 1, 1};

    voice_voice(const patch& p_, const note_event& ev_, noise_source& r)
        : voice_base(p_, ev_, r), jit(18, r),
          wob(std::max(0.1, p_.wobble), r) {
        nasal_f.set(270 * p.fscale, 3, FS);
        vg = static_cast<float>(vel_gain(p, ev));
        // The vowel's position is divided by this, so a note without length must not bring a zero.
        gate = std::max(ev.gate, 0.02);
        onset = static_cast<size_t>(p.h * FS);
        breath = static_cast<float>(p.breath);
    }

    void run(float* out, size_t n, size_t from, size_t to) override {
        for (size_t i0 = from; i0 < std::min(n, to); i0 += BLOCK) {
            double t = static_cast<double>(i0) / FS;
            // vowel: evenly spread over the held part of the note
            double pos = p.nvowels > 1 ? std::clamp(t / (gate * 0.9), 0.0, 1.0) * (p.nvowels - 1) : 0;
            // The pair of vowels to blend. For a>o>u on a gate of 1 s, t = 0.45 gives pos 1, the
            // pair o and u with u = 0, so a pure o; at 0.9 s pos is 2, but vi stays 1 and u
            // becomes 1, a pure u. A single vowel is paired with itself. nvowels must be at least
            // 1.
            int vi = std::min(static_cast<int>(pos), std::max(0, p.nvowels - 2));
            double u = pos - vi;
            const vowel_shape& va = vowel_of(p.vowels[static_cast<size_t>(vi)]);
            const vowel_shape& vb = vowel_of(p.vowels[static_cast<size_t>(std::min(vi + 1, p.nvowels - 1))]);
            // Eases in and out, so the voice rests near each vowel and moves quickly between them.
            u = u * u * (3 - 2 * u);
            for (int k = 0; k < 4; ++k) {
                double f = (va.f[k] + (vb.f[k] - va.f[k]) * u) * p.fscale;
                double g = va.g[k] + (vb.g[k] - va.g[k]) * u;
                // The formants widen upward: 70, 110, 150 and 190 Hz at bw 1 and fscale 1. The
                // first formant of 'a' then has a q of 730 / 70, about 10.
                double bwk = (70.0 + 40.0 * k) * p.bw * (0.8 + 0.2 * p.fscale);
                form[static_cast<size_t>(k)].set(f, f / bwk, FS);
                fg[k] = static_cast<float>(dsp::db_to_gain(g));
            }
            double ramp = std::clamp((t - p.vibdelay) / 0.3, 0.0, 1.0);
            double extra = p.vib * ramp * sine(vib_phase) + p.jitter * jit.next() + p.wobbledepth * wob.next();
            for (int k = 1; k < BLOCK; ++k) {
                jit.next();
                wob.next();
            }
            vib_phase += p.vibrate * BLOCK / FS;
            pt.block(i0, extra);
            size_t i1 = std::min(n, i0 + BLOCK);
            for (size_t i = i0; i < i1; ++i) {
                double f = pt.hz(static_cast<int>(i - i0));
                double dt = f / FS;
                phase += dt;
                if (phase >= 1) {
                    phase -= 1;
                    odd = !odd;
                }
                // band-limited falling saw (poly-BLEP at the wrap), a stand-in for the glottal pulse
                double s = 1 - 2 * phase;
                // The raw wave jumps from -1 to 1 at the wrap. These two branches bend the sample
                // on either side so that both sides meet at 0, which takes away most of the harsh
                // aliasing that a bare jump would cause.
                if (phase < dt) {
                    double x = phase / dt;
                    s += x + x - x * x - 1;
                } else if (phase > 1 - dt) {
                    double x = (phase - 1) / dt;
                    s += x * x + x + x + 1;
                }
                float src = static_cast<float>(s);
                // Weakening each second cycle makes the pattern repeat at half the pitch, which is
                // heard as an octave below: rough 0.3 leaves those cycles at 0.7.
                if (p.rough > 0 && odd) src *= static_cast<float>(1 - p.rough);  // period doubling: a growl
                float voiced = 1;
                if (i < onset) voiced = 0;
                else if (i < onset + 480) voiced = static_cast<float>(i - onset) / 480.f;
                // While the voice has not set in, during the first h seconds, the breath is 0.6
                // stronger; it falls back as the voiced part fades in over 480 samples. This is
                // how a call begins with an h.
                float asp = rng.white() * (breath + (1 - voiced) * 0.6f);
                float x = src * voiced * 0.6f + asp;
                if (p.am > 0) {
                    am_phase += p.am / FS;
                    if (am_phase >= 1) am_phase -= 1;
                    x *= static_cast<float>(1 - p.amdepth * (0.5 + 0.5 * sine(am_phase)));
                }
                float y = 0;
                for (int k = 0; k < 4; ++k) {
                    auto& fk = form[static_cast<size_t>(k)];
                    y += fg[k] * fk.k * fk.bandpass(x);
                }
                if (p.nasal > 0) y += static_cast<float>(p.nasal) * nasal_f.bandpass(x) * nasal_f.k;
                out[i] = y * 2.5f * env.next() * vg;
            }
        }
    }
};
}  // namespace

const char* kind_name(kind k) { return KIND_NAMES[static_cast<int>(k)]; }

// Starts a patch of the named kind. It replaces the whole of out, so it must come before any
// set_param on the same patch. An unknown name answers false and leaves out as it was.
bool kind_defaults(std::string_view name, patch& out) {
    for (int i = 0; i < 7; ++i) {
        if (name != KIND_NAMES[i]) continue;
        out = patch{};
        out.k = static_cast<kind>(i);
        switch (out.k) {
            case kind::pluck:
                out.a = 0.001;
                out.r = 0.15;
                break;
            case kind::flute:
                out.a = 0.06;
                out.d = 0.3;
                out.s = 0.8;
                out.r = 0.15;
                break;
            case kind::drum:
                out.decay = 0.5;
                out.r = 30;  // a drum rings out whatever the note's length
                out.pitch = 80;
                break;
            case kind::bell:
                // The long release keeps the envelope from ending the sound; voice_samples then
                // cuts the voice to its natural ring.
                out.r = 30;
                out.decay = 2;
                out.pitch = 880;
                break;
            case kind::noise:
                out.a = 0.01;
                out.r = 0.1;
                out.pitch = 2000;
                break;
            case kind::modal:
                out.r = 30;
                out.pitch = 1200;
                break;
            case kind::voice:
                out.a = 0.02;
                out.d = 0.2;
                out.s = 0.8;
                out.r = 0.08;
                out.lp = 6500;  // the skirts of the formants would let the breath hiss far too high
                out.pitch = 130;
                break;
        }
        return true;
    }
    return false;
}

// Reads a frequency such as "440hz" or a note name with one octave digit. A4 is 12 * 5 + 9 = 69,
// which is 440 Hz; F#3 is 12 * 4 + 6 = 54, about 185 Hz. Accidentals may cross the octave: Cb4
// comes out as B3.
bool parse_pitch_name(std::string_view t, double& hz) {
    if (t.size() > 2 && (t.substr(t.size() - 2) == "hz" || t.substr(t.size() - 2) == "Hz")) {
        return parse_double(t.substr(0, t.size() - 2), hz) && hz > 0 && hz < 24000;
    }
    if (t.size() < 2) return false;
    static constexpr int PC[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (t[0] < 'A' || t[0] > 'G') return false;
    int pc = PC[t[0] - 'A'];
    size_t i = 1;
    if (t[i] == '#') {
        ++pc;
        ++i;
    } else if (t[i] == 'b') {
        --pc;
        ++i;
    }
    // The length is tested first, so for a text like "A#" the character after its end is not read.
    if (i + 1 != t.size() || t[i] < '0' || t[i] > '9') return false;
    int oct = t[i] - '0';
    hz = dsp::midi_to_hz(12 * (oct + 1) + pc);
    return true;
}

bool set_param(patch& p, std::string_view key, std::string_view value, std::string& err) {
    const unsigned m = mask_of(p.k);
    // Answers false so that a caller can report and leave in one return.
    auto wrong_kind = [&] {
        err = "parameter \"" + std::string(key) + "\" does not belong to a " + kind_name(p.k) + " patch";
        return false;
    };
    if (key == "pitch") {
        if (!parse_pitch_name(value, p.pitch)) {
            err = "pitch \"" + std::string(value) + "\" is neither a note name (D4, F#3) nor Hz (440hz)";
            return false;
        }
        return true;
    }
    if (key == "filter") {
        if (!(m & K_NOISE)) return wrong_kind();
        if (value == "lp") p.filter = 0;
        else if (value == "bp") p.filter = 1;
        else if (value == "hp") p.filter = 2;
        else {
            err = "filter must be lp, bp or hp";
            return false;
        }
        return true;
    }
    if (key == "ratios" || key == "decays" || key == "amps") {
        if (!(m & K_MODAL)) return wrong_kind();
        int count = 0;
        auto& arr = key == "ratios" ? p.ratios : key == "decays" ? p.decays : p.amps;
        if (!parse_list(value, arr, count)) {
            err = std::string(key) + " must be 1 to 6 non-negative numbers separated by commas";
            return false;
        }
        // Only ratios sets the number of modes. A shorter amps list leaves the remaining modes
        // silent, and a missing decay of 0 is raised to 1 ms by the resonator.
        if (key == "ratios") p.modes = count;
        return true;
    }
    if (key == "vowel") {
        if (!(m & K_VOICE)) return wrong_kind();
        int count = 0;
        // Each turn takes one letter and, if more follows, the '>' after it, so the loop's own
        // step lands on the next letter. "a>o" stores a and o; "a>" is refused because nothing
        // follows the sign.
        for (size_t i = 0; i < value.size(); ++i) {
            char c = value[i];
            bool known = false;
            for (const auto& v : VOWELS) known = known || v.name == c;
            if (!known || count >= 4) {
                err = "vowel must be up to 4 of a e i o u m r joined by '>' (a>o)";
                return false;
            }
            p.vowels[static_cast<size_t>(count++)] = c;
            if (i + 1 < value.size()) {
                if (value[i + 1] != '>') {
                    err = "vowel must be up to 4 of a e i o u m r joined by '>' (a>o)";
                    return false;
                }
                ++i;
                if (i + 1 == value.size()) {
                    err = "vowel ends with '>'";
                    return false;
                }
            }
        }
        if (count == 0) {
            err = "vowel is empty";
            return false;
        }
        p.nvowels = count;
        return true;
    }
    for (const auto& d : PARAMS) {
        if (key != d.name) continue;
        // The kind is tested before the value, so a misplaced parameter is reported as such even
        // when its number is bad too.
        if (!(d.kinds & m)) return wrong_kind();
        double v;
        if (!parse_double(value, v)) {
            err = "parameter \"" + std::string(key) + "\" wants a number, not \"" + std::string(value) + "\"";
            return false;
        }
        if (v < d.lo || v > d.hi) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "parameter \"%s\" must lie in [%g, %g]", d.name, d.lo, d.hi);
            err = buf;
            return false;
        }
        p.*d.field = v;
        return true;
    }
    err = "unknown parameter \"" + std::string(key) + "\"";
    return false;
}

size_t voice_samples(const patch& p, const note_event& ev) {
    // The same sum the envelope makes from gate and release, minimum included, so that a voice of
    // this length ends just as its envelope reaches zero.
    size_t held = static_cast<size_t>(std::max(0.0, ev.gate) * FS) + std::max<size_t>(48, static_cast<size_t>(p.r * FS));
    size_t nat = held;
    switch (p.k) {
        case kind::pluck: nat = pluck_natural(p); break;
        case kind::drum: nat = drum_natural(p); break;
        case kind::bell: nat = bell_natural(p); break;
        case kind::modal: nat = modal_natural(p); break;
        default: break;
    }
    // Whichever ends first. A drum with a gate of 0.25 s, a release of 30 s and decays of at most
    // 0.5 s would be held for 30.25 s but has rung out, and stops, at 0.52 s.
    size_t n = std::min(held, nat);
    // The extra 240 samples leave room for the renderer's final ramp: a cut at 0.1 s gives 4800 +
    // 240 samples, and the fade begins at the cut.
    if (ev.cut > 0) n = std::min(n, static_cast<size_t>(ev.cut * FS) + 240);
    return std::max<size_t>(96, n);
}

std::unique_ptr<voice_part> make_part(const patch& p, const note_event& ev, noise_source& rng) {
    switch (p.k) {
        case kind::pluck: return std::make_unique<pluck_voice>(p, ev, rng);
        case kind::flute: return std::make_unique<flute_voice>(p, ev, rng);
        case kind::drum: return std::make_unique<drum_voice>(p, ev, rng);
        case kind::bell: return std::make_unique<bell_voice>(p, ev, rng);
        case kind::noise: return std::make_unique<noise_voice>(p, ev, rng);
        case kind::modal: return std::make_unique<modal_voice>(p, ev, rng);
        case kind::voice: return std::make_unique<voice_voice>(p, ev, rng);
    }
    // Reached only by a value that is none of the kinds.
    return nullptr;
}

voice_renderer::voice_renderer(const patch& p, const note_event& ev)
    : p_(p), ev_(ev), n_(voice_samples(p, ev)), rng_(ev.seed), ramp_(std::min<size_t>(240, n_ / 4)) {
    // the buffer grows with each stretch: a drone a loop long is not cleared all at once
    out_.reserve(n_);
    // The part keeps a reference to rng_ inside this object, so the renderer must not change its
    // address while the part lives. The noise starts from the note's seed, which makes a note
    // render alike each time.
    part_ = make_part(p_, ev_, rng_);
    hp_.set(p_.hp, 0.707, FS);
    lp_.set(p_.lp, 0.707, FS);
    gain_ = static_cast<float>(dsp::db_to_gain(p_.gain));
}

// Written here because voice_part is complete only in this file, and destroying the pointer to it
// needs the full type.
voice_renderer::~voice_renderer() = default;

void voice_renderer::run(size_t samples) {
    if (done()) return;
    const size_t from = at_;
    // Rounded up to a whole block, as the voices update pitch and filters only where a block
    // starts: from 64, a request for 100 samples goes to 192. Comparing with the remainder first
    // keeps a huge request from overflowing the sum.
    const size_t to = samples >= n_ - from ? n_ : std::min(n_, (from + samples + BLOCK - 1) / BLOCK * BLOCK);
    out_.resize(to, 0.f);
    part_->run(out_.data(), n_, from, to);
    // the voice's own filters, running on from the stretch before
    float* o = out_.data();
    if (p_.hp > 0)
        for (size_t i = from; i < to; ++i) o[i] = hp_.highpass(o[i]);
    if (p_.lp > 0)
        for (size_t i = from; i < to; ++i) o[i] = lp_.lowpass(o[i]);
    for (size_t i = from; i < to; ++i) o[i] *= gain_;
    at_ = to;
    if (at_ < n_) return;
    // a short ramp into silence at its very end
    for (size_t i = 0; i < ramp_; ++i) o[n_ - 1 - i] *= static_cast<float>(i) / static_cast<float>(ramp_);
    // Frees the voice's buffers as soon as the last sample is made; from here on done() stops
    // run() before it would use the part again.
    part_.reset();
}

// The last ramp_ samples are still to be faded until the voice is done, so they are not counted
// before. With 10000 samples, a ramp of 240 and 9984 made, 9760 are final.
size_t voice_renderer::ready() const { return done() ? n_ : std::min(at_, n_ - ramp_); }

// The whole voice in one stretch. The buffer is moved out, so no copy is made.
void render_voice_into(const patch& p, const note_event& ev, std::vector<float>& out) {
    voice_renderer v(p, ev);
    v.run(v.size());
    out = std::move(v.samples());
}

}  // namespace kw::synth
