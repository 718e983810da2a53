// Inside the synthesizer: patch defaults and parameters by name, and the voice renderers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/synth/dsp.h"
#include "platform/synth/synth.h"

namespace kw::synth {

// The defaults of a kind ("pluck", "flute", ...); false for an unknown kind name.
bool kind_defaults(std::string_view kind_name, patch& out);
const char* kind_name(kind k);
// Sets one parameter from its text ("decay", "2.5"); err says what is wrong with it.
bool set_param(patch& p, std::string_view key, std::string_view value, std::string& err);
// A pitch written as a note name ("D4", "F#3", "Bb2") or in Hz ("440hz"); false if neither.
bool parse_pitch_name(std::string_view text, double& hz);

// Samples a voice lasts, release and natural ring included.
size_t voice_samples(const patch& p, const note_event& ev);
// Renders one voice into out (resized to voice_samples); starts and ends at silence.
void render_voice_into(const patch& p, const note_event& ev, std::vector<float>& out);

struct voice_part;

// One voice made in stretches, so that a long note (a drone a loop long) is spread over several
// steps of a render: the samples are exactly render_voice_into's however the stretches are cut.
class voice_renderer {
public:
    voice_renderer(const patch& p, const note_event& ev);
    ~voice_renderer();
    voice_renderer(const voice_renderer&) = delete;
    voice_renderer& operator=(const voice_renderer&) = delete;
    size_t size() const { return n_; }
    // Renders `samples` more (rounded up to whole control blocks of 32), the voice's filters
    // after them.
    void run(size_t samples);
    bool done() const { return at_ >= n_; }
    // Samples [0, ready()) are final: the last few wait for the end's ramp into silence.
    size_t ready() const;
    std::vector<float>& samples() { return out_; }

private:
    patch p_;
    note_event ev_;
    size_t n_;
    dsp::noise_source rng_;
    size_t ramp_;
    std::unique_ptr<voice_part> part_;
    std::vector<float> out_;
    size_t at_ = 0;
    dsp::svf hp_, lp_;
    float gain_ = 1;
};

}  // namespace kw::synth
