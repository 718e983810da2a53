// The synthesizer as the audio system's clip provider: a clip "sound/NAME" comes from
// assets/sound/NAME.score. Its score is read when the clip is loaded (a broken one is refused
// then), but its samples are made only when they are needed: when a source first starts the clip,
// or before that in short slices of work between frames, the clips named first before the others.
// Music can be rendered ahead (prefetch) at a moment when a pause does not show, and is then
// handed over without rendering again.
#pragma once

#include <memory>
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
    // with the reason in last_error(). A clip rendered ahead (prefetch) is handed over whole;
    // any other is answered pending: its score read and checked, its samples not made yet.
    bool provide(std::string_view path, audio_clip& out);
    // Makes the samples of a pending clip now, going on from what was done ahead.
    void finish(audio_clip& clip);
    // Renders pending clips step by step for about budget_s seconds of wall time; a finished
    // clip goes to `audio` (audio_system::fill). Answers whether any pending clip is left.
    bool work_ahead(audio_system& audio, double budget_s);
    // One step of that work; false when no clip is pending.
    bool step_ahead(audio_system& audio);
    // The clips to make ahead before the others (those a player hears first), in this order.
    void set_first(std::vector<std::string> paths) { first_ = std::move(paths); }
    // Renders these clips now unless already waiting, and drops every other clip waiting: only
    // the music about to play is held.
    void prefetch(const std::vector<std::string_view>& paths);
    // The same held clips made in the slices instead, after the loaded ones: queued unless made
    // or queued already, and every other clip held or queued so is dropped. One still unmade
    // when it plays is finished there and then, as any pending clip.
    void make_ahead(const std::vector<std::string_view>& paths);
    // Whether the clip is held (made ahead) or queued to be.
    bool holds(std::string_view path) const;
    // The longest single step of the work ahead so far (s) and the clip it was made for.
    double longest_step() const { return longest_step_; }
    const std::string& longest_step_clip() const { return longest_clip_; }
    const std::string& last_error() const { return error_; }
    int renders() const { return renders_; }
    size_t waiting() const { return ready_.size(); }
    size_t pending() const { return pending_.size(); }
    const library& lib() const { return lib_; }

private:
    // A clip answered pending: its score, and the render once it has begun.
    struct pending_clip {
        std::string path;
        std::unique_ptr<score> sc;
        std::unique_ptr<render_job> job;
        bool held = false;  // queued by make_ahead and not loaded yet: kept once made
    };
    bool render_into(std::string_view path, audio_clip& out);
    std::vector<float> render_pending(pending_clip& p);
    pending_clip* next_ahead();
    library lib_;
    std::vector<audio_clip> ready_;
    std::vector<pending_clip> pending_;
    std::vector<std::string> first_;
    std::string error_;
    int renders_ = 0;
    double longest_step_ = 0;
    std::string longest_clip_;
};

}  // namespace kw::synth
