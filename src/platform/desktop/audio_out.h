// Sound output through OpenAL: a short queue of stereo buffers, topped up once per displayed
// frame with the mix of the playing audio sources. A machine without a sound device plays
// silence and says so once in the log.
#pragma once

#include <string>
#include <vector>

namespace kw {

struct runtime;

class audio_out {
public:
    // Sample frames per buffer and buffers in the queue: 4 x 512 at 48 kHz is about 43 ms
    // between a sound's start in the game and the speaker.
    static constexpr int RATE = 48000;
    static constexpr int BUFFER_FRAMES = 512;
    static constexpr int BUFFERS = 4;

    audio_out() = default;
    ~audio_out();
    audio_out(const audio_out&) = delete;
    audio_out& operator=(const audio_out&) = delete;

    // Opens the default device; without one answers false and the runtime keeps moving its own
    // cursors (nothing is heard). With one, rt.audio.advance_cursors is set false: from then on
    // this output moves them.
    bool open(runtime& rt);
    // Mixes and queues what the device has played since the last call.
    void pump(runtime& rt);
    // Going to the background stops the output; returning resumes it.
    void pause(bool paused);
    void close();
    bool is_open() const { return device_ != nullptr; }

private:
    void queue_one(runtime& rt, unsigned buffer);
    void* device_ = nullptr;
    void* context_ = nullptr;
    unsigned source_ = 0;
    unsigned buffers_[BUFFERS] = {};
    std::vector<float> mix_;
    std::vector<short> pcm_;
    bool paused_ = false;
};

}  // namespace kw
