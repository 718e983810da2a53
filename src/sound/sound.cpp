// Sound controller. (being written)
#include "sound/sound.h"

#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

sound::sound(runtime& r) : se_table{}, rt(r) {}
void sound::setup(general& g) { general1 = &g; }
void sound::update(float) {}
void sound::PlaySound(se_name) {}
void sound::PlaySound(se_name, float) {}
void sound::PlaySound_one(se_name, float) {}
void sound::PlaySound_wait(se_name, float) {}
void sound::volume_init() {}
void sound::bgm_play() {}
void sound::bgm_end_play() {}
void sound::bgm_stop() {}
void sound::bgm_volume_set() {}
void sound::bgm_mute(bool) {}
void sound::bgm_onoff(bool) {}
void sound::music_setting_play() {}
void sound::wave_sound_play() {}
void sound::wave_sound_stop() {}
void sound::note(trace_event::kind_t, se_name, const char*) {}
const char* stage_music(stagename) { return ""; }
const char* stage_music_end(stagename) { return ""; }

}  // namespace kw
