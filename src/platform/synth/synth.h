// The game's own synthesizer: instruments built from patches, a small sequencer that reads scores
// written in a compact text notation (docs/synth.md), loudness measurement (ITU BS.1770 with
// gating) and normalisation. Every sound of the game is rendered from assets/sound by this code;
// none is recorded or sampled. Deterministic: the same score gives the same samples.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kw::synth {

// Every clip is rendered mono at the output's rate, so nothing is resampled on the way out.
constexpr int RATE = 48000;
// Peaks of a finished clip stay at or under this (dBFS); the limiter aims a little lower.
constexpr double PEAK_CEILING_DB = -1.0;

enum class kind { pluck, flute, drum, bell, noise, modal, voice };

// An instrument: its kind and every parameter (units: seconds, Hz, dB, semitones, 0..1 amounts).
struct patch {
    std::string name;
    kind k = kind::pluck;
    // every kind
    double gain = 0;          // dB
    double a = 0.002;         // attack, s
    double d = 0.1;           // decay to the sustain level, s
    double s = 1;             // sustain level
    double r = 0.05;          // release after the note ends, s
    double lp = 0;            // low-pass on the voice, Hz (0: none)
    double hp = 0;            // high-pass on the voice, Hz (0: none)
    double pitch = 261.6256;  // the pitch of "x" hits, Hz
    double vel = 1;           // how much the note's velocity changes the level (0 none, 1 full)
    // plucked strings (Karplus-Strong)
    double decay = 2;  // also drums, bells, modes: time to fall by 60 dB, s
    double bright = 0.5;
    double pick = 0.13;
    double buzz = 0;
    double buzztime = 0.15;
    double bend = 0;  // also drums, voices: starting offset in semitones, gliding to the note
    double bendtime = 0.1;
    double click = 0;  // also modes
    double clickfreq = 3000;
    double body = 0;
    double bodyfreq = 400;
    // flutes
    double breath = 0.1;  // also voices
    double air = 0.05;
    double vib = 0.15;  // also voices: vibrato depth in semitones
    double vibrate = 5;
    double vibdelay = 0.3;
    double h2 = 0.1;
    double h3 = 0.05;
    double chiff = 0.2;
    double port = 0.05;  // glide between slurred notes, s
    // drums
    double sweep = 1.5;
    double sweeptime = 0.05;
    double noise = 0.2;
    double noisedecay = 0.05;
    double noisefreq = 1000;
    double noiseq = 1;
    double partial = 0;
    double partlevel = 0;
    // bells (FM)
    double ratio = 1.4;
    double index = 2;
    double indexdecay = 0.5;
    double ratio2 = 0;
    double index2 = 0;
    double detune = 0;
    // noise
    int filter = 1;  // 0 low-pass, 1 band-pass, 2 high-pass
    double q = 1;
    double lfo = 0;
    double lfodepth = 0;  // octaves
    double wobble = 0;    // rate of random swells, Hz
    double wobbledepth = 0;
    double crackle = 0;  // random impulses per second
    double tone = 0;     // low-pass on the raw noise, Hz (0: white)
    // modes (wood, stone)
    std::array<double, 6> ratios{1, 2.76, 5.4, 0, 0, 0};
    std::array<double, 6> decays{0.2, 0.08, 0.04, 0, 0, 0};
    std::array<double, 6> amps{1, 0.5, 0.25, 0, 0, 0};
    int modes = 3;
    double clicktime = 0.003;
    // voices (formants)
    std::array<char, 4> vowels{'a', 0, 0, 0};
    int nvowels = 1;
    double fscale = 1;
    double h = 0;  // breathy onset before the voicing, s
    double rough = 0;
    double jitter = 0;
    double am = 0;
    double amdepth = 0;
    double nasal = 0;
    double bw = 1;
};

// Patches by name.
using patch_set = std::map<std::string, patch, std::less<>>;

struct pitch_point {
    double t;   // s from the note's start
    double hz;  // reached at t; the pitch glides (in semitones, linearly) between points
};

// One voice to render, placed in the clip.
struct note_event {
    double start = 0;  // s
    double gate = 0;   // s the note is held
    double vel = 1;
    double cut = 0;  // s after the start when the voice is stopped (a string re-plucked); 0: never
    std::vector<pitch_point> contour;
    int patch = 0;     // index into score::patches
    double dry = 1;    // linear gain into the mix
    double wet = 0;    // linear send into the reverb
    uint64_t seed = 0;
};

struct score {
    std::string file;
    double tempo = 120;  // quarter notes per minute
    int meter = 4;       // quarter notes per bar
    double loop = 0;     // s; > 0: the clip is exactly this long and loops seamlessly
    double reverb = 0;   // reverb time (60 dB), s; 0: none
    double damp = 0.5;
    double predelay = 0.02;
    bool normalize = false;
    double lufs = -16;
    bool peak_target = false;
    double peak = -3;
    double fade_in = 0.002;
    double fade_out = 0.03;
    double tail = 0;    // extra seconds kept after the last voice of a one-shot
    double length = 0;  // > 0: a one-shot ends here at the latest, its fade-out ending with it
    uint64_t seed = 1;
    std::vector<patch> patches;
    std::vector<note_event> notes;
};

// Reads "patch" lines (docs/synth.md) into `set`; errors name the file and the line.
bool parse_patches(std::string_view text, const std::string& file, patch_set& set, std::string& err);
// Reads a whole score; the shared patches are looked up by name when a track names them.
bool parse_score(std::string_view text, const std::string& file, const patch_set& shared, score& out,
                 std::string& err);

struct render_stats {
    double seconds = 0;
    double peak_db = -200;
    double lufs = -200;
    double gain_db = 0;     // normalisation gain applied
    double limited_db = 0;  // deepest gain reduction of the limiter (<= 0)
};

// Renders a score to mono samples at RATE.
std::vector<float> render(const score& sc, render_stats* stats = nullptr);

// The same render in steps, so that a clip can be made in short slices between frames: a step
// lays one voice, runs a stretch of the reverb, trims the edges or makes one round of the level.
// The samples are exactly render()'s, however the steps are spread out.
class render_job {
public:
    explicit render_job(score sc);
    ~render_job();
    render_job(render_job&&) noexcept;
    render_job& operator=(render_job&&) noexcept;
    bool done() const;
    void step();  // one piece of the work; nothing once done
    // The samples, after doing what is left of the work; the job is spent.
    std::vector<float> take(render_stats* stats = nullptr);

private:
    struct state;
    std::unique_ptr<state> s_;
};
// One voice alone, as a score would place it (for tests and the benchmark).
std::vector<float> render_voice(const patch& p, const note_event& ev);

// Integrated loudness of a mono signal in LUFS (ITU-R BS.1770-4: K-weighting, 400 ms blocks with
// 75 % overlap, absolute gate at -70 LUFS, relative gate 10 LU under the mean). A signal shorter
// than one block is measured as one block padded with silence. Silence answers -200.
double integrated_loudness(const float* x, size_t n, int rate);

// The same measurement made a stretch at a time, so that a long clip's loudness does not hold
// a slice of synthesis up: feed the n samples in order, then ask the result.
class loudness_meter {
public:
    loudness_meter(size_t n, int rate);
    // x[from, to) of the whole signal x; from is where the last feed stopped
    void feed(const float* x, size_t from, size_t to);
    // once all n samples are fed (integrated_loudness's figure)
    double result();

    // one stage of the K-weighting
    struct biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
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

private:
    void take(double v);
    size_t n_;
    int rate_;
    size_t block_ = 0, hop_ = 0;
    biquad shelf_, hpf_;
    std::vector<double> hops_;  // energy of each 100 ms hop
    double acc_hop_ = 0;
    size_t in_hop_ = 0;
};
double peak_dbfs(const float* x, size_t n);

// The sounds of the game: assets/sound/instruments.txt and one NAME.score per clip "sound/NAME".
class library {
public:
    bool open(const std::string& sound_dir, std::string& err);
    // "sound/NAME" or "NAME"
    bool has(std::string_view path) const;
    bool load_score(std::string_view path, score& out, std::string& err) const;
    bool render(std::string_view path, std::vector<float>& out, std::string& err, render_stats* stats = nullptr) const;
    // Every clip name ("sound/NAME"), sorted.
    std::vector<std::string> names() const;
    const patch_set& patches() const { return patches_; }

private:
    std::string dir_;
    patch_set patches_;
    std::vector<std::string> names_;
};

// 16-bit PCM mono WAV.
bool write_wav(const std::string& file, const std::vector<float>& samples, int rate, std::string& err);

}  // namespace kw::synth
