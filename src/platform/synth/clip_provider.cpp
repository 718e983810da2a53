// Rendering clips on demand for the audio system, with the music rendered ahead.
#include "platform/synth/clip_provider.h"

#include <algorithm>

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
    return true;
}

bool clip_provider::provide(std::string_view path, audio_clip& out) {
    for (auto it = ready_.begin(); it != ready_.end(); ++it)
        if (it->path == path) {
            out = std::move(*it);  // handed over: the audio system keeps it from now on
            ready_.erase(it);
            return true;
        }
    return render_into(path, out);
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

}  // namespace kw::synth
