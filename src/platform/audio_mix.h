// The software mixer of the audio sources: every playing source's clip at its volume, with its
// pitch as the playback rate, looped or stopped at its end, summed into interleaved stereo.
// Plain C++ with no device: the desktop's OpenAL output and the browser's Web Audio both take it.
#pragma once

#include <cstddef>

namespace kw {

class audio_system;

// Mixes `frames` stereo frames at `rate` samples per second into out (2 * frames floats),
// moving the play cursors of the sources as it goes; a non-looping source stops at its end.
// Sums above full scale are softly limited rather than wrapped.
void mix_sources(audio_system& audio, float* out, size_t frames, int rate);

}  // namespace kw
