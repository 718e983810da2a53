// Audio clip cache (WAV files or clips registered by the synthesizer) and source state.
#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/file_read.h"

namespace kw {

// The system keeps plain pointers to its sources, so a dying source must leave that list or
// update() and release_unused() would read freed memory. A source not made by add_source() may
// have no system.
audio_source::~audio_source() {
    if (system) system->remove_source(this);
}

// Starts over from the first frame even when already playing, and cancels a delayed start. A clip
// still pending is made here first, so the sound doesn't begin without samples.
void audio_source::play() {
    if (clip && clip->pending && system) system->make_ready(clip);
    cursor = 0;
    pending = false;
    delay_left = 0;
    playing_ = true;
    ++starts;
}

// Silences whatever the source was playing; update() counts the delay down, and only then does the
// start count in starts.
void audio_source::play_delayed(float s) {
    // made now rather than when it is due, in the middle of another tick's work
    if (clip && clip->pending && system) system->make_ready(clip);
    cursor = 0;
    playing_ = false;
    pending = true;
    delay_left = s;
}

void audio_source::stop() {
    playing_ = false;
    pending = false;
    cursor = 0;
}

namespace {

// The top byte is widened to unsigned before its shift, since a byte of 128 or more would not fit
// a signed int.
uint32_t rd32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t rd16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

// 16-bit PCM or 32-bit float WAV; anything else is refused.
bool read_wav(const std::string& file, audio_clip& out) {
    // On failure the clip may already hold a format or rate, so the caller must discard it, as
    // load() does.
    std::string bytes;
    if (!read_whole_file(file, bytes)) return false;
    std::vector<unsigned char> b(bytes.begin(), bytes.end());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) return false;
    size_t p = 12;
    int fmt = 0, bits = 0;
    while (p + 8 <= b.size()) {
        uint32_t len = rd32(&b[p + 4]);
        size_t body = p + 8;
        // A chunk claiming more bytes than the file holds ends the read, which keeps the copies
        // below inside the buffer.
        if (body + len > b.size()) return false;
        if (!std::memcmp(&b[p], "fmt ", 4) && len >= 16) {
            fmt = rd16(&b[body]);
            out.channels = rd16(&b[body + 2]);
            out.sample_rate = static_cast<int>(rd32(&b[body + 4]));
            bits = rd16(&b[body + 14]);
        } else if (!std::memcmp(&b[p], "data", 4)) {
            if (out.channels < 1 || out.channels > 2 || out.sample_rate < 8000) return false;
            if (fmt == 1 && bits == 16) {
                // Channels stay interleaved. Samples scale to -1 up to just under 1: -32768 gives
                // -1 and 16384 gives 0.5.
                out.samples.resize(len / 2);
                for (size_t i = 0; i < out.samples.size(); ++i)
                    out.samples[i] = int16_t(rd16(&b[body + 2 * i])) / 32768.f;
            } else if (fmt == 3 && bits == 32) {
                out.samples.resize(len / 4);
                std::memcpy(out.samples.data(), &b[body], out.samples.size() * 4);
            } else {
                return false;
            }
            return true;
        }
        // Chunks start on even offsets: a body of 5 bytes is followed by one pad byte, so p moves
        // on by 8 + 5 + 1 = 14.
        p = body + len + (len & 1);
    }
    return false;
}

}  // namespace

const audio_clip* audio_system::load(std::string_view path, bool keep) {
    if (listener_) listener_(path);
    for (auto& e : clips_)
        if (e.clip->path == path) {
            // Keeping is only ever switched on; a later load without keep doesn't make the clip
            // releasable again.
            e.keep = e.keep || keep;
            return e.clip.get();
        }
    // A path that failed once is not tried again until add_clip() supplies it.
    if (std::find(missing_.begin(), missing_.end(), path) != missing_.end()) return nullptr;
    auto c = std::make_unique<audio_clip>();
    c->path.assign(path);
    // the provider first (its clip keeps the path it was asked for), then a WAV file
    bool provided = provider_ && provider_(path, *c);
    if (provided) c->path.assign(path);
    if (!provided && (root_.empty() || !read_wav(root_ + "/" + std::string(path) + ".wav", *c))) {
        missing_.emplace_back(path);
        return nullptr;
    }
    clips_.push_back({std::move(c), keep});
    return clips_.back().clip.get();
}

void audio_system::make_ready(const audio_clip* clip) {
    for (auto& e : clips_) {
        if (e.clip.get() != clip || !e.clip->pending) continue;
        ++made_at_once_;
        last_at_once_ = e.clip->path;
        if (finisher_) finisher_(*e.clip);
        e.clip->pending = false;  // with no finisher it stays silent, as an empty clip does
        return;
    }
}

// Only a pending clip accepts samples. On false, for an unknown or already finished clip, the
// caller's vector is left untouched.
bool audio_system::fill(std::string_view path, std::vector<float>&& samples) {
    for (auto& e : clips_)
        if (e.clip->path == path && e.clip->pending) {
            e.clip->samples = std::move(samples);
            e.clip->pending = false;
            return true;
        }
    return false;
}

int audio_system::pending_clips() const {
    return static_cast<int>(std::count_if(clips_.begin(), clips_.end(), [](const entry& e) { return e.clip->pending; }));
}

bool audio_system::loaded(std::string_view path) const {
    return std::any_of(clips_.begin(), clips_.end(), [&](const entry& e) { return e.clip->path == path; });
}

// An existing clip is overwritten in place, so pointers that sources hold to it remain valid.
void audio_system::add_clip(audio_clip clip) {
    for (auto& e : clips_)
        if (e.clip->path == clip.path) {
            *e.clip = std::move(clip);
            e.keep = true;
            return;
        }
    missing_.erase(std::remove(missing_.begin(), missing_.end(), clip.path), missing_.end());
    clips_.push_back({std::make_unique<audio_clip>(std::move(clip)), true});
}

audio_source* audio_system::add_source(world& w, obj_ref owner) {
    audio_source* s = w.add_component<audio_source>(owner);
    s->system = this;
    sources_.push_back(s);
    return s;
}

void audio_system::remove_source(audio_source* s) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

// Frees clips that are neither kept nor set on a registered source, playing or not. Any other
// pointer to such a clip dangles afterwards; a later load() builds it anew.
void audio_system::release_unused() {
    ++release_calls;
    clips_.erase(std::remove_if(clips_.begin(), clips_.end(),
                                [&](const entry& e) {
                                    if (e.keep) return false;
                                    for (auto* s : sources_)
                                        if (s->clip == e.clip.get()) return false;
                                    return true;
                                }),
                 clips_.end());
}

void audio_system::update(float dt) {
    for (auto* s : sources_) {
        if (s->pending) {
            // Delays run down even while advance_cursors is off.
            s->delay_left -= dt;
            if (s->delay_left <= 0) {
                s->pending = false;
                s->playing_ = true;
                s->cursor = 0;
                ++s->starts;
            }
        }
        if (advance_cursors && s->playing_) {
            if (!s->clip || s->clip->samples.empty()) {
                if (!s->loop) s->playing_ = false;  // an empty clip plays as an instant of silence
                continue;
            }
            // The cursor counts frames, not samples: 88200 stereo samples are 44100 frames.
            double frames = double(s->clip->samples.size() / size_t(s->clip->channels));
            s->cursor += double(dt) * s->clip->sample_rate * s->pitch;
            if (s->cursor >= frames) {
                // The overshoot carries into the next round: at 1030 of 1000 frames the loop
                // resumes at 30.
                if (s->loop) s->cursor = std::fmod(s->cursor, frames);
                else s->stop();
            }
        }
    }
}

}  // namespace kw
