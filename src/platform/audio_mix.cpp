// Mixing the audio sources into stereo frames.
#include "platform/audio_mix.h"

#include <algorithm>
#include <cmath>

#include "platform/audio.h"

namespace kw {

namespace {

// Linear interpolation between neighbouring sample frames; past the end reads the loop's start
// or silence.
inline void sample_at(const audio_clip& c, double pos, size_t frames, bool loop, float& l, float& r) {
    // pos must lie in [0, frames), which makes i a valid frame and t the fraction towards the next
    // one. At pos 2.25 the result is three quarters of frame 2 and one quarter of frame 3.
    size_t i = static_cast<size_t>(pos);
    float t = static_cast<float>(pos - static_cast<double>(i));
    size_t j = i + 1;
    // On the last frame a loop blends towards frame 0; without a loop j falls back to i and the
    // last value is held.
    if (j >= frames) j = loop ? 0 : i;
    const float* s = c.samples.data();
    if (c.channels == 2) {
        l = s[2 * i] + (s[2 * j] - s[2 * i]) * t;
        r = s[2 * i + 1] + (s[2 * j + 1] - s[2 * i + 1]) * t;
    } else {
        l = r = s[i] + (s[j] - s[i]) * t;
    }
}

}  // namespace

void mix_sources(audio_system& audio, float* out, size_t frames, int rate) {
    std::fill(out, out + 2 * frames, 0.f);
    for (audio_source* src : audio.sources()) {
        if (!src->is_playing()) continue;
        const audio_clip* c = src->clip;
        if (!c || c->samples.empty() || c->channels < 1 || c->channels > 2) {
            if (!src->loop) src->stop();  // an empty clip plays as an instant of silence
            continue;
        }
        size_t clip_frames = c->samples.size() / static_cast<size_t>(c->channels);
        // Clip frames per output frame: a 44100 Hz clip at pitch 1 mixed at 48000 Hz advances
        // 0.91875. A negative pitch counts as 0 and holds the position.
        double step = double(c->sample_rate) / double(rate) * std::max(0.f, src->pitch);
        float vol = std::max(0.f, src->volume);
        double pos = src->cursor;
        bool playing = true;
        for (size_t f = 0; f < frames; ++f) {
            if (pos >= double(clip_frames)) {
                if (src->loop) {
                    // fmod keeps the overshoot so that loops stay in time: 1000.5 in a clip of
                    // 1000 frames goes on at 0.5.
                    pos = std::fmod(pos, double(clip_frames));
                } else {
                    playing = false;
                    break;
                }
            }
            float l, r;
            sample_at(*c, pos, clip_frames, src->loop, l, r);
            out[2 * f] += l * vol;
            out[2 * f + 1] += r * vol;
            pos += step;
        }
        if (playing) {
            // The last step may have passed the end; settling it here stops a one-shot in this
            // call instead of the next.
            if (pos >= double(clip_frames)) {
                if (src->loop) pos = std::fmod(pos, double(clip_frames));
                else playing = false;
            }
        }
        if (playing) src->cursor = pos;
        else src->stop();
    }
    // a soft knee above -1 dBFS keeps loud moments from wrapping or clicking
    constexpr float KNEE = 0.891f;
    for (size_t i = 0; i < 2 * frames; ++i) {
        float v = out[i], a = std::fabs(v);
        if (a > KNEE) {
            // A sum of 1.0 gives over = 1 and comes out near 0.974; larger sums approach 1. The
            // curve leaves the knee with slope 1, so it joins the unchanged range without a
            // corner.
            float over = (a - KNEE) / (1 - KNEE);
            a = KNEE + (1 - KNEE) * std::tanh(over);
            out[i] = v < 0 ? -a : a;
        }
    }
}

}  // namespace kw
