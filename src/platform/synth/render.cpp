// Turning a parsed score into samples: voices mixed into a dry and a reverb bus, a loop folded
// onto itself so that its end runs into its start, then loudness normalisation and a look-ahead
// limiter that keeps every peak under the ceiling.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "platform/synth/dsp.h"
#include "platform/synth/instruments.h"
#include "platform/synth/synth.h"

namespace kw::synth {

namespace {

// A small feedback-delay-network reverb: two diffusing all-passes, then four damped delay lines
// mixed by a Householder matrix. Mono in, mono out.
class reverb {
public:
    reverb(double t60, double damp, double predelay) {
        static constexpr std::array<int, 4> LINES = {1453, 1637, 1789, 1999};
        static constexpr std::array<int, 2> DIFF = {241, 613};
        for (size_t i = 0; i < 4; ++i) {
            lines_[i].assign(static_cast<size_t>(LINES[i]), 0.f);
            gains_[i] = static_cast<float>(std::pow(10.0, -3.0 * LINES[i] / (std::max(t60, 0.05) * RATE)));
        }
        for (size_t i = 0; i < 2; ++i) diff_[i].assign(static_cast<size_t>(DIFF[i]), 0.f);
        pre_.assign(std::max<size_t>(1, static_cast<size_t>(predelay * RATE)), 0.f);
        damp_ = static_cast<float>(0.05 + 0.6 * damp);
    }
    float tick(float x) {
        // pre-delay
        float in = pre_[pp_];
        pre_[pp_] = x;
        if (++pp_ == pre_.size()) pp_ = 0;
        // diffusion
        for (size_t i = 0; i < 2; ++i) {
            auto& d = diff_[i];
            size_t& p = dp_[i];
            float z = d[p];
            float v = in + 0.6f * z;
            d[p] = v;
            in = z - 0.6f * v;
            if (++p == d.size()) p = 0;
        }
        std::array<float, 4> o;
        float sum = 0;
        for (size_t i = 0; i < 4; ++i) {
            o[i] = lines_[i][lp_[i]];
            sum += o[i];
        }
        sum *= 0.5f;
        for (size_t i = 0; i < 4; ++i) {
            float fb = (o[i] - sum) * gains_[i];
            lpf_[i] += (1 - damp_) * (fb - lpf_[i]);
            lines_[i][lp_[i]] = lpf_[i] + in * 0.5f;
            if (++lp_[i] == lines_[i].size()) lp_[i] = 0;
        }
        return (o[0] - o[1] + o[2] - o[3]) * 0.5f;
    }

private:
    std::array<std::vector<float>, 4> lines_;
    std::array<size_t, 4> lp_{};
    std::array<float, 4> gains_{}, lpf_{};
    std::array<std::vector<float>, 2> diff_;
    std::array<size_t, 2> dp_{};
    std::vector<float> pre_;
    size_t pp_ = 0;
    float damp_;
};

constexpr double LIMIT_DB = -1.3;  // the limiter's aim, under the ceiling so rounding never crosses it

// How many samples one step of each kind of work goes through. Every step of a render costs about
// the same, a tenth of a millisecond or less on the development machine, so that a slice of
// synthesis between two frames keeps to its few milliseconds even on a phone several times slower.
constexpr size_t VOICE_STRETCH = 2048;     // a voice's own synthesis, the costliest per sample
constexpr size_t REVERB_STRETCH = 2048;    // the reverb's feedback network
constexpr size_t LOUDNESS_STRETCH = 16384; // the K-weighting filters of the loudness
constexpr size_t DETECT_STRETCH = 1024;    // the limiter's search for peaks (each peak widens 193 samples)
constexpr size_t FADE_STRETCH = 1024;      // a drone's ring crossfaded into its start (a sine and a root a sample)
constexpr size_t SMOOTH_STRETCH = 16384;   // the limiter's release and smoothing of its gain
constexpr size_t SCAN_STRETCH = 65536;     // a plain pass: a peak, a copy, a gain, clearing the buses, a ring

// Look-ahead limiter: a gain that has already come down when a peak arrives and recovers over
// `release`. Loops are treated as circular, so the gain curve also runs across the loop point.
// Its passes over the clip are made in stretches (step); run() makes them all at once.
class limiter {
public:
    limiter(std::vector<float>& x, bool circular) : x_(x), circular_(circular), n_(x.size()) {
        thr_ = static_cast<float>(dsp::db_to_gain(LIMIT_DB));
        kr_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.06 * RATE)));
        if (n_ == 0) pass_ = finished;
        g_.reserve(n_);
    }
    bool done() const { return pass_ == finished; }
    // the deepest gain reduction, dB (<= 0)
    double deepest_db() const { return any_ ? dsp::gain_to_db(deepest_) : 0; }
    void step() {
        switch (pass_) {
            case fill: {
                g_.insert(g_.end(), std::min(SCAN_STRETCH, n_ - g_.size()), 1.f);
                if (g_.size() == n_) pass_ = detect;
                return;
            }
            case detect: {
                const size_t stop = std::min(n_, at_ + DETECT_STRETCH);
                for (size_t i = at_; i < stop; ++i) {
                    float a = std::fabs(x_[i]);
                    if (a <= thr_) continue;
                    any_ = true;
                    float need = thr_ / a;
                    for (int64_t k = -static_cast<int64_t>(2 * HOLD); k <= static_cast<int64_t>(2 * HOLD); ++k) {
                        size_t j = idx(static_cast<int64_t>(i) + k);
                        g_[j] = std::min(g_[j], need);
                    }
                }
                at_ = stop;
                if (at_ < n_) return;
                at_ = 0;
                if (!any_) {
                    pass_ = finished;
                    return;
                }
                r_.reserve(n_);
                pass_ = release;
                return;
            }
            case release: {
                // the gain climbs back with a 60 ms time constant, never above what a peak needs;
                // a loop goes round twice, so that its start follows its end
                const size_t stop = std::min(n_, at_ + SMOOTH_STRETCH);
                for (size_t i = at_; i < stop; ++i) {
                    cur_ += (1 - cur_) * kr_;
                    cur_ = std::min(cur_, g_[i]);
                    if (lap_ == 0) r_.push_back(cur_);
                    else r_[i] = cur_;
                }
                at_ = stop;
                if (at_ < n_) return;
                at_ = 0;
                if (++lap_ < (circular_ ? 2 : 1)) return;
                g_ = std::vector<float>();
                // smoothing: a moving average no wider than the hold, so each peak still gets its full cut
                for (size_t k = 0; k < W; ++k) acc_ += r_[idx(static_cast<int64_t>(k) - static_cast<int64_t>(HOLD))];
                pass_ = smooth;
                return;
            }
            case smooth: {
                const size_t stop = std::min(n_, at_ + SMOOTH_STRETCH);
                for (size_t i = at_; i < stop; ++i) {
                    float gi = static_cast<float>(acc_ / static_cast<double>(W));
                    deepest_ = std::min(deepest_, gi);
                    x_[i] *= gi;
                    size_t in = i + HOLD + 1, out = i >= HOLD ? i - HOLD : 0;
                    if (in >= n_) in = circular_ ? in - n_ : n_ - 1;
                    if (i < HOLD) out = circular_ ? n_ + i - HOLD : 0;
                    acc_ += r_[in] - r_[out];
                }
                at_ = stop;
                if (at_ < n_) return;
                r_ = std::vector<float>();
                pass_ = finished;
                return;
            }
            case finished: return;
        }
    }
    double run() {
        while (!done()) step();
        return deepest_db();
    }

private:
    static constexpr size_t HOLD = 48;  // 1 ms each side
    static constexpr size_t W = 2 * HOLD + 1;
    enum pass_t { fill, detect, release, smooth, finished };
    size_t idx(int64_t i) const {
        if (circular_) {
            int64_t m = static_cast<int64_t>(n_);
            return static_cast<size_t>(((i % m) + m) % m);
        }
        return static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(n_) - 1));
    }
    std::vector<float>& x_;
    bool circular_;
    size_t n_;
    float thr_, kr_;
    pass_t pass_ = fill;
    size_t at_ = 0;
    int lap_ = 0;
    bool any_ = false;
    std::vector<float> g_, r_;
    float cur_ = 1, deepest_ = 1;
    double acc_ = 0;
};

// The peak of x[from, to) folded into pk.
void peak_of(const std::vector<float>& x, size_t from, size_t to, float& pk) {
    for (size_t i = from; i < to; ++i) pk = std::max(pk, std::fabs(x[i]));
}

// The crossfade that closes a drone's ring: long enough that noise has no audible seam, at
// most a quarter of the loop.
constexpr double DRONE_FADE = 1.5;  // s
// the correlation of a drone's two stretches is measured in blocks of 50 ms
constexpr size_t DRONE_BLOCK = 2400;

// Whether a note of a loop sounds through the whole of it from the loop point: a drone.
bool is_drone(const note_event& e, double loop) {
    return loop > 0 && std::fabs(e.start) < 0.001 && e.gate >= loop - 0.001 && e.cut <= 0;
}

}  // namespace

std::vector<float> render_voice(const patch& p, const note_event& ev) {
    std::vector<float> out;
    render_voice_into(p, ev, out);
    return out;
}

// The render's state between steps. The work is the same, in the same order, as one call
// would do it: laying each voice, the reverb, the trim and fades, then the level rounds; each of
// them is cut into stretches of samples, and a step does one stretch.
struct render_job::state {
    enum phase_t {
        buffers, voices, reverb_warm, reverb_run, edges_peak, edges_tail, edges_fade, level_peak, level_loudness,
        level_copy, level_limit, level_check, level_ceiling_peak, level_ceiling_gain, finished
    };
    score sc;
    bool looped = false, use_reverb = false;
    size_t n = 0;
    std::vector<float> dry, wet;
    phase_t phase = buffers;
    size_t next_note = 0;
    size_t at = 0, warm_end = 0;  // the next sample of a pass, and where the reverb's warm-up lap stops
    std::unique_ptr<reverb> rv;
    double gain_db = 0, limited = 0, lufs_now = -200;
    bool lufs_known = false;  // lufs_now measured on what the output finally holds
    int round = 0;
    std::vector<float> work;
    float pk = 0;  // a peak being scanned for
    size_t last = 0;  // the trim: the last sample over the floor
    bool last_found = false;
    std::unique_ptr<loudness_meter> meter;
    std::unique_ptr<limiter> lim;

    // The voice being laid: its renderer, how far it is laid into the mix and where it goes.
    // A drone is rendered past its attack and, once whole, laid as a ring (lay_drone).
    std::unique_ptr<voice_renderer> vr;
    size_t lay_i = 0;
    int64_t lay_j = 0;
    bool lay_stop = false;
    float gd = 0, gw = 0;
    enum drone_t { plain, drone_render, drone_ring } drone = plain;
    size_t lead_n = 0, fade_n = 0;
    std::vector<double> rho;

    void begin_voice(const note_event& e);
    void begin_plain(const patch& p, const note_event& e);
    void lay_more(size_t limit);
    void lay_ring(size_t from, size_t to);
    void voice_step();
    // Feeds the loudness meter the next stretch of `v`; true once it has had all of it.
    bool meter_more(const std::vector<float>& v) {
        const size_t stop = std::min(v.size(), at + LOUDNESS_STRETCH);
        meter->feed(v.data(), at, stop);
        at = stop;
        return at >= v.size();
    }
    void step();
};

// A note that sounds through the whole of a loop never starts or stops: it is rendered past its
// attack and decay, and a stretch of its steady part, one loop long, is closed into a ring by a
// crossfade of its own continuation into its start. The fade keeps the power even for whatever
// the two stretches have in common (the correlation of a steady tone with itself one loop
// later), so the level holds across the loop point. A struck sound that dies before the loop
// ends is laid as any other note.
void render_job::state::begin_voice(const note_event& e) {
    const patch& p = sc.patches[static_cast<size_t>(e.patch)];
    gd = static_cast<float>(e.dry);
    gw = static_cast<float>(e.wet);
    drone = plain;
    if (!(looped && is_drone(e, sc.loop))) {
        begin_plain(p, e);
        return;
    }
    const size_t m = n;
    const double lead = std::max(p.a, 0.001) + 1.2 * std::max(p.d, 0.0) + 0.05;  // s until steady
    lead_n = static_cast<size_t>(lead * RATE);
    fade_n = std::max<size_t>(1, std::min(static_cast<size_t>(DRONE_FADE * RATE), m / 4));
    note_event held = e;
    held.start = 0;
    held.cut = 0;
    held.gate = static_cast<double>(lead_n + m + fade_n) / RATE + 0.05;
    for (auto& pt : held.contour) pt.t += lead;
    // a steady pitch is tuned (by well under a cent) to a whole number of cycles a loop, so the
    // tone comes round in the same phase and the reverb's ring of the end agrees with the start
    const double loop_s = static_cast<double>(m) / RATE;
    bool steady = !held.contour.empty();
    for (const auto& pt : held.contour) steady = steady && pt.hz == held.contour.front().hz;
    if (steady) {
        const double cycles = std::max(1.0, std::round(held.contour.front().hz * loop_s));
        for (auto& pt : held.contour) pt.hz = cycles / loop_s;
    }
    if (voice_samples(p, held) < lead_n + m + fade_n) {
        begin_plain(p, e);
        return;
    }
    vr = std::make_unique<voice_renderer>(p, held);
    drone = drone_render;
}

void render_job::state::begin_plain(const patch& p, const note_event& e) {
    vr = std::make_unique<voice_renderer>(p, e);
    lay_i = 0;
    lay_stop = false;
    const int64_t m = static_cast<int64_t>(n);
    lay_j = std::llround(e.start * RATE);
    if (looped) lay_j = ((lay_j % m) + m) % m;
}

// Lays the voice's samples up to `limit` into the mix: what rings past a loop point sounds at
// its start, so the voice is laid in pieces that wrap.
void render_job::state::lay_more(size_t limit) {
    const int64_t m = static_cast<int64_t>(n);
    const float* voice = vr->samples().data();
    while (lay_i < limit && !lay_stop) {
        if (!looped && lay_j >= m) {
            lay_stop = true;
            break;
        }
        size_t take = limit - lay_i;
        if (lay_j < 0) {
            const size_t skip = static_cast<size_t>(std::min<int64_t>(-lay_j, static_cast<int64_t>(take)));
            lay_i += skip;
            lay_j += static_cast<int64_t>(skip);
            continue;
        }
        take = std::min<size_t>(take, static_cast<size_t>(m - lay_j));
        float* d = dry.data() + lay_j;
        const float* v = voice + lay_i;
        for (size_t k = 0; k < take; ++k) d[k] += v[k] * gd;
        if (use_reverb && gw > 0) {
            float* w = wet.data() + lay_j;
            for (size_t k = 0; k < take; ++k) w[k] += v[k] * gw;
        }
        lay_i += take;
        lay_j += static_cast<int64_t>(take);
        if (looped && lay_j >= m) lay_j = 0;
    }
}

// The drone's ring over [from, to) of the loop: its own start faded in under what follows its end.
void render_job::state::lay_ring(size_t from, size_t to) {
    const size_t m = n;
    const float* a = vr->samples().data() + lead_n;  // the ring's own start, fading in
    const float* b = a + m;                          // what follows its end, fading out
    const size_t blocks = rho.size();
    for (size_t i = from; i < to; ++i) {
        float r = a[i];
        if (i < fade_n) {
            const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(fade_n);
            const double gi = std::sin(u * 1.5707963267948966), go = std::cos(u * 1.5707963267948966);
            const double c = (static_cast<double>(i) - DRONE_BLOCK / 2.0) / DRONE_BLOCK;  // position among block centres
            const size_t k0 = static_cast<size_t>(std::clamp(std::floor(c), 0.0, static_cast<double>(blocks - 1)));
            const size_t k1 = std::min(blocks - 1, k0 + 1);
            const double w = std::clamp(c - static_cast<double>(k0), 0.0, 1.0);
            const double rr = rho[k0] * (1 - w) + rho[k1] * w;
            const double norm = 1.0 / std::sqrt(1.0 + 2.0 * rr * gi * go);
            r = static_cast<float>((gi * a[i] + go * b[i]) * norm);
        }
        dry[i] += r * gd;
        if (use_reverb && gw > 0) wet[i] += r * gw;
    }
}

void render_job::state::voice_step() {
    if (!vr) {
        begin_voice(sc.notes[next_note]);
        at = 0;
    }
    if (drone == drone_ring) {
        const size_t stop = std::min(n, at + (at < fade_n ? FADE_STRETCH : SCAN_STRETCH));
        lay_ring(at, stop);
        at = stop;
        if (at < n) return;
    } else if (!vr->done()) {
        vr->run(VOICE_STRETCH);
        if (drone == plain) lay_more(vr->ready());
        return;
    } else if (drone == drone_render) {
        // the correlation of the two stretches, measured in short blocks (a tone's phase drifts
        // slowly under vibrato) and interpolated between block centres
        const float* a = vr->samples().data() + lead_n;
        const float* b = a + n;
        const size_t blocks = (fade_n + DRONE_BLOCK - 1) / DRONE_BLOCK;
        rho.assign(blocks, 0.0);
        for (size_t k = 0; k < blocks; ++k) {
            double ab = 0, aa = 0, bb = 0;
            for (size_t i = k * DRONE_BLOCK; i < std::min(fade_n, (k + 1) * DRONE_BLOCK); ++i) {
                ab += static_cast<double>(a[i]) * b[i];
                aa += static_cast<double>(a[i]) * a[i];
                bb += static_cast<double>(b[i]) * b[i];
            }
            rho[k] = aa > 0 && bb > 0 ? std::clamp(ab / std::sqrt(aa * bb), -0.7, 1.0) : 0.0;
        }
        drone = drone_ring;
        at = 0;
        return;
    } else {
        lay_more(vr->size());
    }
    vr.reset();
    ++next_note;
}

void render_job::state::step() {
    std::vector<float>& out = dry;
    switch (phase) {
        case buffers: {
            // the mix's buses, cleared a stretch a step
            if (dry.size() < n) {
                dry.resize(std::min(n, dry.size() + SCAN_STRETCH), 0.f);
                return;
            }
            const size_t wet_n = use_reverb ? n : 0;
            if (wet.size() < wet_n) {
                wet.resize(std::min(wet_n, wet.size() + SCAN_STRETCH), 0.f);
                return;
            }
            phase = voices;
            [[fallthrough]];
        }
        case voices:
            if (next_note < sc.notes.size()) {
                voice_step();
                return;
            }
            rho = std::vector<double>();
            if (use_reverb) {
                rv = std::make_unique<reverb>(sc.reverb, sc.damp, sc.predelay);
                // a loop runs the reverb twice round and keeps the second lap: its tail is then
                // the tail of the loop's own end, with no seam; only the part of the first lap
                // that still rings at the loop point matters
                if (looped) {
                    const size_t warm = std::min(n, static_cast<size_t>((sc.reverb + sc.predelay + 0.2) * RATE));
                    at = n - warm;
                    warm_end = n;
                    phase = reverb_warm;
                } else {
                    at = 0;
                    phase = reverb_run;
                }
            } else {
                at = 0;
                phase = looped ? level_peak : edges_peak;
            }
            return;
        case reverb_warm: {
            const size_t stop = std::min(warm_end, at + REVERB_STRETCH);
            for (; at < stop; ++at) rv->tick(wet[at]);
            if (at == warm_end) {
                at = 0;
                phase = reverb_run;
            }
            return;
        }
        case reverb_run: {
            const size_t stop = std::min(n, at + REVERB_STRETCH);
            for (; at < stop; ++at) dry[at] += rv->tick(wet[at]);
            if (at == n) {
                rv.reset();
                wet = std::vector<float>();
                at = 0;
                phase = looped ? level_peak : edges_peak;
            }
            return;
        }
        case edges_peak: {
            // trim the silent tail (-80 dB under the peak), then fade the edges
            const size_t stop = std::min(out.size(), at + SCAN_STRETCH);
            peak_of(out, at, stop, pk);
            at = stop;
            if (at < out.size()) return;
            at = out.size();
            last = 0;
            last_found = false;
            phase = edges_tail;
            return;
        }
        case edges_tail: {
            const float floor_v = pk * 1e-4f;
            const size_t stop = at > SCAN_STRETCH ? at - SCAN_STRETCH : 0;
            for (size_t i = at; i-- > stop;)
                if (std::fabs(out[i]) > floor_v) {
                    last = i;
                    last_found = true;
                    break;
                }
            at = stop;
            if (!last_found && at > 0) return;
            phase = edges_fade;
            return;
        }
        case edges_fade: {
            size_t keep = std::min(out.size(), last + 1 + static_cast<size_t>(0.01 * RATE) + static_cast<size_t>(sc.tail * RATE));
            if (sc.length > 0) keep = std::min(keep, static_cast<size_t>(sc.length * RATE));
            out.resize(std::max<size_t>(keep, 2));
            const size_t fi = std::min(out.size() / 2, static_cast<size_t>(sc.fade_in * RATE));
            const size_t fo = std::min(out.size() / 2, std::max<size_t>(48, static_cast<size_t>(sc.fade_out * RATE)));
            for (size_t i = 0; i < fi; ++i) out[i] *= static_cast<float>(i) / static_cast<float>(fi);
            for (size_t i = 0; i < fo; ++i) {
                double u = static_cast<double>(i) / static_cast<double>(fo);
                out[out.size() - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(dsp::PI * u));
            }
            out.back() = 0;
            out.front() = 0;
            pk = 0;
            at = 0;
            phase = level_peak;
            return;
        }
        case level_peak: {
            // level: to the loudness or peak the score asks for, then limited; the limiter takes
            // a little loudness away, so the gain is corrected a few times against the original
            const size_t stop = std::min(out.size(), at + SCAN_STRETCH);
            peak_of(out, at, stop, pk);
            at = stop;
            if (at < out.size()) return;
            const double peak0 = dsp::gain_to_db(pk);
            if (peak0 <= -190) {
                phase = finished;
                return;
            }
            round = 0;
            at = 0;
            if (sc.normalize) {
                meter = std::make_unique<loudness_meter>(out.size(), RATE);
                phase = level_loudness;
                return;
            }
            if (sc.peak_target) gain_db = sc.peak - peak0;
            else gain_db = std::min(0.0, LIMIT_DB - peak0);
            phase = level_copy;
            return;
        }
        case level_loudness: {
            if (!meter_more(out)) return;
            const double l0 = meter->result();
            meter.reset();
            gain_db = l0 > -190 ? sc.lufs - l0 : 0;
            at = 0;
            phase = level_copy;
            return;
        }
        case level_copy: {
            // a level round: the gain on a copy of the mix, then the limiter on it
            if (at == 0) {
                work.clear();
                work.reserve(out.size());
            }
            const float g = static_cast<float>(dsp::db_to_gain(gain_db));
            const size_t stop = std::min(out.size(), at + SCAN_STRETCH);
            for (size_t i = at; i < stop; ++i) work.push_back(out[i] * g);
            at = stop;
            if (at < out.size()) return;
            lim = std::make_unique<limiter>(work, looped);
            phase = level_limit;
            return;
        }
        case level_limit: {
            lim->step();
            if (!lim->done()) return;
            limited = lim->deepest_db();
            lim.reset();
            at = 0;
            pk = 0;
            if (!sc.normalize || limited == 0) {
                phase = level_ceiling_peak;
                return;
            }
            meter = std::make_unique<loudness_meter>(work.size(), RATE);
            phase = level_check;
            return;
        }
        case level_check: {
            if (!meter_more(work)) return;
            const double l = meter->result();
            meter.reset();
            at = 0;
            pk = 0;
            phase = level_ceiling_peak;
            lufs_now = l;
            lufs_known = true;
            double miss = sc.lufs - l;
            if (std::fabs(miss) < 0.1) return;
            if (round < 3) lufs_known = false;  // another round follows
            gain_db += miss;
            if (++round < 4) phase = level_copy;
            return;
        }
        case level_ceiling_peak: {
            // the last word: nothing crosses the ceiling, whatever the limiter left
            const size_t stop = std::min(work.size(), at + SCAN_STRETCH);
            peak_of(work, at, stop, pk);
            at = stop;
            if (at < work.size()) return;
            at = 0;
            if (dsp::gain_to_db(pk) > LIMIT_DB) {
                lufs_known = false;
                phase = level_ceiling_gain;
                return;
            }
            out.swap(work);
            work = std::vector<float>();
            phase = finished;
            return;
        }
        case level_ceiling_gain: {
            const float g = static_cast<float>(dsp::db_to_gain(LIMIT_DB - dsp::gain_to_db(pk)));
            const size_t stop = std::min(work.size(), at + SCAN_STRETCH);
            for (size_t i = at; i < stop; ++i) work[i] *= g;
            at = stop;
            if (at < work.size()) return;
            out.swap(work);
            work = std::vector<float>();
            phase = finished;
            return;
        }
        case finished: return;
    }
}

render_job::render_job(score sc) : s_(std::make_unique<state>()) {
    state& s = *s_;
    s.sc = std::move(sc);
    s.looped = s.sc.loop > 0;
    bool any_wet = false;
    int64_t end = 0;
    for (const auto& e : s.sc.notes) {
        const patch& p = s.sc.patches[static_cast<size_t>(e.patch)];
        end = std::max(end, static_cast<int64_t>(std::llround(e.start * RATE)) + static_cast<int64_t>(voice_samples(p, e)));
        any_wet = any_wet || e.wet > 0;
    }
    s.use_reverb = any_wet && s.sc.reverb > 0;
    if (s.looped) s.n = static_cast<size_t>(std::llround(s.sc.loop * RATE));
    else s.n = static_cast<size_t>(end) + static_cast<size_t>(((s.use_reverb ? s.sc.reverb + s.sc.predelay : 0) + s.sc.tail) * RATE) + 1;
    // the buses are made in the first steps (clearing a loop's takes a while on a slow phone)
    s.dry.reserve(s.n);
    if (s.use_reverb) s.wet.reserve(s.n);
}

render_job::~render_job() = default;
render_job::render_job(render_job&&) noexcept = default;
render_job& render_job::operator=(render_job&&) noexcept = default;

bool render_job::done() const { return s_->phase == state::finished; }

void render_job::step() { s_->step(); }

std::vector<float> render_job::take(render_stats* stats) {
    while (!done()) step();
    state& s = *s_;
    std::vector<float> out = std::move(s.dry);
    if (stats) {
        stats->seconds = static_cast<double>(out.size()) / RATE;
        stats->peak_db = peak_dbfs(out.data(), out.size());
        stats->lufs = s.lufs_known ? s.lufs_now : integrated_loudness(out.data(), out.size(), RATE);
        stats->gain_db = s.gain_db;
        stats->limited_db = s.limited;
    }
    return out;
}

std::vector<float> render(const score& sc, render_stats* stats) {
    render_job job(sc);
    return job.take(stats);
}

}  // namespace kw::synth
