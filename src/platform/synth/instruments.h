// Inside the synthesizer: patch defaults and parameters by name, and the voice renderers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace kw::synth
