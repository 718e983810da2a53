// The synthesizer: the notation, loudness measurement, the rendered clips of the game (levels,
// seamless loops, determinism) and the clip provider in the running app.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/start.h"
#include "platform/synth/clip_provider.h"
#include "platform/synth/instruments.h"
#include "platform/synth/synth.h"
#include "sound/sound.h"
#include "test_app.h"

namespace kw {
namespace {

using synth::RATE;

const std::string SOUND_DIR = std::string(KELPORA_ASSET_DIR) + "/sound";

synth::library& game_library() {
    static synth::library lib;
    static bool opened = [] {
        std::string err;
        bool ok = lib.open(SOUND_DIR, err);
        EXPECT_TRUE(ok) << err;
        return ok;
    }();
    (void)opened;
    return lib;
}

bool parse(const std::string& text, synth::score& sc, std::string& err, const std::string& file = "t.score") {
    return synth::parse_score(text, file, game_library().patches(), sc, err);
}

// Every clip path the game loads: the effect table (the empty row 36 excepted), the stage music
// and its endings, the surf and the music-level sample.
std::vector<std::string> game_clip_paths(bool music) {
    std::vector<std::string> out;
    if (!music) {
        runtime rt;
        sound probe(rt);
        for (const se_data& row : probe.se_table)
            if (row.file && *row.file) out.emplace_back(row.file);
    } else {
        for (int s = 0; s < STAGE_COUNT; ++s) {
            out.emplace_back(stage_music(stagename(s)));
            out.emplace_back(stage_music_end(stagename(s)));
        }
        out.emplace_back("sound/bgm_wave");
        out.emplace_back("sound/se37music");  // the music-level sample is music too
    }
    return out;
}

std::vector<float> sine(double hz, double dbfs, double seconds) {
    std::vector<float> x(static_cast<size_t>(seconds * RATE));
    const double a = std::pow(10.0, dbfs / 20.0);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(a * std::sin(2 * M_PI * hz * double(i) / RATE));
    return x;
}

// The largest step between neighbouring samples that 99.5 % of the clip stays under.
float typical_step(const std::vector<float>& x) {
    std::vector<float> d(x.size() - 1);
    for (size_t i = 0; i + 1 < x.size(); ++i) d[i] = std::fabs(x[i + 1] - x[i]);
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() * 995 / 1000), d.end());
    return d[d.size() * 995 / 1000];
}

// Byte for byte: the same floats, with the same signs of zero.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// ---- loudness --------------------------------------------------------------------------------

TEST(synth_loudness, a_sine_reads_as_the_standard_calibrates_it) {
    // a 997 Hz sine at 0 dBFS in one channel reads -3.01 LUFS; K-weighting lifts 1 kHz by ~0.7 dB
    struct level_case { double hz, dbfs, lufs, tol; };
    // the fixtures' own swells are turned off (wobble=0) so that only the seam moves the level
    const level_case cases[] = {
        {997, 0, -3.01, 0.05}, {997, -20, -23.01, 0.05}, {997, -40, -43.01, 0.05},
        // the high shelf adds about 4 dB at 10 kHz; the high-pass takes about 13 dB at 20 Hz
        {10000, -20, -19.66, 0.1}, {20, -20, -36.0, 1.5},
    };
    for (const auto& c : cases) {
        auto x = sine(c.hz, c.dbfs, 5);
        EXPECT_NEAR(synth::integrated_loudness(x.data(), x.size(), RATE), c.lufs, c.tol) << c.hz << " Hz " << c.dbfs;
    }
}

TEST(synth_loudness, gating_leaves_out_silence_and_the_quiet_parts) {
    // like EBU Tech 3341 cases 3 and 4: a programme at -23 LUFS with quiet (-36) and near-silent
    // (-72) stretches either side still reads -23, because of the relative and absolute gates
    auto at = [](double lufs, double s) { return sine(997, lufs + 3.01, s); };
    std::vector<float> x;
    for (auto part : {at(-72, 10), at(-36, 10), at(-23, 60), at(-36, 10), at(-72, 10)}) x.insert(x.end(), part.begin(), part.end());
    EXPECT_NEAR(synth::integrated_loudness(x.data(), x.size(), RATE), -23.0, 0.1);
    std::vector<float> silence(RATE * 2, 0.f);
    EXPECT_EQ(synth::integrated_loudness(silence.data(), silence.size(), RATE), -200);
    // shorter than one block: measured as one padded block (a quarter of the energy of 400 ms)
    auto shortx = at(-20, 0.1);
    EXPECT_NEAR(synth::integrated_loudness(shortx.data(), shortx.size(), RATE), -20 - 6.02, 0.2);
}

// ---- the notation ------------------------------------------------------------------------------

TEST(synth_score, steps_lengths_degrees_and_patterns_place_the_notes) {
    synth::score sc;
    std::string err;
    ASSERT_TRUE(parse("tempo 120\nscale yo D\n"
                      "pattern p\n| 1 - 3 . |\n"
                      "track a koto octave=4 step=4\n@p @p^1 5':2 D3 440hz\n",
                      sc, err))
        << err;
    // a quarter is 0.5 s at 120 bpm; yo on D is D E G A B
    struct expect_note { double start, gate, hz; };
    const expect_note want[] = {
        {0.0, 1.0, 293.66}, {1.0, 0.5, 392.00},   // @p: D4 held two steps, G4
        {2.0, 1.0, 329.63}, {3.0, 0.5, 440.00},   // @p^1: one degree up, E4 and A4
        {4.0, 1.0, 987.77},                       // 5' for two steps: B5
        {5.0, 0.5, 146.83}, {5.5, 0.5, 440.0},    // note names and Hz
    };
    ASSERT_EQ(sc.notes.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_NEAR(sc.notes[i].start, want[i].start, 1e-9) << i;
        EXPECT_NEAR(sc.notes[i].gate, want[i].gate, 1e-9) << i;
        EXPECT_NEAR(sc.notes[i].contour.front().hz, want[i].hz, 0.01) << i;
    }
}

TEST(synth_score, chords_glides_accents_strings_and_slurs) {
    synth::score sc;
    std::string err;
    ASSERT_TRUE(parse("tempo 60\nscale in E\n"
                      "track k koto step=4 strum=20\n1+3 5>1':2 X!\n"
                      "track f shakuhachi step=4 legato=1\n1 2 . 3\n"
                      "track s shamisen step=4 mono=1\n1 2\n",
                      sc, err))
        << err;
    // koto: the chord strummed upwards, the glide's two ends, the accent
    ASSERT_GE(sc.notes.size(), 4u);
    EXPECT_NEAR(sc.notes[1].start - sc.notes[0].start, 0.02, 1e-9);
    ASSERT_EQ(sc.notes[2].contour.size(), 2u);
    EXPECT_NEAR(sc.notes[2].contour.back().t, 2.0, 1e-9);
    EXPECT_NEAR(sc.notes[2].contour.back().hz / sc.notes[2].contour.front().hz, std::pow(2.0, 4.0 / 12), 1e-6);
    EXPECT_GT(sc.notes[3].vel, 1.0);
    // flute: 1 and 2 touch, so they are one voice gliding; the rest parts the third
    std::vector<const synth::note_event*> flute, sham;
    for (const auto& n : sc.notes) {
        const std::string& pn = sc.patches[static_cast<size_t>(n.patch)].name;
        if (pn == "shakuhachi") flute.push_back(&n);
        if (pn == "shamisen") sham.push_back(&n);
    }
    ASSERT_EQ(flute.size(), 2u);
    EXPECT_NEAR(flute[0]->gate, 2.0, 1e-9);
    EXPECT_GE(flute[0]->contour.size(), 3u);
    // shamisen: the first note is stopped by the second
    ASSERT_EQ(sham.size(), 2u);
    EXPECT_NEAR(sham[0]->cut, 1.015, 1e-9);
    EXPECT_EQ(sham[1]->cut, 0);
}

TEST(synth_score, broken_lines_name_the_file_and_the_line) {
    struct bad_case { const char* text; int line; const char* says; };
    const bad_case cases[] = {
        {"tempo 120\ntrack a bagpipe\n1\n", 2, "unknown instrument \"bagpipe\""},
        {"patch p theremin\n", 1, "unknown instrument \"theremin\""},
        {"patch p pluck brightness=1\n", 1, "unknown parameter \"brightness\""},
        {"patch p pluck ratio=2\n", 1, "does not belong to a pluck"},
        {"patch p pluck decay=-1\n", 1, "must lie in"},
        {"scale yo D\ntrack a koto\n1 2\n7\n", 4, "not in a 5-note scale"},
        {"track a koto\n1\n", 2, "before any scale line"},
        {"scale yo D\ntrack a koto step=8\n1 2 3 |\n", 3, "bar line"},
        {"scale yo D\ntrack a koto\n1 q 2\n", 3, "\"q\" is not a note"},
        {"scale yo D\ntrack a koto\n@nothing\n", 3, "unknown pattern"},
        {"loop 1\nscale yo D\ntrack a koto step=4\n1 2 3 4\n5\n", 5, "after the loop point"},
        {"tempo fast\n", 1, "wants a number"},
        {"scale yo D\n\n\nwobble 3\n", 4, "unknown directive"},
        {"scale yo D\ntrack a koto step=5\n1\n", 2, "step"},
        {"scale yo D\npattern p\n| 1 2 |\ntrack a koto step=8\n@p\n", 3, "in pattern \"p\" used at line 5"},
    };
    for (const auto& c : cases) {
        synth::score sc;
        std::string err;
        EXPECT_FALSE(parse(c.text, sc, err, "x.score")) << c.text;
        EXPECT_NE(err.find("x.score:" + std::to_string(c.line) + ":"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // the shared patch file is checked the same way
    synth::patch_set set;
    std::string err;
    EXPECT_FALSE(synth::parse_patches("patch a pluck\npatch b a bright=0.2\npatch c gong\n", "instruments.txt", set, err));
    EXPECT_NE(err.find("instruments.txt:3: unknown instrument \"gong\""), std::string::npos) << err;
}

// ---- rendering -----------------------------------------------------------------------------------

TEST(synth_render, the_same_score_gives_the_same_samples) {
    const std::string text =
        "tempo 140\nscale yo D\nloop 1\nreverb 1 0.5\nnormalize -16\n"
        "track a shamisen step=8 humanize=5 rev=0.2\n| 1 3 5 1' . 5 3 2 |\n"
        "track b splash step=2\n| 2000hz>500hz:2 |\n";
    synth::score s1, s2, s3;
    std::string err;
    ASSERT_TRUE(parse(text, s1, err)) << err;
    ASSERT_TRUE(parse(text, s2, err)) << err;
    ASSERT_TRUE(parse("seed 2\n" + text, s3, err)) << err;
    auto a = synth::render(s1), b = synth::render(s2), c = synth::render(s3);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
    ASSERT_EQ(a.size(), c.size());
    EXPECT_FALSE(a == c);  // the seed changes the noise and the timing, nothing else
}

TEST(synth_render, every_effect_of_the_table_renders_within_its_levels) {
    auto& lib = game_library();
    for (const std::string& path : game_clip_paths(false)) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(lib.has(path));
        std::vector<float> x;
        std::string err;
        synth::render_stats st;
        ASSERT_TRUE(lib.render(path, x, err, &st)) << err;
        EXPECT_GT(st.seconds, 0.05);
        EXPECT_LT(st.seconds, 6.0);
        EXPECT_GT(st.peak_db, -20.0);  // audible, not a whisper of rounding
        EXPECT_LE(st.peak_db, synth::PEAK_CEILING_DB);
        // starts and ends at silence: no click when a channel starts or the clip runs out
        EXPECT_LT(std::fabs(x.front()), 1e-3f);
        EXPECT_LT(std::fabs(x.back()), 1e-3f);
    }
}

TEST(synth_render, music_loops_are_seamless_at_the_loudness_of_the_game) {
    auto& lib = game_library();
    for (const std::string& path : game_clip_paths(true)) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(lib.has(path));
        synth::score sc;
        std::string err;
        ASSERT_TRUE(lib.load_score(path, sc, err)) << err;
        synth::render_stats st;
        std::vector<float> x = synth::render(sc, &st);
        EXPECT_LE(st.peak_db, synth::PEAK_CEILING_DB);
        const bool ending = path.size() > 3 && path.substr(path.size() - 3) == "end";
        if (path == "sound/bgm_wave") {
            EXPECT_NEAR(st.lufs, -20, 1.0);  // the surf sits under everything
        } else {
            EXPECT_NEAR(st.lufs, -16, 1.0);
        }
        if (ending || path == "sound/se37music") {
            if (ending) {
                EXPECT_GE(st.seconds, 2.0);
                EXPECT_LE(st.seconds, 4.0);
            }
            EXPECT_LT(std::fabs(x.back()), 1e-3f);
            continue;
        }
        ASSERT_GT(sc.loop, 0) << "a looping clip needs a loop line";
        if (path != "sound/bgm_wave") {
            EXPECT_GE(st.seconds, 30.0);
            EXPECT_LE(st.seconds, 90.0);
        }
        // the jump from the last sample back to the first is an ordinary step of the music
        const float seam = std::fabs(x.front() - x.back());
        EXPECT_LE(seam, typical_step(x)) << "seam " << seam;
    }
}

// Level in dB of `len` seconds from `from` (s), reading the clip as a ring.
double ring_level_db(const std::vector<float>& x, double from, double len) {
    const int64_t n = static_cast<int64_t>(x.size());
    const int64_t a = static_cast<int64_t>(std::llround(from * RATE)), m = static_cast<int64_t>(len * RATE);
    double s = 0;
    for (int64_t i = a; i < a + m; ++i) {
        const double v = x[static_cast<size_t>(((i % n) + n) % n)];
        s += v * v;
    }
    return 10 * std::log10(s / static_cast<double>(m) + 1e-20);
}

// The level of the `after` seconds from `at` in 100 ms windows, against the mean level of the
// two seconds before: how far the quietest window falls under it and the loudest rises over it.
struct level_change {
    double dip, rise;
};
level_change level_after(const std::vector<float>& x, double at, double after) {
    const double ref = ring_level_db(x, at - 2.0, 2.0);
    double low = 1e9, high = -1e9;
    for (double t = at; t + 0.1 <= at + after + 1e-9; t += 0.1) {
        const double l = ring_level_db(x, t, 0.1);
        low = std::min(low, l);
        high = std::max(high, l);
    }
    return {ref - low, high - ref};
}

// Layers that sound on through a loop point or from one note into the next keep their level:
// a drone across the whole loop closes into a ring (no attack restarting under its own folded
// release, a tone tuned to come round in phase for the reverb), and a noise layer handed on from
// note to note holds until the next one has risen. Before, the surf fell 7.5 dB in the 0.6 s
// after its loop point and the night's drone and wind 8 to 10 dB.
TEST(synth_render, sustained_layers_hold_their_level_across_the_seam_and_the_hand_offs) {
    struct level_case {
        const char* name;
        std::string text;  // a score, or "" for the game's clip `path`
        const char* path;
        double at;  // s: where the level must hold (0: the loop point)
    };
    // the fixtures' own swells are turned off (wobble=0) so that only the seam moves the level
    const level_case cases[] = {
        {"a sea drone through the loop", "tempo 60\nloop 2\npeak -6\ntrack d sea step=4 wobble=0\n180hz:8\n", nullptr, 0},
        {"a flute drone in a long reverb",
         "tempo 60\nloop 2\npeak -6\nreverb 3 0.5 40\ntrack d flute step=4 a=3 d=2 s=1 r=4 vib=0 rev=1.5\n"
         "61.7hz+92.5hz:8\n",
         nullptr, 0},
        {"wind handed on mid-loop",
         "tempo 60\nloop 4\npeak -6\ntrack w wind step=4 a=2.5 r=3 wobble=0\n500hz:8 420hz:8\n", nullptr, 8},
        {"wind handed on over the loop point",
         "tempo 60\nloop 4\npeak -6\ntrack w wind step=4 a=2.5 r=3 wobble=0\n500hz:8 420hz:8\n", nullptr, 0},
        {"the surf", "", "sound/bgm_wave", 0},
        {"night", "", "sound/bgm_kelpora2", 0},
    };
    for (const level_case& c : cases) {
        SCOPED_TRACE(c.name);
        synth::score sc;
        std::string err;
        if (c.path) {
            ASSERT_TRUE(game_library().load_score(c.path, sc, err)) << err;
        } else {
            ASSERT_TRUE(parse(c.text, sc, err)) << err;
        }
        const std::vector<float> x = synth::render(sc);
        ASSERT_GT(x.size(), static_cast<size_t>(4 * RATE));
        const level_change ch = level_after(x, c.at, 1.5);
        EXPECT_LT(ch.dip, 2.5);
        EXPECT_LT(ch.rise, 2.5);  // nor a swell where the two stretches meet
    }
}

// Rendering in steps: a score with a looped reverb (the warm-up lap), the effects and the
// music's endings (one-shots with reverb, trim and level rounds) give exactly the samples of one
// call, and the same figures.
TEST(synth_render, a_render_in_steps_gives_the_samples_of_one_call) {
    auto& lib = game_library();
    std::vector<std::pair<std::string, synth::score>> cases;
    {
        synth::score sc;
        std::string err;
        ASSERT_TRUE(parse("tempo 140\nscale yo D\nloop 1\nreverb 1 0.5\nnormalize -16\n"
                          "track a shamisen step=8 rev=0.3\n| 1 3 5 1' . 5 3 2 |\n",
                          sc, err))
            << err;
        cases.emplace_back("a looped reverb", std::move(sc));
    }
    std::vector<std::string> paths = game_clip_paths(false);
    for (int s = 0; s < STAGE_COUNT; ++s) paths.emplace_back(stage_music_end(stagename(s)));
    for (const std::string& path : paths) {
        synth::score sc;
        std::string err;
        ASSERT_TRUE(lib.load_score(path, sc, err)) << err;
        cases.emplace_back(path, std::move(sc));
    }
    // every job a step in turn, as slices between frames may go from one clip to another: a
    // job keeps nothing outside itself
    std::vector<synth::render_job> jobs;
    for (const auto& c : cases) jobs.emplace_back(c.second);
    std::vector<int> steps(jobs.size(), 0);
    for (bool any = true; any;) {
        any = false;
        for (size_t i = 0; i < jobs.size(); ++i)
            if (!jobs[i].done()) {
                jobs[i].step();
                ++steps[i];
                any = true;
            }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        synth::render_stats once_st, steps_st;
        const std::vector<float> once = synth::render(cases[i].second, &once_st);
        EXPECT_GT(steps[i], 2);
        const std::vector<float> stepped = jobs[i].take(&steps_st);
        EXPECT_TRUE(same_bytes(once, stepped));
        EXPECT_EQ(once_st.lufs, steps_st.lufs);
        EXPECT_EQ(once_st.gain_db, steps_st.gain_db);
        EXPECT_EQ(once_st.limited_db, steps_st.limited_db);
    }
}

// A voice of every kind made in stretches of uneven sizes (a control block cut short, one of a
// single sample, long ones) is the voice of one call: every filter, phase and envelope carries
// over from one stretch to the next, and so do the voice's own high- and low-pass.
TEST(synth_render, a_voice_made_in_stretches_is_the_voice_of_one_call) {
    const auto& patches = game_library().patches();
    for (const char* name : {"koto", "shamisen", "shakuhachi", "taiko", "kane", "rin", "sea", "wind", "clapper", "man", "frog"}) {
        SCOPED_TRACE(name);
        auto it = patches.find(name);
        ASSERT_NE(it, patches.end());
        for (bool filtered : {false, true}) {
            synth::patch p = it->second;
            if (filtered) {
                p.hp = 150;
                p.lp = 4000;
                p.gain = -3;
            }
            synth::note_event ev;
            ev.gate = 1.3;
            ev.vel = 0.8;
            ev.seed = 11;
            ev.contour = {{0, 220}, {0.5, 330}};
            std::vector<float> once;
            synth::render_voice_into(p, ev, once);
            synth::voice_renderer v(p, ev);
            ASSERT_EQ(v.size(), once.size());
            const size_t cuts[] = {1, 31, 1000, 64, 4096, 7};
            for (size_t k = 0; !v.done(); ++k) {
                v.run(cuts[k % 6]);
                ASSERT_LE(v.ready(), v.samples().size());
                // what is final never changes afterwards
                EXPECT_EQ(std::memcmp(v.samples().data(), once.data(), v.ready() * sizeof(float)), 0);
            }
            EXPECT_TRUE(same_bytes(once, v.samples())) << (filtered ? "filtered" : "plain");
        }
    }
}

// Every pass of a render goes in stretches: a loop of 10 s with one drone and no reverb (once
// made in a handful of steps: the voice whole, the level, the limiter) takes hundreds of steps,
// however they are interleaved with another clip's, and gives the samples of one call.
TEST(synth_render, a_long_clip_is_made_in_many_small_steps) {
    synth::score sc;
    std::string err;
    ASSERT_TRUE(parse("tempo 120\nscale yo D\nloop 5\nnormalize -16\ntrack d sea step=8\n| D3:40 |\n", sc, err)) << err;
    const size_t n = static_cast<size_t>(10 * RATE);
    synth::render_job job(sc);
    int steps = 0;
    while (!job.done()) {
        job.step();
        ++steps;
    }
    const std::vector<float> stepped = job.take();
    ASSERT_EQ(stepped.size(), n);
    EXPECT_GE(steps, static_cast<int>(n / 4096));
    EXPECT_TRUE(same_bytes(synth::render(sc), stepped));
}

// The loudness fed in uneven stretches reads as the whole signal measured at once, a signal
// shorter than one block (padded with silence) and an empty one included.
TEST(synth_loudness, a_signal_fed_in_stretches_reads_as_one_measurement) {
    struct loudness_case {
        const char* what;
        std::vector<float> x;
    };
    std::vector<float> mixed = sine(1000, -20, 2.0);
    for (size_t i = 0; i < mixed.size() / 3; ++i) mixed[i] *= 0.01f;  // a quiet start the gate leaves out
    const loudness_case cases[] = {
        {"two seconds, a quiet start", mixed},
        {"shorter than a block", sine(440, -12, 0.25)},
        {"silence", std::vector<float>(30000, 0.f)},
        {"one sample", std::vector<float>(1, 0.5f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double once = synth::integrated_loudness(c.x.data(), c.x.size(), RATE);
        synth::loudness_meter m(c.x.size(), RATE);
        size_t at = 0, k = 0;
        const size_t cuts[] = {1, 4799, 4801, 17, 20000};
        while (at < c.x.size()) {
            const size_t to = std::min(c.x.size(), at + cuts[k++ % 5]);
            m.feed(c.x.data(), at, to);
            at = to;
        }
        EXPECT_EQ(m.result(), once);
    }
    synth::loudness_meter empty(0, RATE);
    EXPECT_EQ(empty.result(), -200);
}

TEST(synth_render, a_loop_played_twice_matches_one_long_rendering) {
    // the fold of the tails: two laps of a one-bar loop equal the second and third bars of the
    // same bar written three times as a one-shot (whose first bar has no tail to receive)
    // bells: no noise in their making, so the same note is the same samples wherever it falls;
    // a peak level keeps the limiter out of the comparison
    const std::string body = "peak -6\nreverb 1.5 0.5\ntrack a rin step=8 rev=0.3 decay=3\n";
    const std::string bar = "| 1 2 3 4 5 . . . |\n";
    synth::score loop, once;
    std::string err;
    ASSERT_TRUE(parse("tempo 120\nscale yo D\nloop 1\n" + body + bar, loop, err)) << err;
    ASSERT_TRUE(parse("tempo 120\nscale yo D\n" + body + bar + bar + bar + bar, once, err)) << err;
    once.fade_in = 0;
    auto lx = synth::render(loop), ox = synth::render(once);
    const size_t n = lx.size();
    ASSERT_GT(ox.size(), 3 * n);
    // both are levelled by peak; compare shapes after matching their gains on the third bar
    double num = 0, den = 0;
    for (size_t i = 0; i < n; ++i) {
        num += double(lx[i]) * ox[2 * n + i];
        den += double(ox[2 * n + i]) * ox[2 * n + i];
    }
    const double g = num / den;
    double err2 = 0, ref2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = lx[i] - g * ox[2 * n + i];
        err2 += d * d;
        ref2 += double(lx[i]) * lx[i];
    }
    EXPECT_LT(err2 / ref2, 1e-3);  // under -30 dB of difference: only the oldest reverb is cut short
}

// ---- in the app -------------------------------------------------------------------------------------

TEST(synth_provider, renders_ahead_and_hands_over_once) {
    synth::clip_provider p;
    std::string err;
    ASSERT_TRUE(p.open(SOUND_DIR, err)) << err;
    p.prefetch({"sound/bgm_kelpora1end", "sound/se07coin"});
    EXPECT_EQ(p.renders(), 2);
    EXPECT_EQ(p.waiting(), 2u);
    audio_clip c;
    ASSERT_TRUE(p.provide("sound/bgm_kelpora1end", c));
    EXPECT_EQ(p.renders(), 2);  // served from what was rendered ahead
    EXPECT_EQ(c.path, "sound/bgm_kelpora1end");
    EXPECT_EQ(c.sample_rate, RATE);
    EXPECT_FALSE(c.samples.empty());
    // the next prefetch drops what was not asked for again
    p.prefetch({"sound/se02btn"});
    EXPECT_EQ(p.waiting(), 1u);
    ASSERT_TRUE(p.provide("sound/se07coin", c));
    EXPECT_TRUE(c.pending);  // dropped from the waiting clips: made again, when it plays
    EXPECT_EQ(p.renders(), 3);
    p.finish(c);
    EXPECT_FALSE(c.pending);
    EXPECT_FALSE(c.samples.empty());
    EXPECT_EQ(p.renders(), 4);
    EXPECT_FALSE(p.provide("sound/no_such_clip", c));
    EXPECT_NE(p.last_error().find("no_such_clip"), std::string::npos);
}

TEST(synth_provider, the_audio_system_asks_the_provider_first_and_tells_every_load) {
    audio_system audio;
    std::vector<std::string> heard;
    int asked = 0;
    audio.set_load_listener([&](std::string_view p) { heard.emplace_back(p); });
    audio.set_provider([&](std::string_view p, audio_clip& c) {
        ++asked;
        if (p != "sound/a") return false;
        c.samples.assign(10, 0.5f);
        return true;
    });
    const audio_clip* a1 = audio.load("sound/a");
    const audio_clip* a2 = audio.load("sound/a");
    const audio_clip* b = audio.load("sound/b");
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(a1->path, "sound/a");
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(asked, 2);  // a once (then it is loaded), b once (then it is known missing)
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_TRUE(audio.loaded("sound/a"));
    EXPECT_FALSE(audio.loaded("sound/b"));
}

TEST(synth_provider, the_app_plays_synthesized_clips) {
    test::temp_folder data;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->audio.synthesize = true;  // as a frontend with sound output has it
    rt->device.screen_width = 1080;
    rt->device.screen_height = 1920;
    rt->data.set_folder(data.path);
    app a;
    std::string err;
    ASSERT_TRUE(compose_app(*rt, KELPORA_ASSET_DIR, a, err)) << err;
    sound& s = *a.snd;
    for (int i = 0; i < sound::SEMAX; ++i) {
        if (i == 36) {
            EXPECT_EQ(s.clip_se[static_cast<size_t>(i)], nullptr);
            continue;
        }
        ASSERT_NE(s.clip_se[static_cast<size_t>(i)], nullptr) << i;
        EXPECT_EQ(s.clip_se[static_cast<size_t>(i)]->sample_rate, RATE);
        // made when first played
        EXPECT_TRUE(s.clip_se[static_cast<size_t>(i)]->pending) << i;
        s.PlaySound(se_name(i));
        EXPECT_FALSE(s.clip_se[static_cast<size_t>(i)]->pending) << i;
        EXPECT_FALSE(s.clip_se[static_cast<size_t>(i)]->samples.empty()) << i;
    }
    a.gen->pdata.stage = night;
    s.wave_sound_play();
    ASSERT_NE(s.audios_wave->clip, nullptr);
    EXPECT_GT(s.audios_wave->clip->seconds(), 10.f);
    s.bgm_play();
    ASSERT_NE(s.audios_bgm->clip, nullptr);
    EXPECT_EQ(s.audios_bgm->clip->path, "sound/bgm_kelpora2");
    EXPECT_GT(s.audios_bgm->clip->seconds(), 30.f);
    s.bgm_end_play();
    ASSERT_NE(s.audios_bgm->clip, nullptr);
    EXPECT_EQ(s.audios_bgm->clip->path, "sound/bgm_kelpora2end");
    EXPECT_GT(s.audios_bgm->clip->seconds(), 2.f);
    s.bgm_stop();
    s.wave_sound_stop();
    // the next run, on another stage: the surf is still loaded, the music follows the stage
    a.gen->pdata.stage = moonlight;
    s.wave_sound_play();
    s.bgm_play();
    ASSERT_NE(s.audios_bgm->clip, nullptr);
    EXPECT_EQ(s.audios_bgm->clip->path, "sound/bgm_kelpora3");
    EXPECT_GT(s.audios_bgm->clip->seconds(), 30.f);
    for (const std::string& line : rt->log.history()) EXPECT_EQ(line.rfind("sound:", 0), std::string::npos) << line;
}

// The audio system's side of pending clips: made when a source starts them (at once, or with a
// delay), filled when made ahead, silent without a finisher.
TEST(synth_provider, a_pending_clip_is_made_when_a_source_starts_it) {
    struct fixture {
        audio_system audio;
        world objects;
        std::vector<std::string> finished;
        audio_source* src = nullptr;
        explicit fixture(bool with_finisher) {
            audio.set_provider([](std::string_view, audio_clip& c) {
                c.pending = true;
                return true;
            });
            if (with_finisher)
                audio.set_finisher([this](audio_clip& c) {
                    finished.push_back(c.path);
                    c.samples.assign(8, 0.25f);
                });
            src = audio.add_source(objects, objects.create("speaker"));
        }
    };
    enum start_kind { at_once, delayed };
    for (start_kind k : {at_once, delayed}) {
        SCOPED_TRACE(k == at_once ? "play" : "play_delayed");
        fixture f(true);
        const audio_clip* c = f.audio.load("sound/a", true);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->pending);
        EXPECT_EQ(f.audio.pending_clips(), 1);
        f.src->clip = c;
        EXPECT_TRUE(f.finished.empty());  // loading makes nothing
        if (k == at_once) f.src->play();
        else f.src->play_delayed(0.5f);
        EXPECT_EQ(f.finished, std::vector<std::string>{"sound/a"});
        EXPECT_FALSE(c->pending);
        EXPECT_EQ(c->samples.size(), 8u);
        f.src->play();  // made once
        EXPECT_EQ(f.finished.size(), 1u);
    }
    {
        SCOPED_TRACE("made ahead");
        fixture f(true);
        const audio_clip* c = f.audio.load("sound/a", true);
        EXPECT_FALSE(f.audio.fill("sound/b", std::vector<float>(3, 0.5f)));  // not loaded
        EXPECT_TRUE(f.audio.fill("sound/a", std::vector<float>(3, 0.5f)));
        EXPECT_FALSE(c->pending);
        EXPECT_FALSE(f.audio.fill("sound/a", std::vector<float>(5, 0.5f)));  // no longer pending
        f.src->clip = c;
        f.src->play();
        EXPECT_TRUE(f.finished.empty());
        EXPECT_EQ(c->samples.size(), 3u);
    }
    {
        SCOPED_TRACE("no finisher");
        fixture f(false);
        const audio_clip* c = f.audio.load("sound/a", true);
        f.src->clip = c;
        f.src->play();
        EXPECT_FALSE(c->pending);
        EXPECT_TRUE(c->samples.empty());  // plays as silence
    }
}

// Clips made ahead of their load (a run's surf and music, from the title's card on): made in the
// slices after the loaded clips (a run plays any effect at any time), held until they load and then handed over without rendering again;
// asked again, the list drops what it no longer names; one loaded while half made is filled when
// the slices finish it; one started before it is made is made there and then, and counted.
TEST(synth_provider, clips_made_ahead_wait_for_their_load) {
    audio_system audio;
    world objects;
    synth::clip_provider p;
    std::string err;
    ASSERT_TRUE(p.open(SOUND_DIR, err)) << err;
    audio.set_provider([&](std::string_view path, audio_clip& c) { return p.provide(path, c); });
    audio.set_finisher([&](audio_clip& c) { p.finish(c); });
    const auto eager = [&](const char* path) {
        std::vector<float> x;
        EXPECT_TRUE(game_library().render(path, x, err)) << err;
        return x;
    };
    const auto step_until = [&](auto done) {
        for (int steps = 0; !done() && steps < 200000; ++steps) p.step_ahead(audio);
    };

    const audio_clip* coin = audio.load("sound/se07coin", true);
    ASSERT_NE(coin, nullptr);
    p.make_ahead({"sound/bgm_kelpora3end", "sound/bgm_kelpora1end"});
    EXPECT_TRUE(p.holds("sound/bgm_kelpora3end"));
    EXPECT_EQ(p.renders(), 0);  // queued, nothing made yet
    step_until([&] { return !coin->pending; });
    EXPECT_FALSE(coin->pending);
    EXPECT_EQ(p.waiting(), 0u);  // the loaded clip came first
    step_until([&] { return p.waiting() == 2; });
    EXPECT_EQ(p.waiting(), 2u);

    p.make_ahead({"sound/bgm_kelpora3end"});
    EXPECT_EQ(p.waiting(), 1u);
    EXPECT_FALSE(p.holds("sound/bgm_kelpora1end"));
    const int renders = p.renders();
    const audio_clip* moon_end = audio.load("sound/bgm_kelpora3end", false);
    ASSERT_NE(moon_end, nullptr);
    EXPECT_FALSE(moon_end->pending);
    EXPECT_EQ(p.renders(), renders);  // handed over
    EXPECT_TRUE(same_bytes(eager("sound/bgm_kelpora3end"), moon_end->samples));
    EXPECT_FALSE(p.holds("sound/bgm_kelpora3end"));

    p.make_ahead({"sound/bgm_kelpora2end"});
    for (int i = 0; i < 20; ++i) p.step_ahead(audio);
    const audio_clip* night_end = audio.load("sound/bgm_kelpora2end", false);
    ASSERT_NE(night_end, nullptr);
    EXPECT_TRUE(night_end->pending);
    EXPECT_FALSE(p.holds("sound/bgm_kelpora2end"));  // the audio system has it now
    step_until([&] { return !night_end->pending; });
    EXPECT_TRUE(same_bytes(eager("sound/bgm_kelpora2end"), night_end->samples));
    EXPECT_EQ(audio.made_at_once(), 0);

    p.make_ahead({"sound/bgm_kelpora4end"});
    audio_source* src = audio.add_source(objects, objects.create("speaker"));
    src->clip = audio.load("sound/bgm_kelpora4end", false);
    ASSERT_NE(src->clip, nullptr);
    src->play();
    EXPECT_FALSE(src->clip->pending);
    EXPECT_EQ(audio.made_at_once(), 1);
    EXPECT_EQ(audio.last_made_at_once(), "sound/bgm_kelpora4end");
    EXPECT_TRUE(same_bytes(eager("sound/bgm_kelpora4end"), src->clip->samples));
}

// The app starts with no sound made; the title's sounds are made first in the slices, a clip
// played before its turn is made at once, one half made goes on from where the slices left it,
// and every clip ends up byte for byte what one eager render gives.
TEST(synth_provider, clips_made_lazily_equal_the_eager_render) {
    test::temp_folder data;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->audio.synthesize = true;
    rt->device.screen_width = 1080;
    rt->device.screen_height = 1920;
    rt->data.set_folder(data.path);
    app a;
    std::string err;
    ASSERT_TRUE(compose_app(*rt, KELPORA_ASSET_DIR, a, err)) << err;
    sound& s = *a.snd;
    const auto clip_of = [&](se_name n) { return s.clip_se[static_cast<size_t>(n)]; };
    const int effects = static_cast<int>(game_clip_paths(false).size());
    EXPECT_EQ(rt->audio.pending_clips(), effects);  // nothing rendered before the title

    // played before the slices reach it
    ASSERT_TRUE(clip_of(se_name::COIN)->pending);
    s.PlaySound(se_name::COIN);
    EXPECT_FALSE(clip_of(se_name::COIN)->pending);

    // the slices: the title's buttons come first
    std::vector<std::string> made;
    auto note_made = [&] {
        for (int i = 0; i < sound::SEMAX; ++i) {
            const audio_clip* c = s.clip_se[static_cast<size_t>(i)];
            if (c && !c->pending && std::find(made.begin(), made.end(), c->path) == made.end()) made.push_back(c->path);
        }
    };
    note_made();
    ASSERT_EQ(made, std::vector<std::string>{"sound/se07coin"});
    int slices = 0;
    // half of the how-to page's chime, then it plays
    while (clip_of(se_name::BTN4)->pending && slices < 100000) {
        rt->audio.work_ahead(0.0002);
        ++slices;
        note_made();
    }
    ASSERT_GE(made.size(), 3u);
    EXPECT_EQ(made[1], "sound/se02btn");
    EXPECT_EQ(made[2], "sound/se04btn");
    ASSERT_TRUE(clip_of(se_name::HOWTO)->pending);
    rt->audio.work_ahead(0.0005);
    ASSERT_TRUE(clip_of(se_name::HOWTO)->pending) << "too fast to catch it half made: fewer slices";
    s.PlaySound(se_name::HOWTO);
    EXPECT_FALSE(clip_of(se_name::HOWTO)->pending);
    while (rt->audio.work_ahead(0.002) && slices < 100000) ++slices;
    EXPECT_EQ(rt->audio.pending_clips(), 0);
    EXPECT_FALSE(rt->audio.work_ahead(0.002));  // nothing left

    for (int i = 0; i < sound::SEMAX; ++i) {
        const audio_clip* c = s.clip_se[static_cast<size_t>(i)];
        if (!c) continue;
        SCOPED_TRACE(c->path);
        std::vector<float> eager;
        ASSERT_TRUE(game_library().render(c->path, eager, err)) << err;
        EXPECT_FALSE(c->pending);
        EXPECT_TRUE(same_bytes(eager, c->samples));
    }
}

TEST(synth_provider, a_broken_patch_file_stops_the_start_with_its_line) {
    test::temp_folder assets;
    namespace fs = std::filesystem;
    fs::copy(KELPORA_ASSET_DIR, assets.path, fs::copy_options::recursive);
    std::ofstream(assets.path + "/sound/instruments.txt", std::ios::app) << "patch broken zither\n";
    test::temp_folder data;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->audio.synthesize = true;
    rt->device.screen_width = 1080;
    rt->device.screen_height = 1920;
    rt->data.set_folder(data.path);
    app a;
    std::string err;
    EXPECT_FALSE(compose_app(*rt, assets.path, a, err));
    EXPECT_NE(err.find("instruments.txt:"), std::string::npos) << err;
    EXPECT_NE(err.find("zither"), std::string::npos) << err;
}

}  // namespace
}  // namespace kw
