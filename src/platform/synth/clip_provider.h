// The synthesizer as the audio system's clip provider: a clip "sound/NAME" is rendered from
// assets/sound/NAME.score when it is first loaded. Music can be rendered ahead (prefetch) at a
// moment when a pause does not show, and is then handed over without rendering again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/synth/synth.h"

namespace kw::synth {

class clip_provider {
public:
    bool open(const std::string& sound_dir, std::string& err);
    // Fills `out` (mono, RATE) for a clip of the library; false for an unknown or broken one,
    // with the reason in last_error().
    bool provide(std::string_view path, audio_clip& out);
    // Renders these clips now unless already waiting, and drops every other clip waiting: only
    // the music about to play is held.
    void prefetch(const std::vector<std::string_view>& paths);
    const std::string& last_error() const { return error_; }
    int renders() const { return renders_; }
    size_t waiting() const { return ready_.size(); }
    const library& lib() const { return lib_; }

private:
    bool render_into(std::string_view path, audio_clip& out);
    library lib_;
    std::vector<audio_clip> ready_;
    std::string error_;
    int renders_ = 0;
};

}  // namespace kw::synth
