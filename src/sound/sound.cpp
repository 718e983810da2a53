// Sound controller: effect channels, stage music with its fade, surf noise, volume steps.
#include "sound/sound.h"

#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

namespace {

// Gains of the four saved volume steps (0 silent .. 3 loudest).
constexpr float SE_LEVEL_GAIN[4] = {0.f, 0.2f, 0.5f, 1.0f};
constexpr float BGM_LEVEL_GAIN[4] = {0.f, 0.2f, 0.4f, 0.8f};

// Music per stage, in stage order. The file numbers do not follow the stage order: moonlight
// plays tune 3 and night tune 2.
constexpr const char* STAGE_LOOP[STAGE_COUNT] = {
    "sound/bgm_kelpora1",  // kanagawa
    "sound/bgm_kelpora3",  // moonlight
    "sound/bgm_kelpora4",  // redfuji
    "sound/bgm_kelpora2",  // night
};
constexpr const char* STAGE_END[STAGE_COUNT] = {
    "sound/bgm_kelpora1end",
    "sound/bgm_kelpora3end",
    "sound/bgm_kelpora4end",
    "sound/bgm_kelpora2end",
};

constexpr const char* WAVE_CLIP = "sound/bgm_wave";
constexpr const char* MUSIC_SAMPLE_CLIP = "sound/se37music";
constexpr float WAVE_GAIN = 0.3f;     // the surf noise sits well under the effects
constexpr float FADE_STEP = 0.01f;    // music volume change per tick

}  // namespace

const char* stage_music(stagename s) {
    int i = static_cast<int>(s);
    return (i >= 0 && i < STAGE_COUNT) ? STAGE_LOOP[i] : nullptr;
}

const char* stage_music_end(stagename s) {
    int i = static_cast<int>(s);
    return (i >= 0 && i < STAGE_COUNT) ? STAGE_END[i] : nullptr;
}

sound::sound(runtime& r)
    : se_table{{
          {"sound/se00dummy", 1.0f},     // DUMMY
          {"sound/se01combo", 0.5f},     // HOWTO
          {"sound/se02btn", 0.8f},       // BTN2
          {"sound/se03btn", 0.6f},       // BTN3
          {"sound/se04btn", 0.8f},       // BTN4
          {"sound/se05wing", 0.8f},      // WING
          {"sound/se06change", 0.8f},    // CHANGE
          {"sound/se07coin", 1.0f},      // COIN
          {"sound/se08wave", 0.7f},      // WAVE1
          {"sound/se09wave", 0.7f},      // WAVE2
          {"sound/se10ha", 1.0f},        // VOICE_MAN1
          {"sound/se11bonus", 0.7f},     // BONUS
          {"sound/se12wave", 0.2f},      // WAVE3
          {"sound/se13fish", 0.5f},      // FISH1
          {"sound/se14whale", 0.3f},     // WHALE
          {"sound/se15chidori", 0.4f},   // CHIDORI
          {"sound/se16bonus", 1.0f},     // BONUS1
          {"sound/se17bonus", 1.0f},     // BONUS2
          {"sound/se18bonus", 0.8f},     // BONUS3
          {"sound/se19voice", 0.8f},     // VOICE_WOM1
          {"sound/se20voice", 0.8f},     // VOICE_FROG1
          {"sound/se21tsuru", 0.6f},     // TSURU
          {"sound/se22azarashi", 1.0f},  // AZARASHI
          {"sound/se23gorika", 0.8f},    // VOICE_GOR1
          {"sound/se24rainbow", 0.8f},   // RAINBOW
          {"sound/se25heike", 0.8f},     // HEIKE1
          {"sound/se26umibouzu", 0.8f},  // UMIBOUZU
          {"sound/se27heike", 0.8f},     // HEIKE2
          {"sound/se28arrow", 0.5f},     // ARROW
          {"sound/se29kaminari", 1.0f},  // KAMINARI
          {"sound/se30oiwa", 1.0f},      // OIWA
          {"sound/se31rockhit", 0.9f},   // ROCKHIT
          {"sound/se32archo", 1.0f},     // ARCHO
          {"sound/se33wind", 1.0f},      // WIND
          {"sound/se34bomb", 0.7f},      // BOMB
          {"sound/se35water", 0.5f},     // WATER_DOBON
          {nullptr, 0.0f},               // 36: no sound in this slot
          {"sound/se37music", 0.8f},     // SETTIG_MUSIC
          {"sound/se38cat", 0.8f},       // CAT1
          {"sound/se39cat", 0.8f},       // CAT2
          {"sound/se40voice", 0.8f},     // VOICE_MAN2
          {"sound/se41voice", 0.5f},     // VOICE_WOM2
          {"sound/se42voice", 0.8f},     // VOICE_FROG2
          {"sound/se43voice", 0.8f},     // VOICE_GOR2
      }},
      rt(r) {}

void sound::setup(general& g) {
    general1 = &g;
    volume_init();
    obj_ref root = general1->owner;
    for (auto& ch : audios_se) ch = rt.audio.add_source(rt.objects, root);
    audios_one = rt.audio.add_source(rt.objects, root);
    audios_bgm = rt.audio.add_source(rt.objects, root);
    audios_wave = rt.audio.add_source(rt.objects, root);
    for (int i = 0; i < SEMAX; ++i) {
        const char* f = se_table[i].file;
        clip_se[i] = (f && *f) ? rt.audio.load(f, true) : nullptr;
    }
}

// The fade runs on the game's tick, but never more than one step per displayed frame: on a slow
// device the music simply fades more slowly.
void sound::update(float frame_dt) {
    if (!audios_bgm) return;
    constexpr float tick = 1.0f / general::FRAMERATE;
    time1 += frame_dt;
    if (time1 > tick) {
        float v = audios_bgm->volume;
        const float target = volume_bgm_variable;
        if (v < target) {
            v += FADE_STEP;
            if (v > 1) v = 1;
        }
        // an overshoot of the climb is taken back in the same tick, so the music rests just
        // under the target rather than oscillating around it
        if (v > target) {
            v -= FADE_STEP;
            if (v < 0) v = 0;
        }
        audios_bgm->volume = v;
        time1 -= tick;
    }
}

bool sound::playable(se_name n) const {
    int i = static_cast<int>(n);
    return i >= 0 && i < SEMAX && se_table[i].file && *se_table[i].file;
}

void sound::prepare(audio_source& s, se_name n, float pitch) {
    int i = static_cast<int>(n);
    s.volume = volume_se * se_table[i].vol;
    s.clip = clip_se[i];
    s.loop = false;
    s.pitch = pitch;
}

void sound::PlaySound(se_name n) { PlaySound(n, 1.0f); }

void sound::PlaySound(se_name n, float pitch) {
    if (!playable(n)) return;
    int c = channel_num;
    audio_source& s = *audios_se[c];
    prepare(s, n, pitch);
    s.play();
    channel_num = (c + 1 > CHMAX - 1) ? 0 : c + 1;
    note(trace_event::effect, n, nullptr);
}

void sound::PlaySound_one(se_name n, float pitch) {
    if (!playable(n)) return;
    prepare(*audios_one, n, pitch);
    audios_one->play();
    note(trace_event::effect, n, nullptr);
}

void sound::PlaySound_wait(se_name n, float wait) {
    if (!playable(n)) return;
    prepare(*audios_one, n, 1.0f);
    audios_one->play_delayed(wait);
    note(trace_event::effect, n, nullptr);
}

void sound::volume_init() {
    int se = general1->save1.volume_se;
    int bgm = general1->save1.volume_bgm;
    if (se >= 0 && se <= 3) volume_se = SE_LEVEL_GAIN[se];
    if (bgm >= 0 && bgm <= 3) volume_bgm_fix = BGM_LEVEL_GAIN[bgm];
}

// The trace notes a stop only when it silences something: a start on a quiet music source
// shows as a bare music_start. bgm_stop and bgm_onoff(false) always note their stop.
void sound::stop_music_for_change() {
    if (audios_bgm->is_playing()) note(trace_event::music_stop, se_name::DUMMY, bgm_path_);
    audios_bgm->stop();
}

void sound::set_music_clip(const char* path, bool loop) {
    bgm_path_ = path;
    audios_bgm->clip = path ? rt.audio.load(path) : nullptr;
    audios_bgm->loop = loop;
}

void sound::bgm_play() {
    stop_music_for_change();
    set_music_clip(stage_music(general1->pdata.stage), true);
    audios_bgm->play();
    note(trace_event::music_start, se_name::DUMMY, bgm_path_);
    bgm_volume_set();
    rt.audio.release_unused();
}

void sound::bgm_end_play() {
    stop_music_for_change();
    set_music_clip(stage_music_end(general1->pdata.stage), false);
    audios_bgm->play();
    note(trace_event::music_start, se_name::DUMMY, bgm_path_);
    rt.audio.release_unused();
}

void sound::bgm_stop() {
    audios_bgm->stop();
    note(trace_event::music_stop, se_name::DUMMY, bgm_path_);
    rt.audio.release_unused();
}

void sound::bgm_volume_set() {
    volume_bgm_variable = volume_bgm_fix;
    audios_bgm->volume = volume_bgm_fix;
}

void sound::bgm_mute(bool onoff) { volume_bgm_variable = onoff ? 0.f : volume_bgm_fix; }

void sound::bgm_onoff(bool onoff) {
    if (onoff) {
        audios_bgm->play();
        note(trace_event::music_start, se_name::DUMMY, bgm_path_);
    } else {
        audios_bgm->stop();
        note(trace_event::music_stop, se_name::DUMMY, bgm_path_);
    }
}

void sound::music_setting_play() {
    stop_music_for_change();
    set_music_clip(MUSIC_SAMPLE_CLIP, false);
    bgm_volume_set();
    audios_bgm->play();
    note(trace_event::music_start, se_name::DUMMY, bgm_path_);
    rt.audio.release_unused();
}

void sound::wave_sound_play() {
    if (audios_wave->is_playing()) note(trace_event::surf_stop, se_name::DUMMY, WAVE_CLIP);
    audios_wave->stop();
    audios_wave->clip = rt.audio.load(WAVE_CLIP);
    audios_wave->volume = volume_se * WAVE_GAIN;
    audios_wave->loop = true;
    audios_wave->play();
    note(trace_event::surf_start, se_name::DUMMY, WAVE_CLIP);
    rt.audio.release_unused();
}

void sound::wave_sound_stop() {
    audios_wave->stop();
    note(trace_event::surf_stop, se_name::DUMMY, WAVE_CLIP);
    rt.audio.release_unused();
}

// A full ring drops the rest of the tick's events: the trace must never allocate.
void sound::note(trace_event::kind_t k, se_name se, const char* clip) {
    if (k == trace_event::effect && static_cast<size_t>(se) < played.size()) ++played[static_cast<size_t>(se)];
    if (trace_count >= TRACE_MAX) return;
    trace[trace_count++] = trace_event{k, se, clip};
}

}  // namespace kw
