// OpenAL streaming of the software mix.
#include "platform/desktop/audio_out.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>

#include "platform/audio_mix.h"
#include "platform/runtime.h"

namespace kw {

audio_out::~audio_out() { close(); }

bool audio_out::open(runtime& rt) {
    // Opening again starts from nothing; close() returns at once when no device is open.
    close();
    ALCdevice* dev = alcOpenDevice(nullptr);
    if (!dev) {
        rt.log.write("sound: no audio device, playing silence");
        return false;
    }
    // The frequency is a request. If the device runs at another rate OpenAL resamples, so the
    // buffers are still filled at RATE.
    const ALCint attrs[] = {ALC_FREQUENCY, RATE, 0};
    ALCcontext* ctx = alcCreateContext(dev, attrs);
    if (!ctx || !alcMakeContextCurrent(ctx)) {
        if (ctx) alcDestroyContext(ctx);
        alcCloseDevice(dev);
        rt.log.write("sound: the audio device cannot be used, playing silence");
        return false;
    }
    device_ = dev;
    context_ = ctx;
    alGenSources(1, &source_);
    alGenBuffers(BUFFERS, buffers_);
    alSourcef(source_, AL_GAIN, 1.f);
    mix_.assign(2 * BUFFER_FRAMES, 0.f);
    pcm_.assign(2 * BUFFER_FRAMES, 0);
    // From here mix_sources moves the cursors; if update() moved them too, each sound would
    // advance twice.
    rt.audio.advance_cursors = false;
    // The whole queue is filled before playback starts, so the source begins with 4 x 512 frames
    // in hand.
    for (unsigned b : buffers_) queue_one(rt, b);
    alSourcePlay(source_);
    return true;
}

void audio_out::queue_one(runtime& rt, unsigned buffer) {
    mix_sources(rt.audio, mix_.data(), BUFFER_FRAMES, RATE);
    for (size_t i = 0; i < mix_.size(); ++i)
        pcm_[i] = static_cast<short>(std::lround(std::clamp(mix_[i], -1.f, 1.f) * 32767.f));
    alBufferData(buffer, AL_FORMAT_STEREO16, pcm_.data(), static_cast<ALsizei>(pcm_.size() * sizeof(short)), RATE);
    alSourceQueueBuffers(source_, 1, &buffer);
}

void audio_out::pump(runtime& rt) {
    // While paused this must return early, or the state check below would start the source again.
    if (!device_ || paused_) return;
    ALint done = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &done);
    // A buffer can be refilled only once it is unqueued; each goes straight back, so the queue
    // keeps its BUFFERS entries.
    while (done-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source_, 1, &b);
        queue_one(rt, b);
    }
    // a long frame let the queue run dry: start again with what is queued
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(source_);
}

void audio_out::pause(bool paused) {
    if (!device_ || paused == paused_) return;
    paused_ = paused;
    if (paused) alSourcePause(source_);
    else alSourcePlay(source_);
}

void audio_out::close() {
    if (!device_) return;
    // Order matters: OpenAL refuses to delete buffers still attached to a source, and the context
    // has to be released before it is destroyed and the device closed.
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    alDeleteBuffers(BUFFERS, buffers_);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(context_));
    alcCloseDevice(static_cast<ALCdevice*>(device_));
    device_ = context_ = nullptr;
}

}  // namespace kw
