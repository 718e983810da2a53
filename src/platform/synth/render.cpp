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

// Look-ahead limiter: a gain that has already come down when a peak arrives and recovers over
// `release`. Loops are treated as circular, so the gain curve also runs across the loop point.
double limit(std::vector<float>& x, bool circular) {
    const size_t n = x.size();
    if (n == 0) return 0;
    const float thr = static_cast<float>(dsp::db_to_gain(LIMIT_DB));
    const size_t hold = 48;  // 1 ms each side
    std::vector<float> g(n, 1.f);
    bool any = false;
    auto idx = [&](int64_t i) -> size_t {
        if (circular) {
            int64_t m = static_cast<int64_t>(n);
            return static_cast<size_t>(((i % m) + m) % m);
        }
        return static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(n) - 1));
    };
    for (size_t i = 0; i < n; ++i) {
        float a = std::fabs(x[i]);
        if (a <= thr) continue;
        any = true;
        float need = thr / a;
        for (int64_t k = -static_cast<int64_t>(2 * hold); k <= static_cast<int64_t>(2 * hold); ++k) {
            size_t j = idx(static_cast<int64_t>(i) + k);
            g[j] = std::min(g[j], need);
        }
    }
    if (!any) return 0;
    // release: the gain climbs back with a 60 ms time constant, never above what a peak needs
    const float kr = static_cast<float>(1.0 - std::exp(-1.0 / (0.06 * RATE)));
    std::vector<float> r(n);
    float cur = 1;
    const size_t passes = circular ? 2 : 1;
    for (size_t p = 0; p < passes; ++p)
        for (size_t i = 0; i < n; ++i) {
            cur += (1 - cur) * kr;
            cur = std::min(cur, g[i]);
            r[i] = cur;
        }
    // smoothing: a moving average no wider than the hold, so each peak still gets its full cut
    const size_t w = 2 * hold + 1;
    double acc = 0;
    for (size_t k = 0; k < w; ++k) acc += r[idx(static_cast<int64_t>(k) - static_cast<int64_t>(hold))];
    float deepest = 1;
    for (size_t i = 0; i < n; ++i) {
        float gi = static_cast<float>(acc / static_cast<double>(w));
        deepest = std::min(deepest, gi);
        x[i] *= gi;
        size_t in = i + hold + 1, out = i >= hold ? i - hold : 0;
        if (in >= n) in = circular ? in - n : n - 1;
        if (i < hold) out = circular ? n + i - hold : 0;
        acc += r[in] - r[out];
    }
    return dsp::gain_to_db(deepest);
}

}  // namespace

std::vector<float> render_voice(const patch& p, const note_event& ev) {
    std::vector<float> out;
    render_voice_into(p, ev, out);
    return out;
}

// The render's state between steps. The work is the same, in the same order, as one call
// would do it: laying each voice, the reverb, the trim and fades, then the level rounds.
struct render_job::state {
    enum phase_t { voices, reverb_warm, reverb_run, edges, level_measure, level_round, level_check, level_ceiling, finished };
    score sc;
    bool looped = false, use_reverb = false;
    size_t n = 0;
    std::vector<float> dry, wet, voice;
    phase_t phase = voices;
    size_t next_note = 0;
    size_t at = 0, warm_end = 0;  // reverb: the next sample and where the warm-up lap stops
    std::unique_ptr<reverb> rv;
    double gain_db = 0, limited = 0, lufs_now = -200;
    bool lufs_known = false;  // lufs_now measured on what the output finally holds
    int round = 0;
    std::vector<float> work;

    void lay_voice(const note_event& e);
    void step();
};

// A stretch of the reverb per step: about 0.3 ms on the development machine.
constexpr size_t REVERB_STRETCH = 4096;

namespace {

// The crossfade that closes a drone's ring: long enough that noise has no audible seam, at
// most a quarter of the loop.
constexpr double DRONE_FADE = 1.5;  // s

// A note that sounds through the whole of a loop never starts or stops: it is rendered past its
// attack and decay, and a stretch of its steady part, one loop long, is closed into a ring by a
// crossfade of its own continuation into its start. The fade keeps the power even for whatever
// the two stretches have in common (the correlation of a steady tone with itself one loop
// later), so the level holds across the loop point.
bool lay_drone(const patch& p, const note_event& e, size_t m, std::vector<float>& voice, std::vector<float>& ring) {
    const double lead = std::max(p.a, 0.001) + 1.2 * std::max(p.d, 0.0) + 0.05;  // s until steady
    const size_t lead_n = static_cast<size_t>(lead * RATE);
    const size_t fade_n = std::max<size_t>(1, std::min(static_cast<size_t>(DRONE_FADE * RATE), m / 4));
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
    render_voice_into(p, held, voice);
    if (voice.size() < lead_n + m + fade_n) return false;  // a struck sound dies before the loop ends
    const float* a = voice.data() + lead_n;  // the ring's own start, fading in
    const float* b = a + m;                  // what follows its end, fading out
    // the correlation of the two stretches, measured in short blocks (a tone's phase drifts
    // slowly under vibrato) and interpolated between block centres
    constexpr size_t BLOCK_N = 2400;  // 50 ms
    const size_t blocks = (fade_n + BLOCK_N - 1) / BLOCK_N;
    std::vector<double> rho(blocks, 0.0);
    for (size_t k = 0; k < blocks; ++k) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = k * BLOCK_N; i < std::min(fade_n, (k + 1) * BLOCK_N); ++i) {
            ab += static_cast<double>(a[i]) * b[i];
            aa += static_cast<double>(a[i]) * a[i];
            bb += static_cast<double>(b[i]) * b[i];
        }
        rho[k] = aa > 0 && bb > 0 ? std::clamp(ab / std::sqrt(aa * bb), -0.7, 1.0) : 0.0;
    }
    ring.assign(a, a + m);
    for (size_t i = 0; i < fade_n; ++i) {
        const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(fade_n);
        const double gi = std::sin(u * 1.5707963267948966), go = std::cos(u * 1.5707963267948966);
        const double c = (static_cast<double>(i) - BLOCK_N / 2.0) / BLOCK_N;  // position among block centres
        const size_t k0 = static_cast<size_t>(std::clamp(std::floor(c), 0.0, static_cast<double>(blocks - 1)));
        const size_t k1 = std::min(blocks - 1, k0 + 1);
        const double w = std::clamp(c - static_cast<double>(k0), 0.0, 1.0);
        const double r = rho[k0] * (1 - w) + rho[k1] * w;
        const double norm = 1.0 / std::sqrt(1.0 + 2.0 * r * gi * go);
        ring[i] = static_cast<float>((gi * a[i] + go * b[i]) * norm);
    }
    return true;
}

// Whether a note of a loop sounds through the whole of it from the loop point: a drone.
bool is_drone(const note_event& e, double loop) {
    return loop > 0 && std::fabs(e.start) < 0.001 && e.gate >= loop - 0.001 && e.cut <= 0;
}

}  // namespace

void render_job::state::lay_voice(const note_event& e) {
    const patch& p = sc.patches[static_cast<size_t>(e.patch)];
    std::vector<float> ring;
    if (looped && is_drone(e, sc.loop) && lay_drone(p, e, n, voice, ring)) {
        const float gd = static_cast<float>(e.dry), gw = static_cast<float>(e.wet);
        for (size_t k = 0; k < n; ++k) dry[k] += ring[k] * gd;
        if (use_reverb && gw > 0)
            for (size_t k = 0; k < n; ++k) wet[k] += ring[k] * gw;
        return;
    }
    render_voice_into(p, e, voice);
    int64_t s0 = std::llround(e.start * RATE);
    const float gd = static_cast<float>(e.dry), gw = static_cast<float>(e.wet);
    const int64_t m = static_cast<int64_t>(n);
    // what rings past a loop point sounds at its start: the voice is laid in pieces that wrap
    size_t i = 0;
    int64_t j = s0;
    if (looped) j = ((j % m) + m) % m;
    while (i < voice.size()) {
        if (!looped && j >= m) break;
        size_t take = voice.size() - i;
        size_t skip = 0;
        if (j < 0) {
            skip = static_cast<size_t>(std::min<int64_t>(-j, static_cast<int64_t>(take)));
            i += skip;
            j += static_cast<int64_t>(skip);
            continue;
        }
        take = std::min<size_t>(take, static_cast<size_t>(m - j));
        float* d = dry.data() + j;
        const float* v = voice.data() + i;
        for (size_t k = 0; k < take; ++k) d[k] += v[k] * gd;
        if (use_reverb && gw > 0) {
            float* w = wet.data() + j;
            for (size_t k = 0; k < take; ++k) w[k] += v[k] * gw;
        }
        i += take;
        j += static_cast<int64_t>(take);
        if (looped && j >= m) j = 0;
    }
}

void render_job::state::step() {
    std::vector<float>& out = dry;
    switch (phase) {
        case voices:
            if (next_note < sc.notes.size()) {
                lay_voice(sc.notes[next_note++]);
                return;
            }
            voice = std::vector<float>();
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
                phase = looped ? level_measure : edges;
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
                phase = looped ? level_measure : edges;
            }
            return;
        }
        case edges: {
            // trim the silent tail (-80 dB under the peak), then fade the edges
            float pk = 0;
            for (float v : out) pk = std::max(pk, std::fabs(v));
            size_t last = 0;
            const float floor_v = pk * 1e-4f;
            for (size_t i = out.size(); i-- > 0;)
                if (std::fabs(out[i]) > floor_v) {
                    last = i;
                    break;
                }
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
            phase = level_measure;
            return;
        }
        case level_measure: {
            // level: to the loudness or peak the score asks for, then limited; the limiter takes
            // a little loudness away, so the gain is corrected a few times against the original
            const double peak0 = peak_dbfs(out.data(), out.size());
            if (peak0 <= -190) {
                phase = finished;
                return;
            }
            if (sc.normalize) {
                double l0 = integrated_loudness(out.data(), out.size(), RATE);
                gain_db = l0 > -190 ? sc.lufs - l0 : 0;
            } else if (sc.peak_target) {
                gain_db = sc.peak - peak0;
            } else {
                gain_db = std::min(0.0, LIMIT_DB - peak0);
            }
            round = 0;
            phase = level_round;
            return;
        }
        case level_round: {
            work = out;
            const float g = static_cast<float>(dsp::db_to_gain(gain_db));
            for (auto& v : work) v *= g;
            limited = limit(work, looped);
            phase = (!sc.normalize || limited == 0) ? level_ceiling : level_check;
            return;
        }
        case level_check: {
            phase = level_ceiling;
            double l = integrated_loudness(work.data(), work.size(), RATE);
            lufs_now = l;
            lufs_known = true;
            double miss = sc.lufs - l;
            if (std::fabs(miss) < 0.1) return;
            if (round < 3) lufs_known = false;  // another round follows
            gain_db += miss;
            if (++round < 4) phase = level_round;
            return;
        }
        case level_ceiling: {
            // the last word: nothing crosses the ceiling, whatever the limiter left
            double pk = peak_dbfs(work.data(), work.size());
            if (pk > LIMIT_DB) {
                const float g = static_cast<float>(dsp::db_to_gain(LIMIT_DB - pk));
                for (auto& v : work) v *= g;
                lufs_known = false;
            }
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
    s.dry.assign(s.n, 0.f);
    s.wet.assign(s.use_reverb ? s.n : 0, 0.f);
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
