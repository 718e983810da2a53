// The sound controller on "main_controler": 44 effects on eight rotating channels, a single-shot
// channel, the stage music with its ending phrase, the surf noise and the volume steps.
#pragma once

#include <array>

#include "core/records.h"
#include "platform/audio.h"
#include "platform/object.h"

namespace kw {

struct runtime;
class general;

struct se_data {
    const char* file;
    float vol;
};

class sound : public behaviour {
public:
    explicit sound(runtime& rt);

    // Links to general, reads the volume steps, adds the channels to the root object and
    // preloads the 44 effect clips. Called when the root scene starts.
    void setup(general& g);
    void update(float frame_dt) override;  // the music fade, at most one step per frame

    void PlaySound(se_name n);
    void PlaySound(se_name n, float pitch);
    void PlaySound_one(se_name n, float pitch);
    void PlaySound_wait(se_name n, float wait);
    void volume_init();
    void bgm_play();
    void bgm_end_play();
    void bgm_stop();
    void bgm_volume_set();
    void bgm_mute(bool onoff);
    void bgm_onoff(bool onoff);
    void music_setting_play();
    void wave_sound_play();
    void wave_sound_stop();

    static constexpr int SEMAX = 44;
    static constexpr int CHMAX = 8;

    std::array<se_data, SEMAX> se_table;
    general* general1 = nullptr;
    std::array<const audio_clip*, SEMAX> clip_se{};
    std::array<audio_source*, CHMAX> audios_se{};
    audio_source* audios_one = nullptr;
    audio_source* audios_bgm = nullptr;
    audio_source* audios_wave = nullptr;
    float time1 = 0;
    int32_t channel_num = 0;
    float volume_bgm_variable = 0;
    float volume_se = 1;
    float volume_bgm_fix = 0.8f;

    // What happened since the last clear, for the simulator trace (no allocation: fixed rings).
    struct trace_event {
        enum kind_t { effect, music_start, music_stop, surf_start, surf_stop } kind;
        se_name se;
        const char* clip;
    };
    static constexpr int TRACE_MAX = 64;
    std::array<trace_event, TRACE_MAX> trace{};
    int trace_count = 0;
    void clear_trace() { trace_count = 0; }
    // How often each sound effect has been played since start (the pad's rumble listens here).
    std::array<uint32_t, SEMAX> played{};

    runtime& rt;

private:
    void note(trace_event::kind_t k, se_name se, const char* clip);
    // The empty slot 36 (and anything outside the table) is never played.
    bool playable(se_name n) const;
    void prepare(audio_source& s, se_name n, float pitch);
    // Stops the music before a new clip; traced only when something was sounding.
    void stop_music_for_change();
    void set_music_clip(const char* path, bool loop);
    // Path of the music source's clip: a static string, so the trace may hold it after the clip
    // itself has been released.
    const char* bgm_path_ = nullptr;
};

// Music of a stage: the loop and its ending phrase.
const char* stage_music(stagename s);
const char* stage_music_end(stagename s);

}  // namespace kw
