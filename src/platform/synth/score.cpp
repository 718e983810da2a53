// The score notation (docs/synth.md): directives, patches, tracks, patterns and note lines.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/synth/dsp.h"
#include "platform/synth/instruments.h"
#include "platform/synth/synth.h"

namespace kw::synth {

namespace {

// Musical time is counted in whole ticks, so bar and loop checks compare exactly, and seconds
// first appear in parser::finish. 96 is 2^5 * 3, so triplets stay whole too: a twelfth of a whole
// note is 384 / 12 = 32 ticks.
constexpr int TICKS_PER_QUARTER = 96;
constexpr int WHOLE = 4 * TICKS_PER_QUARTER;
// Patterns are looked up when they are used, so one that names itself would expand without end;
// insert_pattern stops at this depth.
constexpr int MAX_PATTERN_DEPTH = 8;

// How far into the next note's linear attack a noise layer's note holds before its release:
// with the envelope's exponential release the two cross at an even level (docs/synth.md).
constexpr double HANDOFF_HOLD = 0.6;

// Notes of one track, in time order: a note that ends exactly where another begins (or, in a
// loop, at the loop point while the first note begins at 0) keeps its gate open for
// HANDOFF_HOLD of the next note's attack. Notes stopped early by a re-strike are left alone.
void hold_noise_handoffs(std::vector<note_event>& evs, const patch& p, double loop) {
    // An attack of 2.5 s gives a hold of 1.5 s. A zero or negative attack gives none, and the
    // gates stay as they are.
    const double hold = HANDOFF_HOLD * std::max(p.a, 0.0);
    if (hold <= 0 || evs.empty()) return;
    constexpr double EPS = 1e-6;
    const double first_start = evs.front().start;
    // Each end is taken from the note's own gate before it is lengthened, and starts never change
    // here, so lengthening one note cannot alter the match found for another.
    for (size_t i = 0; i < evs.size(); ++i) {
        note_event& e = evs[i];
        if (e.cut > 0) continue;
        const double end = e.start + e.gate;
        bool handed_on = false;
        for (size_t j = i + 1; j < evs.size() && !handed_on; ++j)
            handed_on = std::fabs(evs[j].start - end) < EPS;
        // With a loop of 8 s, a note from 6 s to 8 s hands on to a first note at 0 s. A loop of 0
        // means the score does not loop, so this match is skipped.
        if (!handed_on && loop > 0) handed_on = std::fabs(end - loop) < EPS && std::fabs(first_start) < EPS;
        if (handed_on) e.gate += hold;
    }
}

// Text with the number, counted from 1, of the source line to report in errors. It holds a whole
// logical line in split_lines and a single token in pattern_def.
struct line_ref {
    std::string text;
    int number;
};

// Splits into logical lines: comments (a '#' that starts a word) removed, a trailing '\' joins
// the next line.
std::vector<line_ref> split_lines(std::string_view text) {
    std::vector<line_ref> out;
    std::string pending;
    int pending_line = 0;
    int number = 0;
    size_t p = 0;
    // The test is <= so that a text ending in a newline still gives one last empty line; that pass
    // flushes whatever a trailing '\' left in pending.
    while (p <= text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string_view::npos) e = text.size();
        std::string line(text.substr(p, e - p));
        ++number;
        p = e + 1;
        // The '\r' of a CRLF ending must go before the test for a trailing '\', or it would hide
        // the backslash.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A '#' inside a word is a sharp sign, as in F# or 3#, and stays. Cutting the comment
        // before the backslash test also means that a '\' inside a comment does not join lines.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line.resize(i);
                break;
            }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        bool cont = !line.empty() && line.back() == '\\';
        if (cont) line.pop_back();
        // A joined line is reported under the first physical line that gave it text, not the line
        // where it ends.
        if (pending.empty()) pending_line = number;
        pending += (pending.empty() ? "" : " ") + line;
        // On the last line p is already past the end, so a '\' there has nothing to join and the
        // text is flushed below.
        if (cont && p <= text.size()) continue;
        size_t b = pending.find_first_not_of(" \t");
        if (b != std::string::npos) out.push_back({pending.substr(b), pending_line});
        pending.clear();
        if (e == text.size()) break;
    }
    return out;
}

// Splits on blanks and tabs only, with no quoting. Empty words are never produced, and token()
// relies on that when it reads t[0].
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    size_t p = 0;
    while (p < s.size()) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        size_t b = p;
        while (p < s.size() && s[p] != ' ' && s[p] != '\t') ++p;
        if (p > b) w.emplace_back(s.substr(b, p - b));
    }
    return w;
}

// The whole string must be a finite number, so "12x", "inf" and "nan" fail. from_chars ignores the
// locale but does not take a leading '+', hence the skip. v may already be written when the result
// is false ("12x" leaves 12), so callers must not use it then.
bool to_double(std::string_view s, double& v) {
    if (s.empty()) return false;
    const char* b = s.data();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// As to_double, for decimal integers: a fraction, trailing text or a value that does not fit in an
// int returns false.
bool to_int(std::string_view s, int& v) {
    if (s.empty()) return false;
    const char* b = s.data();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// steps are semitones above the root in rising order; degree 1 of the notation is steps[0].
struct scale_def {
    const char* name;
    std::vector<int> steps;
};

const std::vector<scale_def>& scales() {
    static const std::vector<scale_def> s = {
        {"yo", {0, 2, 5, 7, 9}},        // D E G A B on D: bright, open
        {"in", {0, 1, 5, 7, 8}},        // E F A B C on E: the dark miyako-bushi colour
        {"ryukyu", {0, 4, 5, 7, 11}},
        {"major", {0, 2, 4, 5, 7, 9, 11}},
        {"minor", {0, 2, 3, 5, 7, 8, 10}},
    };
    return s;
}

bool root_pitch_class(std::string_view t, int& pc) {
    // Semitones above C for the letters A to G, in that order.
    static constexpr int PC[7] = {9, 11, 0, 2, 4, 5, 7};
    if (t.empty() || t[0] < 'A' || t[0] > 'G') return false;
    pc = PC[t[0] - 'A'];
    if (t.size() == 2 && t[1] == '#') ++pc;
    else if (t.size() == 2 && t[1] == 'b') --pc;
    else if (t.size() != 1) return false;
    // The 12 is added first because % keeps the sign in C++: Cb is -1 and becomes 11, while B# is
    // 12 and becomes 0.
    pc = (pc + 12) % 12;
    return true;
}

// A note as the parser collects it, in ticks, before the tempo turns it into seconds.
struct raw_note {
    int64_t start;
    int64_t len;
    double vel;
    std::vector<double> hz;  // glide points, evenly spread over the note
    int line;
};

// Everything that reading a track changes. The track line sets the starting values, and the marks
// o, s and v then change octave, step and vel for the notes after them. Inserted patterns work on
// this same state, so a mark inside a pattern stays in force after it.
struct track_state {
    std::string name;
    int patch = 0;
    double gain_db = 0;
    double rev = 0;
    int octave = 4;
    // Length in ticks of a note without ":n"; the default of 48 is an eighth note.
    int step = WHOLE / 8;
    double vel = 0.8;
    double humanize_ms = 0;
    bool legato = false;
    bool mono = false;
    double strum_ms = 0;
    // Pitch of "x" and "X". While it is 0, begin_track replaces it with the patch's own pitch.
    double hit_hz = 0;
    int transpose = 0;
    // Tick at which the next token starts, counted from the start of the track.
    int64_t cursor = 0;
    // the last token, which "-" lengthens: a chord (several notes) or a rest
    std::vector<size_t> last;
    bool last_is_rest = false;
    std::vector<raw_note> notes;
};

// Tokens are kept as text and read again at each use, so scale, octave, step and transpose are
// those in force where the pattern is used, not where it is defined.
struct pattern_def {
    std::vector<line_ref> tokens;  // one token each, with its line
};

// Reads a score line by line. Directives fill out_ or open a track or pattern, note lines add raw
// notes in ticks to the open track, and finish() turns the closed tracks into timed events. Each
// step returns false once fail() has filled err_, and the callers pass that straight up, so the
// first error ends the parse.
class parser {
public:
    parser(const std::string& file, const patch_set& shared, score& out, std::string& err)
        : file_(file), shared_(shared), out_(out), err_(err) {}

    bool run(std::string_view text) {
        out_ = score{};
        out_.file = file_;
        for (const auto& l : split_lines(text)) {
            line_ = l.number;
            auto w = words(l.text);
            if (w.empty()) continue;
            if (!directive(w, l.text)) return false;
        }
        // The last track has no later directive to close it, so it is closed and checked against
        // the loop here.
        if (!finish_track()) return false;
        return finish();
    }

    // The set being filled is also the set of known patches, so a line can build on a patch above
    // it or on one already in the set. A repeated name replaces the earlier entry. When a line
    // fails, the patches read before it stay in the set.
    bool patches_only(std::string_view text, patch_set& set) {
        for (const auto& l : split_lines(text)) {
            line_ = l.number;
            auto w = words(l.text);
            if (w.empty()) continue;
            if (w[0] != "patch") return fail("only patch lines belong here, not \"" + w[0] + "\"");
            patch p;
            if (!read_patch(w, set, nullptr, p)) return false;
            set[p.name] = p;
        }
        return true;
    }

private:
    // Returns false so that callers can report and leave in one statement. The message takes the
    // form file:line: text, with the line from line_, which must therefore be current.
    bool fail(const std::string& m) {
        err_ = file_ + ":" + std::to_string(line_) + ": " + m;
        return false;
    }

    // "patch NAME BASE key=value ...": BASE is a kind or a patch already known
    bool read_patch(const std::vector<std::string>& w, const patch_set& known, const std::vector<patch>* local,
                    patch& p) {
        if (w.size() < 3) return fail("a patch line is: patch NAME KIND-OR-PATCH key=value ...");
        // Patches are tried before kinds, so a patch named like a kind hides that kind.
        if (!find_patch(w[2], known, local, p) && !kind_defaults(w[2], p))
            return fail("unknown instrument \"" + w[2] + "\" (a kind: pluck flute drum bell noise modal voice, or a patch)");
        // The name is set after the lookup because find_patch copies the whole base patch, its
        // name included.
        p.name = w[1];
        for (size_t i = 3; i < w.size(); ++i)
            if (!apply_param(p, w[i])) return false;
        return true;
    }

    // Patches of the score itself win over shared ones of the same name; local is null when a
    // patch file is being read.
    bool find_patch(const std::string& name, const patch_set& known, const std::vector<patch>* local, patch& p) {
        if (local)
            for (const auto& q : *local)
                if (q.name == name) {
                    p = q;
                    return true;
                }
        auto it = known.find(name);
        if (it == known.end()) return false;
        p = it->second;
        return true;
    }

    bool apply_param(patch& p, const std::string& kv) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == kv.size())
            return fail("\"" + kv + "\" is not key=value");
        std::string e;
        if (!set_param(p, std::string_view(kv).substr(0, eq), std::string_view(kv).substr(eq + 1), e)) return fail(e);
        return true;
    }

    // Reads word i as a number within [lo, hi], both ends included. v is written before the range
    // is tested, so it only counts when the result is true.
    bool number_arg(const std::vector<std::string>& w, size_t i, double lo, double hi, double& v) {
        if (i >= w.size() || !to_double(w[i], v)) return fail("\"" + w[0] + "\" wants a number");
        if (v < lo || v > hi) {
            char b[128];
            std::snprintf(b, sizeof b, "\"%s\" must lie in [%g, %g]", w[0].c_str(), lo, hi);
            return fail(b);
        }
        return true;
    }

    // Directive names are tested first, and any other line counts as notes of the open track or
    // pattern. patch, track and pattern close an open track; the others, such as scale or reverb,
    // leave it open and can stand between its note lines.
    bool directive(const std::vector<std::string>& w, const std::string& whole) {
        const std::string& d = w[0];
        // Counts the values after the directive word, so w.size() - 1 is compared.
        auto arity = [&](size_t lo, size_t hi) {
            if (w.size() - 1 < lo || w.size() - 1 > hi) return fail("\"" + d + "\" takes " + std::to_string(lo) +
                                                                   (hi > lo ? " to " + std::to_string(hi) : "") + " values");
            return true;
        };
        if (d == "tempo") {
            if (in_music_) return fail("tempo must come before the first track");
            return arity(1, 1) && number_arg(w, 1, 10, 1000, out_.tempo);
        }
        if (d == "meter") {
            // Bar lines and the loop length in ticks are worked out from the meter while tracks
            // are read, so it has to be settled before the first one.
            if (in_music_) return fail("meter must come before the first track");
            double m;
            if (!arity(1, 1) || !number_arg(w, 1, 1, 16, m)) return false;
            // The meter is a whole number of quarter notes to the bar; a fraction is dropped, so
            // 3.5 becomes 3.
            out_.meter = static_cast<int>(m);
            return true;
        }
        if (d == "scale") {
            if (!arity(2, 2)) return false;
            const scale_def* s = nullptr;
            for (const auto& c : scales())
                if (w[1] == c.name) s = &c;
            if (!s) return fail("unknown scale \"" + w[1] + "\" (yo, in, ryukyu, major, minor)");
            if (!root_pitch_class(w[2], root_)) return fail("scale root \"" + w[2] + "\" is not a note name (D, F#, Bb)");
            // Takes effect at once for the degrees read from here on; notes already read hold
            // their pitch in Hz and do not move. Inside a pattern block the line is carried out
            // here too and is not stored with the pattern.
            scale_ = s->steps;
            return true;
        }
        if (d == "loop") {
            if (in_music_) return fail("loop must come before the first track");
            return arity(1, 1) && number_arg(w, 1, 0.25, 1000, loop_bars_);
        }
        if (d == "reverb") {
            if (!arity(1, 3) || !number_arg(w, 1, 0.05, 20, out_.reverb)) return false;
            if (w.size() > 2 && !number_arg(w, 2, 0, 1, out_.damp)) return false;
            // The predelay is written in milliseconds and kept in seconds. pd starts from the
            // present value, so leaving out the third number keeps it.
            double pd = out_.predelay * 1000;
            if (w.size() > 3 && !number_arg(w, 3, 0, 500, pd)) return false;
            out_.predelay = pd / 1000;
            return true;
        }
        if (d == "normalize") {
            out_.normalize = true;
            return arity(1, 1) && number_arg(w, 1, -60, -3, out_.lufs);
        }
        if (d == "peak") {
            out_.peak_target = true;
            return arity(1, 1) && number_arg(w, 1, -60, PEAK_CEILING_DB, out_.peak);
        }
        if (d == "fade") {
            return arity(2, 2) && number_arg(w, 1, 0, 10, out_.fade_in) && number_arg(w, 2, 0, 10, out_.fade_out);
        }
        if (d == "tail") return arity(1, 1) && number_arg(w, 1, 0, 30, out_.tail);
        if (d == "length") return arity(1, 1) && number_arg(w, 1, 0.05, 600, out_.length);
        if (d == "seed") {
            double s;
            if (!arity(1, 1) || !number_arg(w, 1, 0, 4294967295.0, s)) return false;
            // A double holds every whole number up to 2^32 - 1 exactly, so no seed in the range is
            // rounded; a fraction is dropped.
            out_.seed = static_cast<uint64_t>(s);
            return true;
        }
        if (d == "patch") {
            if (!finish_track()) return false;
            patch p;
            if (!read_patch(w, shared_, &local_patches_, p)) return false;
            // The old patch goes only after the new one has been built, so "patch a a key=value"
            // can extend the earlier a.
            local_patches_.erase(std::remove_if(local_patches_.begin(), local_patches_.end(),
                                                [&](const patch& q) { return q.name == p.name; }),
                                 local_patches_.end());
            local_patches_.push_back(p);
            return true;
        }
        if (d == "track") return begin_track(w);
        if (d == "pattern") {
            if (!finish_track()) return false;
            if (!arity(1, 1)) return false;
            if (patterns_.count(w[1])) return fail("pattern \"" + w[1] + "\" is defined twice");
            // Creates the entry even if no tokens follow, so an empty pattern is known and can be
            // used. current_pattern_ is set after finish_track(), which clears it.
            patterns_[w[1]];
            current_pattern_ = w[1];
            return true;
        }
        if (track_) return note_line(w);
        if (!current_pattern_.empty()) {
            // Each token keeps its own line, so an error found when the pattern is used points at
            // its definition.
            for (const auto& t : w) patterns_[current_pattern_].tokens.push_back({t, line_});
            return true;
        }
        (void)whole;
        return fail("unknown directive \"" + d + "\" (notes belong under a track or a pattern)");
    }

    bool begin_track(const std::vector<std::string>& w) {
        if (!finish_track()) return false;
        if (w.size() < 3) return fail("a track line is: track NAME PATCH [key=value ...]");
        // Worked out at the first track, when both loop and meter are fixed, since they may come
        // in either order. Four bars of 4 are 4 * 4 * 96 = 1536 ticks; rounding matters only for
        // fractional bars.
        if (!in_music_ && loop_bars_ > 0)
            loop_ticks_ = std::llround(loop_bars_ * out_.meter * TICKS_PER_QUARTER);
        in_music_ = true;
        track_ = std::make_unique<track_state>();
        track_->name = w[1];
        patch p;
        if (!find_patch(w[2], shared_, &local_patches_, p) && !kind_defaults(w[2], p))
            return fail("unknown instrument \"" + w[2] + "\" (neither a patch nor a kind)");
        bool overridden = false;
        // Keys known here belong to the track. Any other key is passed on as a patch parameter and
        // changes this track's copy of the patch only.
        for (size_t i = 3; i < w.size(); ++i) {
            const std::string& kv = w[i];
            size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == kv.size()) return fail("\"" + kv + "\" is not key=value");
            std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
            double x;
            auto num = [&](double lo, double hi) {
                if (!to_double(v, x) || x < lo || x > hi) {
                    char b[128];
                    std::snprintf(b, sizeof b, "track option %s must be a number in [%g, %g]", k.c_str(), lo, hi);
                    return fail(b);
                }
                return true;
            };
            if (k == "gain") {
                if (!num(-60, 24)) return false;
                track_->gain_db = x;
            } else if (k == "rev") {
                if (!num(0, 2)) return false;
                track_->rev = x;
            } else if (k == "octave") {
                if (!num(0, 8)) return false;
                track_->octave = static_cast<int>(x);
            } else if (k == "step") {
                if (!set_step(v)) return false;
            } else if (k == "humanize") {
                if (!num(0, 50)) return false;
                track_->humanize_ms = x;
            } else if (k == "legato") {
                if (!num(0, 1)) return false;
                track_->legato = x > 0;
            } else if (k == "mono") {
                if (!num(0, 1)) return false;
                track_->mono = x > 0;
            } else if (k == "strum") {
                if (!num(0, 200)) return false;
                track_->strum_ms = x;
            } else if (k == "transpose") {
                if (!num(-48, 48)) return false;
                track_->transpose = static_cast<int>(x);
            } else if (k == "hit") {
                if (!parse_pitch_name(v, track_->hit_hz)) return fail("hit \"" + v + "\" is not a pitch (D2, 80hz)");
            } else {
                if (!apply_param(p, kv)) return false;
                overridden = true;
            }
        }
        if (overridden) p.name = w[2] + "@" + w[1];
        // Done after the options, so the fallback sees the patch with all of its overrides
        // applied.
        if (track_->hit_hz <= 0) track_->hit_hz = p.pitch;
        // the same patch used twice shares its slot
        int idx = -1;
        // An overridden patch skips this search and gets a slot of its own, so its changes do not
        // reach other tracks.
        if (!overridden)
            for (size_t i = 0; i < out_.patches.size(); ++i)
                if (out_.patches[i].name == p.name) idx = static_cast<int>(i);
        if (idx < 0) {
            idx = static_cast<int>(out_.patches.size());
            out_.patches.push_back(p);
        }
        track_->patch = idx;
        return true;
    }

    bool set_step(std::string_view v) {
        int n;
        // Only divisors of 384 give a whole number of ticks: 16 gives 24, while 5 would leave a
        // remainder and is refused.
        if (!to_int(v, n) || n <= 0 || WHOLE % n != 0)
            return fail("step \"" + std::string(v) + "\" must divide a whole note: 1 2 3 4 6 8 12 16 24 32 48 64 96");
        track_->step = WHOLE / n;
        return true;
    }

    bool note_line(const std::vector<std::string>& w) {
        for (const auto& t : w)
            if (!token(t, 0, 0)) return false;
        return true;
    }

    // a pitch of the note grammar, in Hz
    bool pitch_of(std::string_view t, int shift, double& hz) {
        // A hit ignores the octave, the scale and a pattern's shift; only transpose moves it.
        if (t == "x" || t == "X") {
            hz = track_->hit_hz * std::pow(2.0, track_->transpose / 12.0);
            return true;
        }
        // A leading digit means a scale degree, except in a frequency such as 80hz, which goes on
        // to parse_pitch_name.
        if (!t.empty() && t[0] >= '1' && t[0] <= '9' && !(t.size() > 2 && t.substr(t.size() - 2) == "hz")) {
            if (scale_.empty()) return fail("scale degree \"" + std::string(t) + "\" before any scale line");
            int deg = t[0] - '1';
            if (deg >= static_cast<int>(scale_.size()))
                return fail("degree " + std::string(1, t[0]) + " is not in a " + std::to_string(scale_.size()) +
                            "-note scale");
            size_t i = 1;
            int acc = 0, oct = 0;
            if (i < t.size() && t[i] == '#') acc = 1, ++i;
            else if (i < t.size() && t[i] == 'b') acc = -1, ++i;
            for (; i < t.size(); ++i) {
                if (t[i] == '\'') ++oct;
                else if (t[i] == ',') --oct;
                else return fail("\"" + std::string(t) + "\" is not a note (degree, #/b, ' or ,)");
            }
            int n = static_cast<int>(scale_.size());
            int idx = deg + shift;
            // Division rounded down, so a shift below degree 1 falls into the octave beneath. In a
            // 5-note scale, degree 1 shifted by -1 has idx -1, giving oshift -1 and idx 4, the top
            // degree one octave lower; degree 4 shifted by 2 has idx 5, giving oshift 1 and idx 0.
            int oshift = idx >= 0 ? idx / n : -((-idx + n - 1) / n);
            idx -= oshift * n;
            // MIDI puts C4 at 60, hence the + 1: octave 4 with root D (2) and degree 1 gives 12 *
            // 5 + 2 = 62. Octaves are counted from C, and the root is added on top.
            int midi = 12 * (track_->octave + 1 + oct + oshift) + root_ + scale_[static_cast<size_t>(idx)] + acc +
                       track_->transpose;
            hz = dsp::midi_to_hz(midi);
            return true;
        }
        // Named pitches and frequencies carry their own octave, so neither the track's octave nor
        // a pattern's shift applies; transpose becomes a frequency ratio.
        if (parse_pitch_name(t, hz)) {
            hz *= std::pow(2.0, track_->transpose / 12.0);
            return true;
        }
        return fail("\"" + std::string(t) + "\" is not a note, a rest or a known mark");
    }

    // Lengthens every note of the last chord together. A rest has no notes, so there only the
    // cursor moves.
    void commit_last_len(int64_t extra) {
        if (track_->last_is_rest) return;
        for (size_t i : track_->last) track_->notes[i].len += extra;
    }

    // Reads one token against the open track. shift is the sum of the degree shifts of the
    // patterns around it, and depth is how many patterns it is nested in; both are 0 for a note
    // line.
    bool token(const std::string& t, int shift, int depth) {
        track_state& tr = *track_;
        if (t == "|") {
            const int64_t bar = static_cast<int64_t>(out_.meter) * TICKS_PER_QUARTER;
            // A bar line adds no time and only checks the count. In a meter of 4, a cursor of 432
            // ticks is 48 past the first bar of 384, reported as 0.5 beats into bar 2.
            if (tr.cursor % bar != 0) {
                char b[160];
                std::snprintf(b, sizeof b, "bar line %.3g beats into bar %lld: the bar is %d beats long",
                              static_cast<double>(tr.cursor % bar) / TICKS_PER_QUARTER,
                              static_cast<long long>(tr.cursor / bar) + 1, out_.meter);
                return fail(b);
            }
            return true;
        }
        if (t == "-") {
            if (tr.last.empty() && !tr.last_is_rest) return fail("\"-\" with nothing before it to hold");
            // Adds one current step, not the length of the last note, so "3:4 -" lasts five steps.
            // Bar lines and marks leave last alone, so a note can be held across them.
            commit_last_len(tr.step);
            tr.cursor += tr.step;
            return true;
        }
        if (t[0] == '@') return insert_pattern(t, shift, depth);
        if ((t[0] == 'o' || t[0] == 's' || t[0] == 'v') && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
            int n;
            if (!to_int(std::string_view(t).substr(1), n)) return fail("\"" + t + "\" is not a mark");
            if (t[0] == 'o') {
                if (n > 8) return fail("octave must be 0 to 8");
                tr.octave = n;
            } else if (t[0] == 's') {
                return set_step(std::string_view(t).substr(1));
            } else {
                if (n < 1 || n > 150) return fail("velocity must be 1 to 150 (per cent)");
                tr.vel = n / 100.0;
            }
            return true;
        }
        // a note, a chord or a rest with an optional length and accents
        std::string body = t;
        double vel = tr.vel;
        // Accents multiply: at the default 0.8, "3!!" gives 0.8 * 1.3 * 1.3 = 1.352. They are
        // taken off here and again after the length is cut, so "3!:2" and "3:2!" mean the same.
        while (!body.empty() && (body.back() == '!' || body.back() == '?')) {
            vel *= body.back() == '!' ? 1.3 : 0.6;
            body.pop_back();
        }
        int64_t len = tr.step;
        size_t colon = body.find(':');
        if (colon != std::string::npos) {
            int n;
            if (!to_int(std::string_view(body).substr(colon + 1), n) || n < 1 || n > 4096)
                return fail("length in \"" + t + "\" must be a whole number of steps (:1 .. :4096)");
            len = static_cast<int64_t>(n) * tr.step;
            body.resize(colon);
            while (!body.empty() && (body.back() == '!' || body.back() == '?')) {
                vel *= body.back() == '!' ? 1.3 : 0.6;
                body.pop_back();
            }
        }
        if (body.empty()) return fail("\"" + t + "\" has no note before its length");
        if (body == ".") {
            tr.last.clear();
            tr.last_is_rest = true;
            tr.cursor += len;
            return true;
        }
        // A note may end exactly at the loop point but not start there. Rests have already
        // returned above; one that runs past the loop is caught in finish_track().
        if (loop_ticks_ > 0 && tr.cursor >= loop_ticks_) {
            char b[96];
            std::snprintf(b, sizeof b, "note starts after the loop point (bar %lld)",
                          static_cast<long long>(tr.cursor / (out_.meter * TICKS_PER_QUARTER)) + 1);
            return fail(b);
        }
        if (body == "X") vel *= 1.3;
        tr.last.clear();
        tr.last_is_rest = false;
        size_t p = 0;
        // '+' separates the notes of a chord and '>' the glide points within one note, so "1>3+5"
        // is a glide from 1 to 3 with a steady 5. The <= makes a trailing '+' give an empty piece,
        // which is refused instead of ignored.
        while (p <= body.size()) {
            size_t plus = body.find('+', p);
            if (plus == std::string::npos) plus = body.size();
            std::string_view one = std::string_view(body).substr(p, plus - p);
            if (one.empty()) return fail("empty note in chord \"" + t + "\"");
            raw_note n{tr.cursor, len, vel, {}, line_};
            size_t q = 0;
            while (q <= one.size()) {
                size_t g = one.find('>', q);
                if (g == std::string_view::npos) g = one.size();
                double hz;
                if (!pitch_of(one.substr(q, g - q), shift, hz)) return false;
                n.hz.push_back(hz);
                q = g + 1;
            }
            // Indices and not pointers, because notes may move its elements when it grows.
            tr.last.push_back(tr.notes.size());
            tr.notes.push_back(std::move(n));
            p = plus + 1;
        }
        // All notes of a chord start at the same cursor, which moves on once for the whole chord.
        tr.cursor += len;
        return true;
    }

    // "@name", "@name*3", "@name^2" (scale degrees up), "@name^-1*2"
    bool insert_pattern(const std::string& t, int shift, int depth) {
        if (depth >= MAX_PATTERN_DEPTH) return fail("patterns nest deeper than 8 (a pattern that uses itself?)");
        std::string name = t.substr(1);
        int times = 1, deg = 0;
        // Peels suffixes off the right end, so "a^2*3" first gives times 3 and then deg 2, and
        // "a*3^2" gives the same result.
        while (true) {
            size_t star = name.rfind('*'), caret = name.rfind('^');
            size_t at = std::string::npos;
            if (star != std::string::npos && (caret == std::string::npos || star > caret)) at = star;
            else if (caret != std::string::npos) at = caret;
            if (at == std::string::npos) break;
            int v;
            if (!to_int(std::string_view(name).substr(at + 1), v)) return fail("\"" + t + "\": bad repeat or shift");
            if (name[at] == '*') {
                if (v < 1 || v > 256) return fail("\"" + t + "\": repeat must be 1 to 256");
                times = v;
            } else {
                deg = v;
            }
            name.resize(at);
        }
        auto it = patterns_.find(name);
        if (it == patterns_.end()) return fail("unknown pattern \"" + name + "\"");
        const int saved_line = line_;
        for (int k = 0; k < times; ++k)
            for (const auto& tok : it->second.tokens) {
                line_ = tok.number;
                // Shifts add up through nesting: "^2" inside a pattern used with "^1" moves its
                // degrees by 3.
                if (!token(tok.text, shift + deg, depth + 1)) {
                    // name the line that used the pattern too
                    err_ += " (in pattern \"" + name + "\" used at line " + std::to_string(saved_line) + ")";
                    return false;
                }
            }
        line_ = saved_line;
        return true;
    }

    // Closes whatever is open, and must run before a new track, pattern or patch starts. It does
    // nothing more when no track is open. A track may end short of the loop point but not past it.
    bool finish_track() {
        current_pattern_.clear();
        if (!track_) return true;
        track_state& tr = *track_;
        if (loop_ticks_ > 0 && tr.cursor > loop_ticks_) {
            char b[128];
            std::snprintf(b, sizeof b, "track \"%s\" runs %.3g beats past the loop point", tr.name.c_str(),
                          static_cast<double>(tr.cursor - loop_ticks_) / TICKS_PER_QUARTER);
            return fail(b);
        }
        finished_.push_back(std::move(track_));
        return true;
    }

    bool finish() {
        // At tempo 120 a tick is 60 / 120 / 96 s, so an eighth note of 48 ticks lasts 0.25 s.
        const double sec_per_tick = 60.0 / out_.tempo / TICKS_PER_QUARTER;
        if (loop_bars_ > 0) out_.loop = loop_bars_ * out_.meter * TICKS_PER_QUARTER * sec_per_tick;
        // One generator serves all tracks in order, so a given score and seed give the same
        // humanizing each time.
        dsp::noise_source rng(out_.seed * 7919 + 17);
        uint64_t serial = 0;
        for (auto& trp : finished_) {
            track_state& tr = *trp;
            const patch& p = out_.patches[static_cast<size_t>(tr.patch)];
            const double dry = dsp::db_to_gain(tr.gain_db);
            std::vector<note_event> evs;
            for (const raw_note& n : tr.notes) {
                note_event e;
                e.start = static_cast<double>(n.start) * sec_per_tick;
                e.gate = static_cast<double>(n.len) * sec_per_tick;
                e.vel = n.vel;
                e.patch = tr.patch;
                e.dry = dry;
                // The reverb send is scaled by the track gain as well, so changing the gain keeps
                // the balance of dry and wet.
                e.wet = dry * tr.rev;
                for (size_t i = 0; i < n.hz.size(); ++i) {
                    // Glide points are spread evenly from the start of the note to its end: three
                    // points over 1 s fall at 0, 0.5 and 1 s.
                    double t = n.hz.size() > 1 ? e.gate * static_cast<double>(i) / static_cast<double>(n.hz.size() - 1) : 0;
                    e.contour.push_back({t, n.hz[i]});
                }
                evs.push_back(std::move(e));
            }
            // chords: strum upwards from the lowest note
            if (tr.strum_ms > 0) {
                for (size_t i = 0; i < evs.size();) {
                    // Exact comparison works here because notes of one chord get their start from
                    // the same tick through the same sum.
                    size_t j = i;
                    while (j < evs.size() && evs[j].start == evs[i].start) ++j;
                    std::vector<size_t> idx;
                    for (size_t k = i; k < j; ++k) idx.push_back(k);
                    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
                        return evs[a].contour.front().hz < evs[b].contour.front().hz;
                    });
                    for (size_t k = 0; k < idx.size(); ++k) {
                        evs[idx[k]].start += static_cast<double>(k) * tr.strum_ms / 1000;
                        // What a note loses at the start is taken from its gate, so the chord
                        // still ends together: at 20 ms the third note starts 40 ms late and is 40
                        // ms shorter. The floor of 0.01 s keeps a gate for short notes in wide
                        // strums.
                        evs[idx[k]].gate = std::max(0.01, evs[idx[k]].gate - static_cast<double>(k) * tr.strum_ms / 1000);
                    }
                    i = j;
                }
            }
            // slurred lines: a note that begins where the single note before it ends joins that
            // voice, gliding over `port`
            if (tr.legato) {
                std::vector<note_event> merged;
                for (auto& e : evs) {
                    if (!merged.empty()) {
                        note_event& m = merged.back();
                        double end = m.start + m.gate;
                        // The tolerance absorbs rounding in the sums of seconds. Notes of one
                        // chord share a start, so they do not follow on from each other, and a
                        // note with a glide of its own keeps its own voice.
                        if (std::fabs(end - e.start) < 1e-9 && e.contour.size() == 1) {
                            double rel = e.start - m.start;
                            // The glide is centred on the joint: with port 0.1 s and a joint at
                            // 0.5 s, the old pitch holds until 0.45 s and the new one is reached
                            // at 0.55 s. Half of the new note's gate is the upper limit, and the
                            // max() below keeps contour times from running backwards.
                            double port = std::min(p.port, e.gate * 0.5);
                            m.contour.push_back({std::max(m.contour.back().t, rel - port * 0.5), m.contour.back().hz});
                            m.contour.push_back({rel + port * 0.5, e.contour.front().hz});
                            // The longer gate moves the end of the merged voice, so the following
                            // note is compared with the whole line and can join it as well.
                            m.gate += e.gate;
                            continue;
                        }
                    }
                    merged.push_back(std::move(e));
                }
                evs.swap(merged);
            }
            // a string sounding again is stopped by the new pluck; a mono track stops each note at
            // the next (the player's left hand moves on)
            for (size_t i = 0; i < evs.size(); ++i) {
                for (size_t j = i + 1; j < evs.size(); ++j) {
                    // Skips notes that start together with this one, so members of an unstrummed
                    // chord do not stop each other.
                    if (evs[j].start <= evs[i].start + 1e-9) continue;
                    // Compares the pitch this note ends on with the pitch the later one starts on.
                    // The tolerance of 0.1 per cent is far below a semitone of about 6 per cent,
                    // so neighbouring notes do not match.
                    bool same = std::fabs(evs[j].contour.front().hz / evs[i].contour.back().hz - 1) < 1e-3;
                    if (tr.mono || same) {
                        // Measured from the note's own start and reaching 15 ms into the next
                        // note, so the two overlap briefly. hold_noise_handoffs reads cut, so this
                        // loop has to run before it.
                        evs[i].cut = evs[j].start - evs[i].start + 0.015;
                        break;
                    }
                }
            }
            // a noise layer handed on from one note to the next (a gust into the next gust, the
            // sea's last swell into the loop's first) keeps sounding through most of the new
            // note's attack before it is let go: its release and the new rise then cross at an
            // even level instead of meeting in a hole (within about 1 dB for the wind's 2.5 s
            // attack and 3 s release). Across a loop point the last note hands on to the first.
            if (p.k == kind::noise) hold_noise_handoffs(evs, p, out_.loop);
            // Humanizing comes last because the joins, cuts and handoffs above compare start times
            // that must still lie on the grid.
            for (auto& e : evs) {
                if (tr.humanize_ms > 0) {
                    e.start += rng.white() * tr.humanize_ms / 1000;
                    e.vel *= 1 + 0.08 * rng.white();
                    // Without a loop nothing comes before time 0, so an early first note is moved
                    // back to it; in a loop the negative start is kept.
                    if (out_.loop <= 0 && e.start < 0) e.start = 0;
                }
                // serial runs on across tracks, so each note gets a seed of its own that depends
                // only on the score's seed and its place in the order. Unsigned overflow simply
                // wraps.
                e.seed = out_.seed * 1000003ull + (++serial) * 2654435761ull;
                out_.notes.push_back(std::move(e));
            }
        }
        // Reached when tracks are missing or hold nothing but rests. No single line is to blame,
        // so the message carries no line number.
        if (out_.notes.empty()) {
            line_ = 0;
            err_ = file_ + ": no notes";
            return false;
        }
        return true;
    }

    std::string file_;
    // Held by reference, like the score and the error string, so all three must outlive the
    // parser.
    const patch_set& shared_;
    score& out_;
    std::string& err_;
    int line_ = 0;
    bool in_music_ = false;
    std::vector<int> scale_;
    int root_ = 0;
    double loop_bars_ = 0;
    // Stays 0 until the first track opens, and for good if the score has no loop; the loop checks
    // are skipped while it is 0.
    int64_t loop_ticks_ = 0;
    std::vector<patch> local_patches_;
    std::map<std::string, pattern_def> patterns_;
    // Empty when no pattern is open. It is never set while track_ is, since both directives go
    // through finish_track().
    std::string current_pattern_;
    std::unique_ptr<track_state> track_;
    std::vector<std::unique_ptr<track_state>> finished_;
};

}  // namespace

bool parse_patches(std::string_view text, const std::string& file, patch_set& set, std::string& err) {
    score dummy;
    // Reading patches needs neither a score nor shared patches; these two only give the parser's
    // references something to bind to and are declared first so that they outlive it.
    patch_set empty;
    parser p(file, empty, dummy, err);
    return p.patches_only(text, set);
}

bool parse_score(std::string_view text, const std::string& file, const patch_set& shared, score& out, std::string& err) {
    parser p(file, shared, out, err);
    return p.run(text);
}

}  // namespace kw::synth
