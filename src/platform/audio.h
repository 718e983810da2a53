// Audio clips and sources as state. The sound controller sets clip, volume, pitch and loop and
// starts or stops a source; an output backend mixes the playing sources into samples.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace kw {

struct audio_clip {
    std::string path;
    int sample_rate = 44100;
    int channels = 1;
    std::vector<float> samples;  // interleaved; empty plays as silence
    bool pending = false;        // samples still to be made: made when a source first starts the clip
    float seconds() const { return samples.empty() ? 0.f : float(samples.size()) / float(channels * sample_rate); }
};

class audio_system;

class audio_source : public component {
public:
    ~audio_source() override;
    const audio_clip* clip = nullptr;
    float volume = 1;
    float pitch = 1;
    bool loop = false;

    void play();                 // restarts from the beginning, cutting what played
    void play_delayed(float s);  // starts after s seconds of game time
    void stop();
    bool is_playing() const { return playing_; }

    // read by output backends
    double cursor = 0;       // position in sample frames
    float delay_left = 0;    // seconds before a delayed start
    bool pending = false;    // waiting for a delayed start
    bool playing_ = false;
    audio_system* system = nullptr;
    uint32_t starts = 0;     // number of starts, for tests and traces
};

// Keeps loaded clips and every live source; a backend walks `sources()` to mix.
class audio_system {
public:
    // Loads a clip by resource path; answers nullptr (and remembers the failure) if it does not exist.
    // Clips loaded with keep stay until the end (the preloaded effects); others go with release_unused.
    const audio_clip* load(std::string_view path, bool keep = false);
    void set_root(std::string folder) { root_ = std::move(folder); }
    // A clip given directly (the synthesizer registers what it renders).
    void add_clip(audio_clip clip);
    audio_source* add_source(world& w, obj_ref owner);
    void remove_source(audio_source* s);
    const std::vector<audio_source*>& sources() const { return sources_; }
    // Drops clips that no source refers to (music clips are loaded when needed).
    void release_unused();
    // Advances delayed starts and, for backends without output, the play cursors.
    void update(float dt);
    int release_calls = 0;
    // True when no output backend mixes: update() then moves the play cursors itself.
    bool advance_cursors = true;

    // ---- clip provider (the synthesizer) ----
    // Asked before the WAV files for a clip that is not loaded yet; answering true with the clip
    // filled in serves it. The app installs the synthesizer here when `synthesize` is on; the
    // headless runtime, which plays nothing, turns it off and keeps to WAV files and add_clip.
    using clip_provider = std::function<bool(std::string_view path, audio_clip& out)>;
    void set_provider(clip_provider p) { provider_ = std::move(p); }
    bool has_provider() const { return static_cast<bool>(provider_); }
    // Hears every load request, loaded clips included (the app renders music ahead on one).
    using load_listener = std::function<void(std::string_view path)>;
    void set_load_listener(load_listener l) { listener_ = std::move(l); }
    bool loaded(std::string_view path) const;
    bool synthesize = true;
    // A provider may answer a clip as pending (its samples come later, so that nothing is
    // rendered before it is needed). The finisher makes a pending clip's samples when a source
    // starts it; work ahead, given time between frames by the frontend, makes them before that.
    using clip_finisher = std::function<void(audio_clip& clip)>;
    void set_finisher(clip_finisher f) { finisher_ = std::move(f); }
    // Work for at most about budget_s seconds of wall time; answers whether any is left.
    using ahead_worker = std::function<bool(double budget_s)>;
    void set_ahead_worker(ahead_worker w) { ahead_ = std::move(w); }
    bool work_ahead(double budget_s) { return ahead_ && ahead_(budget_s); }
    // Whether the worker has anything to do: a clip pending, or one the provider makes ahead of
    // its load (the music of the stage shown on the title). The frontends give slices while so.
    using ahead_check = std::function<bool()>;
    void set_ahead_check(ahead_check c) { check_ = std::move(c); }
    bool wants_work_ahead() const { return pending_clips() > 0 || (check_ && check_()); }
    // Makes a pending clip ready now (a source starts it); nothing for a ready one.
    void make_ready(const audio_clip* clip);
    // The samples of a pending clip made ahead; false when no clip of that path is pending.
    bool fill(std::string_view path, std::vector<float>&& samples);
    int pending_clips() const;
    // Pending clips a source started before the work ahead had made them (made there and then,
    // a long pause on a slow phone), and the last of them.
    int made_at_once() const { return made_at_once_; }
    const std::string& last_made_at_once() const { return last_at_once_; }
    // What the worker reports of its work: its longest single step (s) and that step's clip.
    double longest_step_s = 0;
    std::string longest_step_clip;
    // ---- end of the clip provider ----

private:
    std::string root_;
    struct entry {
        std::unique_ptr<audio_clip> clip;
        bool keep = false;
    };
    std::vector<entry> clips_;
    std::vector<std::string> missing_;
    std::vector<audio_source*> sources_;
    clip_provider provider_;
    load_listener listener_;
    clip_finisher finisher_;
    ahead_worker ahead_;
    ahead_check check_;
    int made_at_once_ = 0;
    std::string last_at_once_;
};

}  // namespace kw
