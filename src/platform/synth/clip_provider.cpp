// Rendering clips when they are needed or in slices ahead, with the music rendered ahead.
#include "platform/synth/clip_provider.h"

#include <algorithm>
#include <chrono>

namespace kw::synth {

bool clip_provider::open(const std::string& sound_dir, std::string& err) { return lib_.open(sound_dir, err); }

bool clip_provider::render_into(std::string_view path, audio_clip& out) {
    if (!lib_.has(path)) {
        error_ = std::string(path) + ": no score";
        return false;
    }
    std::vector<float> samples;
    if (!lib_.render(path, samples, error_)) return false;
    ++renders_;
    out.path.assign(path);
    out.sample_rate = RATE;
    out.channels = 1;
    out.samples = std::move(samples);
    out.pending = false;
    return true;
}

bool clip_provider::provide(std::string_view path, audio_clip& out) {
    for (auto it = ready_.begin(); it != ready_.end(); ++it)
        if (it->path == path) {
            out = std::move(*it);  // handed over: the audio system keeps it from now on
            ready_.erase(it);
            return true;
        }
    if (!lib_.has(path)) {
        error_ = std::string(path) + ": no score";
        return false;
    }
    auto known = std::find_if(pending_.begin(), pending_.end(), [&](const pending_clip& p) { return p.path == path; });
    if (known == pending_.end()) {
        auto sc = std::make_unique<score>();
        if (!lib_.load_score(path, *sc, error_)) return false;
        pending_.push_back({std::string(path), std::move(sc), nullptr});
    } else {
        known->held = false;  // the audio system has it now: it is filled when made
    }
    out.path.assign(path);
    out.sample_rate = RATE;
    out.channels = 1;
    out.samples.clear();
    out.pending = true;
    return true;
}

std::vector<float> clip_provider::render_pending(pending_clip& p) {
    ++renders_;
    if (!p.job) return render(*p.sc);
    return p.job->take();
}

void clip_provider::finish(audio_clip& clip) {
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const pending_clip& p) { return p.path == clip.path; });
    if (it == pending_.end()) {
        // not ours, or made already and handed to another copy: render it afresh
        audio_clip fresh;
        if (render_into(clip.path, fresh)) clip.samples = std::move(fresh.samples);
        clip.pending = false;
        return;
    }
    clip.samples = render_pending(*it);
    clip.pending = false;
    pending_.erase(it);
}

// The clips named first, then the other loaded clips (a run plays any effect at any time), then
// those held for a load to come (the music: the title queues it only once every effect is made).
clip_provider::pending_clip* clip_provider::next_ahead() {
    for (const std::string& f : first_)
        for (auto& p : pending_)
            if (p.path == f) return &p;
    for (auto& p : pending_)
        if (!p.held) return &p;
    return pending_.empty() ? nullptr : &pending_.front();
}

bool clip_provider::step_ahead(audio_system& audio) {
    pending_clip* p = next_ahead();
    if (!p) return false;
    if (!p->job) {
        // making the job (its buffers) is a step of its own
        p->job = std::make_unique<render_job>(std::move(*p->sc));
        p->sc.reset();
        return true;
    }
    p->job->step();
    if (!p->job->done()) return true;
    std::vector<float> samples = render_pending(*p);
    const std::string path = p->path;
    const bool held = p->held;
    pending_.erase(pending_.begin() + (p - pending_.data()));
    // a clip that was dropped meanwhile is made again if it is loaded again; a held one waits
    // for its load
    if (!audio.fill(path, std::move(samples)) && held) {
        audio_clip c;
        c.path = path;
        c.sample_rate = RATE;
        c.channels = 1;
        c.samples = std::move(samples);
        ready_.push_back(std::move(c));
    }
    return true;
}

// A step is not cut: the next one starts only while the longest step of this slice would still
// end within the budget, so that a slice overruns by less than one step (the first always runs).
bool clip_provider::work_ahead(audio_system& audio, double budget_s) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(budget_s));
    clock::duration longest{0};
    for (auto now = clock::now(); now + longest < deadline;) {
        const pending_clip* p = next_ahead();
        const std::string path = p ? p->path : std::string();
        if (!step_ahead(audio)) return false;
        const auto after = clock::now();
        longest = std::max(longest, after - now);
        const double s = std::chrono::duration<double>(after - now).count();
        if (s > longest_step_) {
            longest_step_ = s;
            longest_clip_ = path;
        }
        now = after;
    }
    return !pending_.empty();
}

void clip_provider::prefetch(const std::vector<std::string_view>& paths) {
    ready_.erase(std::remove_if(ready_.begin(), ready_.end(),
                                [&](const audio_clip& c) {
                                    return std::find(paths.begin(), paths.end(), std::string_view(c.path)) == paths.end();
                                }),
                 ready_.end());
    for (std::string_view p : paths) {
        if (p.empty()) continue;
        bool have = std::any_of(ready_.begin(), ready_.end(), [&](const audio_clip& c) { return c.path == p; });
        if (have) continue;
        audio_clip c;
        if (render_into(p, c)) ready_.push_back(std::move(c));
    }
}

void clip_provider::make_ahead(const std::vector<std::string_view>& paths) {
    const auto asked = [&](std::string_view p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
    ready_.erase(std::remove_if(ready_.begin(), ready_.end(), [&](const audio_clip& c) { return !asked(c.path); }),
                 ready_.end());
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const pending_clip& c) { return c.held && !asked(c.path); }),
                   pending_.end());
    for (std::string_view p : paths) {
        if (p.empty() || holds(p)) continue;
        if (std::any_of(pending_.begin(), pending_.end(), [&](const pending_clip& c) { return c.path == p; }))
            continue;  // loaded and pending already: the slices make it in its turn
        auto sc = std::make_unique<score>();
        if (!lib_.load_score(p, *sc, error_)) continue;  // made (and refused) when it loads
        pending_.push_back({std::string(p), std::move(sc), nullptr, true});
    }
}

bool clip_provider::holds(std::string_view path) const {
    return std::any_of(ready_.begin(), ready_.end(), [&](const audio_clip& c) { return c.path == path; }) ||
           std::any_of(pending_.begin(), pending_.end(), [&](const pending_clip& c) { return c.held && c.path == path; });
}

}  // namespace kw::synth
