// The sound controller as the root scene sets it up: effect channels, volume steps, the music
// fade, stage music, the single-shot channel, clip release and the trace ring.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/general.h"
#include "loop/app.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "tests/alloc_counter.h"
#include "tests/test_app.h"

namespace kw {
namespace {

// At exactly 1/60 s the first frame may only fill the fade's accumulator. The extra 1e-5 s makes
// every frame worth a step, and it adds up to just 0.0012 s over 120 frames, so frame counts can
// be read as tick counts.
constexpr float FRAME = 1.0f / 60.0f + 1e-5f;  // a displayed frame just over one tick

// Clip of `seconds` of quiet noise, registered under a resource path.
audio_clip synth_clip(const std::string& path, float seconds) {
    audio_clip c;
    c.path = path;
    c.sample_rate = 8000;
    // The length comes from the sample count: 0.5 s gives 4000 samples and 2 s gives 16000. Tests
    // that wait for a clip to end rely on these lengths.
    c.samples.assign(static_cast<size_t>(seconds * 8000), 0.01f);
    return c;
}

// The whole app started as the game starts it. With clips, every effect, music and surf clip
// exists (half a second each, music two seconds); without, every load fails.
struct sound_app {
    // Members are destroyed in reverse order, so the app goes before the runtime it was started
    // on, and the folder goes last. Keep this order when adding members.
    test::temp_folder data;
    std::unique_ptr<runtime> rt = std::make_unique<runtime>();
    app a;
    std::string err;
    bool ok = false;

    explicit sound_app(bool with_clips = true) {
        // The platform, the screen size, the data folder and the clips all have to be in place
        // before start_app, because the sound controller loads its effect clips while the app
        // starts.
        make_headless(*rt);
        rt->device.screen_width = 1080;
        rt->device.screen_height = 1920;
        rt->data.set_folder(data.path);
        if (with_clips) {
            // A throwaway controller supplies the file names, so the clips follow the real table
            // and need no second list here. Rows with a null or empty file are passed over.
            sound probe(*rt);  // the table is filled at construction
            for (const se_data& row : probe.se_table)
                if (row.file && *row.file) rt->audio.add_clip(synth_clip(row.file, 0.5f));
            for (int s = 0; s < STAGE_COUNT; ++s) {
                rt->audio.add_clip(synth_clip(stage_music(stagename(s)), 2.0f));
                rt->audio.add_clip(synth_clip(stage_music_end(stagename(s)), 2.0f));
            }
            rt->audio.add_clip(synth_clip("sound/bgm_wave", 2.0f));
        }
        // A constructor cannot use ASSERT, so the outcome is kept in ok and err for START_APP to
        // look at.
        ok = start_app(*rt, KELPORA_ASSET_DIR, a, err);
    }
    sound& snd() { return *a.snd; }
    general& gen() { return *a.gen; }
    // Writing the saved levels alone changes nothing audible; volume_init turns them into gains.
    // Music that is already playing keeps its volume even then, until bgm_play or bgm_volume_set
    // applies the new gain.
    void levels(int se, int bgm) {
        gen().save1.volume_se = se;
        gen().save1.volume_bgm = bgm;
        snd().volume_init();
    }
    float bgm_volume() { return snd().audios_bgm->volume; }
};

// This is a macro because ASSERT_TRUE returns from the function it stands in, which has to be the
// test itself. With no further argument the braces are empty and with_clips stays true.
#define START_APP(name, ...)     \
    sound_app name{__VA_ARGS__}; \
    ASSERT_TRUE(name.ok) << name.err

TEST(sound_setup, table_rows_follow_their_index) {
    START_APP(t);
    const sound& s = t.snd();
    for (int i = 0; i < sound::SEMAX; ++i) {
        const se_data& row = s.se_table[i];
        // Row 36 is the one gap in the table: no file and gain 0. The other rows must have a name
        // that carries their own index and a gain above 0 and up to 1.
        if (i == 36) {
            EXPECT_TRUE(row.file == nullptr || *row.file == '\0');
            EXPECT_EQ(row.vol, 0.f);
            continue;
        }
        ASSERT_NE(row.file, nullptr) << i;
        // Two digits are always printed, so index 7 asks for sound/se07. A row that slipped by one
        // place would fail here even if its name and gain were valid.
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "sound/se%02d", i);
        EXPECT_EQ(std::string(row.file).rfind(prefix, 0), 0u) << i << " " << row.file;
        EXPECT_GT(row.vol, 0.f) << i;
        EXPECT_LE(row.vol, 1.f) << i;
    }
    struct row_case {
        se_name n;
        const char* file;
        float vol;
    };
    // These rows pin names to exact files and gains. The loop above could not notice an enumerator
    // that points to the wrong row, or a gain that changed within its range.
    const row_case spot[] = {
        {se_name::DUMMY, "sound/se00dummy", 1.0f},        {se_name::HOWTO, "sound/se01combo", 0.5f},
        {se_name::VOICE_MAN1, "sound/se10ha", 1.0f},      {se_name::WAVE3, "sound/se12wave", 0.2f},
        {se_name::WHALE, "sound/se14whale", 0.3f},        {se_name::CHIDORI, "sound/se15chidori", 0.4f},
        {se_name::VOICE_GOR1, "sound/se23gorika", 0.8f},  {se_name::ROCKHIT, "sound/se31rockhit", 0.9f},
        {se_name::WATER_DOBON, "sound/se35water", 0.5f},  {se_name::SETTIG_MUSIC, "sound/se37music", 0.8f},
        {se_name::VOICE_WOM2, "sound/se41voice", 0.5f},   {se_name::VOICE_GOR2, "sound/se43voice", 0.8f},
    };
    for (const row_case& c : spot) {
        EXPECT_STREQ(s.se_table[int(c.n)].file, c.file);
        EXPECT_EQ(s.se_table[int(c.n)].vol, c.vol) << c.file;
    }
}

TEST(sound_setup, channels_on_the_root_object_and_clips_preloaded) {
    START_APP(t);
    sound& s = t.snd();
    EXPECT_EQ(s.general1, t.a.gen);
    // Every source is gathered into one list, so a single loop can show that they all sit on the
    // root object and that no two roles share a source. Shared sources would cut each other's
    // sounds.
    std::vector<audio_source*> all(s.audios_se.begin(), s.audios_se.end());
    all.push_back(s.audios_one);
    all.push_back(s.audios_bgm);
    all.push_back(s.audios_wave);
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_NE(all[i], nullptr) << i;
        EXPECT_TRUE(all[i]->owner == t.a.main_controler) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i], all[j]);
    }
    for (int i = 0; i < sound::SEMAX; ++i) {
        if (i == 36) {
            EXPECT_EQ(s.clip_se[i], nullptr);
            continue;
        }
        ASSERT_NE(s.clip_se[i], nullptr) << i;
        EXPECT_EQ(s.clip_se[i]->path, s.se_table[i].file);
    }
    // preloaded clips survive every release
    t.rt->audio.release_unused();
    // Getting the same pointer back shows that the clip was kept through the release and not
    // loaded a second time.
    EXPECT_EQ(t.rt->audio.load(s.se_table[7].file), s.clip_se[7]);
}

TEST(sound_setup, missing_clips_play_as_silence) {
    START_APP(t, false);
    sound& s = t.snd();
    for (const audio_clip* c : s.clip_se) EXPECT_EQ(c, nullptr);
    // An effect without a clip still takes a channel and counts as playing until the audio is next
    // updated. Callers therefore need no special case for a missing file.
    s.PlaySound(se_name::COIN);
    EXPECT_EQ(s.audios_se[0]->clip, nullptr);
    EXPECT_TRUE(s.audios_se[0]->is_playing());
    s.bgm_play();
    s.wave_sound_play();
    EXPECT_EQ(s.audios_bgm->clip, nullptr);
    EXPECT_EQ(s.audios_wave->clip, nullptr);
    for (int i = 0; i < 3; ++i) t.rt->frame(FRAME);
    EXPECT_FALSE(s.audios_se[0]->is_playing());  // the instant of silence is over
    EXPECT_EQ(s.channel_num, 1);
}

TEST(sound_effects, ninth_effect_in_a_tick_restarts_channel_zero) {
    START_APP(t);
    sound& s = t.snd();
    s.audios_se[0]->loop = true;  // left over from elsewhere: an effect never loops
    const se_name nine[] = {se_name::COIN,   se_name::FISH1, se_name::WING,  se_name::BOMB,  se_name::WIND,
                            se_name::ARCHO,  se_name::OIWA,  se_name::WHALE, se_name::KAMINARI};
    // Effects take the channels in turn. The first eight land on 0 to 7, the ninth starts channel
    // 0 again, and the next in line is 1. Only the ninth has pitch 1.5, so channel 0 shows whose
    // settings it holds.
    for (int i = 0; i < 9; ++i) s.PlaySound(nine[i], i == 8 ? 1.5f : 1.0f);
    EXPECT_EQ(s.channel_num, 1);
    EXPECT_EQ(s.audios_se[0]->starts, 2u);
    EXPECT_EQ(s.audios_se[0]->clip, s.clip_se[int(se_name::KAMINARI)]);
    EXPECT_EQ(s.audios_se[0]->pitch, 1.5f);
    EXPECT_FALSE(s.audios_se[0]->loop);
    for (int c = 1; c < sound::CHMAX; ++c) {
        EXPECT_EQ(s.audios_se[c]->starts, 1u) << c;
        EXPECT_EQ(s.audios_se[c]->clip, s.clip_se[int(nine[c])]) << c;
        EXPECT_EQ(s.audios_se[c]->pitch, 1.0f) << c;
        EXPECT_TRUE(s.audios_se[c]->is_playing()) << c;
    }
    EXPECT_EQ(s.audios_one->starts, 0u);
}

TEST(sound_effects, single_shot_channel_cuts_its_last_sound) {
    START_APP(t);
    sound& s = t.snd();
    t.levels(2, 3);
    s.PlaySound_one(se_name::BTN2, 1.3f);
    // Five frames at pitch 1.3 play about 0.11 s of a half-second clip. The first sound is still
    // running when the second one cuts it, and the cursor has a position to be reset from.
    for (int i = 0; i < 5; ++i) t.rt->frame(FRAME);
    s.PlaySound_one(se_name::BTN3, 0.7f);
    EXPECT_EQ(s.audios_one->starts, 2u);
    EXPECT_EQ(s.audios_one->cursor, 0.0);
    EXPECT_EQ(s.audios_one->clip, s.clip_se[int(se_name::BTN3)]);
    EXPECT_EQ(s.audios_one->pitch, 0.7f);
    // Effect level 2 gives a gain of 0.5, and the row's own gain is 0.6.
    EXPECT_FLOAT_EQ(s.audios_one->volume, 0.5f * 0.6f);
    EXPECT_EQ(s.channel_num, 0);  // the rotating channels are not touched
}

TEST(sound_effects, wait_starts_the_single_shot_channel_after_the_delay) {
    START_APP(t);
    sound& s = t.snd();
    // The odd pitch is left behind on purpose: PlaySound_wait takes no pitch and has to set the
    // channel back to 1.0. At double speed the half-second clip lasts 0.25 s, so the update of one
    // second ends it.
    s.PlaySound_one(se_name::BTN2, 2.0f);
    t.rt->audio.update(1.0f);  // that one is over
    ASSERT_FALSE(s.audios_one->is_playing());
    s.PlaySound_wait(se_name::BONUS, 0.5f);
    EXPECT_EQ(s.audios_one->clip, s.clip_se[int(se_name::BONUS)]);
    EXPECT_EQ(s.audios_one->pitch, 1.0f);
    EXPECT_FLOAT_EQ(s.audios_one->volume, 0.7f);
    // The clip, pitch and volume are already set while the channel is still silent. The count is
    // taken here so that the start after the delay shows up as exactly one more.
    const uint32_t before = s.audios_one->starts;
    int frames = 0;
    // The limit of 100 frames keeps a delay that never ends from hanging the test.
    while (!s.audios_one->is_playing() && frames < 100) {
        t.rt->audio.update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_GE(frames, 29);  // 0.5 s of 1/60 s frames, give or take the rounding of the sum
    EXPECT_LE(frames, 31);
    EXPECT_EQ(s.audios_one->starts, before + 1);
}

TEST(sound_effects, empty_slot_is_never_played) {
    START_APP(t);
    sound& s = t.snd();
    // One real effect comes first, so that the channel number and the start count have known
    // values other than zero that the empty slot must leave alone.
    s.PlaySound(se_name::COIN);
    s.clear_trace();
    s.PlaySound(se_name::UNUSED36);
    s.PlaySound(se_name::UNUSED36, 1.2f);
    s.PlaySound_one(se_name::UNUSED36, 1.0f);
    s.PlaySound_wait(se_name::UNUSED36, 0.1f);
    // This is longer than the 0.1 s delay, so a wait that had been armed for the empty slot would
    // have started by now.
    t.rt->audio.update(0.2f);
    EXPECT_EQ(s.channel_num, 1);
    EXPECT_EQ(s.audios_se[0]->starts, 1u);
    for (int c = 1; c < sound::CHMAX; ++c) EXPECT_EQ(s.audios_se[c]->starts, 0u);
    EXPECT_EQ(s.audios_one->starts, 0u);
    EXPECT_FALSE(s.audios_one->pending);
    EXPECT_EQ(s.trace_count, 0);
}

// Effect level x the effect's own gain; the surf noise follows the effect level at 0.3.
TEST(sound_volume, effect_gain_by_level) {
    START_APP(t);
    sound& s = t.snd();
    struct vcase {
        int level;
        se_name n;  // its row gain in the comment
        float expect;
    };
    // The levels 0 to 3 stand for gains of 0, 0.2, 0.5 and 1.0. WING at level 1 is 0.2 x 0.8 =
    // 0.16, and ROCKHIT at level 2 is 0.5 x 0.9 = 0.45.
    const vcase cases[] = {
        {0, se_name::WING, 0.f},      // 0.8
        {0, se_name::DUMMY, 0.f},     // 1.0
        {1, se_name::WING, 0.16f},    {1, se_name::HOWTO, 0.1f},   // 0.5
        {2, se_name::WING, 0.4f},     {2, se_name::WAVE3, 0.1f},   // 0.2
        {2, se_name::ROCKHIT, 0.45f},                               // 0.9
        {3, se_name::WING, 0.8f},     {3, se_name::DUMMY, 1.0f},   {3, se_name::WHALE, 0.3f},
    };
    const float surf[] = {0.f, 0.06f, 0.15f, 0.3f};
    for (const vcase& c : cases) {
        t.levels(c.level, 3);
        // Playing moves channel_num on, so the channel is noted beforehand. The ten cases go once
        // round the eight channels and reuse the first two, which must then take the new volume.
        const int ch = s.channel_num;
        s.PlaySound(c.n);
        EXPECT_NEAR(s.audios_se[ch]->volume, c.expect, 1e-6f) << "level " << c.level << " se " << int(c.n);
        s.PlaySound_one(c.n, 1.0f);
        EXPECT_NEAR(s.audios_one->volume, c.expect, 1e-6f) << "level " << c.level << " se " << int(c.n);
        s.wave_sound_play();
        EXPECT_NEAR(s.audios_wave->volume, surf[c.level], 1e-6f) << "level " << c.level;
    }
}

TEST(sound_volume, music_gain_by_level_and_effect_level_zero_leaves_music) {
    START_APP(t);
    sound& s = t.snd();
    // Music has its own steps, and its top is 0.8 rather than 1. The effect level stays at 0
    // throughout, so any mixing of the two settings would silence the music.
    const float music[] = {0.f, 0.2f, 0.4f, 0.8f};
    for (int level = 0; level < 4; ++level) {
        t.levels(0, level);
        EXPECT_EQ(s.volume_se, 0.f);
        s.bgm_play();
        EXPECT_FLOAT_EQ(t.bgm_volume(), music[level]) << level;
        // The fade target has to match the volume, otherwise the next ticks would start moving the
        // music.
        EXPECT_FLOAT_EQ(s.volume_bgm_variable, music[level]) << level;
    }
    s.PlaySound(se_name::COIN);
    s.wave_sound_play();
    EXPECT_EQ(s.audios_se[0]->volume, 0.f);
    EXPECT_EQ(s.audios_wave->volume, 0.f);
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.8f);
}

TEST(sound_volume, level_outside_the_steps_keeps_the_gain) {
    START_APP(t);
    sound& s = t.snd();
    struct lcase {
        int se, bgm;
        float expect_se, expect_bgm;
    };
    // each case starts from levels (2, 1): gains 0.5 and 0.2
    const lcase cases[] = {
        {-1, -1, 0.5f, 0.2f}, {4, 4, 0.5f, 0.2f}, {99, 3, 0.5f, 0.8f}, {0, -7, 0.f, 0.2f}, {3, 0, 1.f, 0.f},
    };
    for (const lcase& c : cases) {
        // An ignored level keeps whatever gain was there before, so without this reset the result
        // would depend on the preceding case.
        t.levels(2, 1);
        t.levels(c.se, c.bgm);
        EXPECT_FLOAT_EQ(s.volume_se, c.expect_se) << c.se << "," << c.bgm;
        EXPECT_FLOAT_EQ(s.volume_bgm_fix, c.expect_bgm) << c.se << "," << c.bgm;
    }
}

TEST(sound_volume, new_levels_reach_the_music_only_through_a_restart) {
    START_APP(t);
    sound& s = t.snd();
    t.levels(3, 3);
    s.bgm_play();
    // The new level changes only the stored gain. The volume and the fade target stay at 0.8, and
    // the ten updates below show that no fade towards 0.2 has begun.
    t.levels(3, 1);
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.8f);
    EXPECT_FLOAT_EQ(s.volume_bgm_variable, 0.8f);
    for (int i = 0; i < 10; ++i) s.update(FRAME);
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.8f);
    // This call puts the stored gain into both the volume and the target, so the music jumps to
    // 0.2 without a fade.
    s.bgm_volume_set();
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.2f);
    EXPECT_FLOAT_EQ(s.volume_bgm_variable, 0.2f);
}

TEST(sound_music, play_at_level_three_starts_at_full_gain_without_fade) {
    START_APP(t);
    sound& s = t.snd();
    t.levels(3, 3);
    // Muting leaves the target at 0. If bgm_play set only the volume, the thirty frames below
    // would pull the music down from 0.8 to about 0.5.
    s.bgm_mute(true);  // a stale fade target from before
    s.bgm_play();
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.8f);
    EXPECT_TRUE(s.audios_bgm->is_playing());
    EXPECT_TRUE(s.audios_bgm->loop);
    for (int i = 0; i < 30; ++i) t.rt->frame(FRAME);
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.8f);
    EXPECT_TRUE(s.audios_bgm->is_playing());  // loops past the end of its two seconds
}

// Mute for 40 ticks, then unmute: 0.01 per frame down, and back up at the same rate.
TEST(sound_fade, mute_then_unmute_steps_one_hundredth_per_frame) {
    START_APP(t);
    sound& s = t.snd();
    t.levels(3, 3);
    s.bgm_play();
    s.bgm_mute(true);
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.8f);  // the target moves, the volume follows per tick
    float prev = t.bgm_volume();
    // Forty steps of 0.01 take the volume from 0.8 to 0.4. Each step is checked by itself, since
    // the right sum could also come from uneven steps.
    for (int i = 0; i < 40; ++i) {
        t.rt->frame(FRAME);
        EXPECT_NEAR(prev - t.bgm_volume(), 0.01f, 1e-5f) << "frame " << i;
        prev = t.bgm_volume();
    }
    EXPECT_NEAR(t.bgm_volume(), 0.4f, 1e-4f);
    s.bgm_mute(false);
    EXPECT_FLOAT_EQ(s.volume_bgm_variable, 0.8f);
    // Only 39 of the 40 steps back are checked one by one. The last may pass 0.8 by a rounding
    // error and be taken back, so the final volume is given a range of one step below the target.
    for (int i = 0; i < 39; ++i) {
        t.rt->frame(FRAME);
        EXPECT_NEAR(t.bgm_volume() - prev, 0.01f, 1e-5f) << "frame " << i;
        prev = t.bgm_volume();
    }
    for (int i = 0; i < 30; ++i) t.rt->frame(FRAME);
    EXPECT_LE(t.bgm_volume(), 0.8f);
    EXPECT_GT(t.bgm_volume(), 0.8f - 0.01f - 1e-5f);
}

TEST(sound_fade, full_mute_takes_eighty_ticks_and_rests_at_zero) {
    START_APP(t);
    sound& s = t.snd();
    t.levels(3, 3);
    s.bgm_play();
    s.bgm_mute(true);
    // 0.8 / 0.01 makes 80 steps, so after 79 a single step is left. update is called directly
    // here, which moves the fade without running the rest of the app.
    for (int i = 0; i < 79; ++i) s.update(FRAME);
    EXPECT_NEAR(t.bgm_volume(), 0.01f, 1e-4f);
    s.update(FRAME);
    EXPECT_NEAR(t.bgm_volume(), 0.f, 1e-4f);
    // Eighty rounded steps can miss zero by a hair. The extra ticks must settle the volume at
    // exactly 0 and not let it slip below.
    for (int i = 0; i < 20; ++i) s.update(FRAME);
    EXPECT_EQ(t.bgm_volume(), 0.f);
    EXPECT_TRUE(s.audios_bgm->is_playing());  // muted, not stopped
}

// Whatever the frame time, at most one step per displayed frame.
TEST(sound_fade, at_most_one_step_per_frame) {
    struct fcase {
        float dt;
        int frames;
        int min_steps, max_steps;
    };
    const fcase cases[] = {
        {FRAME, 20, 20, 20},              // just over a tick: every frame
        {1.0f / 60.0f, 20, 19, 20},       // exactly a tick: the first frame only fills the accumulator
        {1.0f / 30.0f, 20, 20, 20},       // slow device: still one step a frame, the fade slows down
        {0.5f, 10, 10, 10},               // a long stall
        {1.0f / 120.0f, 20, 9, 10},       // fast display: every other frame
        {0.f, 20, 0, 0},
    };
    for (const fcase& c : cases) {
        // A new app for each case starts with an empty accumulator; time left over from the case
        // before would shift the count of steps.
        START_APP(t);
        sound& s = t.snd();
        t.levels(3, 3);
        s.bgm_play();
        s.bgm_mute(true);
        int steps = 0;
        float prev = t.bgm_volume();
        for (int i = 0; i < c.frames; ++i) {
            s.update(c.dt);
            const float d = prev - t.bgm_volume();
            // Each frame may move the volume by nothing or by one step. A stall of 0.5 s is worth
            // 30 ticks but must still lower it by only 0.01.
            EXPECT_TRUE(std::fabs(d) < 1e-6f || std::fabs(d - 0.01f) < 1e-5f) << "dt " << c.dt << " moved " << d;
            // Half a step separates a move from rounding noise. At most 20 steps are taken, from
            // 0.8 to 0.6, so the fade cannot reach the bottom and hide a step.
            if (d > 0.005f) ++steps;
            prev = t.bgm_volume();
        }
        EXPECT_GE(steps, c.min_steps) << "dt " << c.dt;
        EXPECT_LE(steps, c.max_steps) << "dt " << c.dt;
    }
}

// The climb overshoots and is taken back in the same tick: the volume rests below the target.
TEST(sound_fade, rests_within_one_hundredth_below_the_target) {
    struct rcase {
        float start, target;
    };
    // With 0.8 -> 0.805 the gap is smaller than a step: the volume climbs to 0.81, is taken back
    // and rests at 0.80. With 0.8 -> 0.333 it falls to 0.33 and stays there, as 0.34 would be too
    // high.
    const rcase cases[] = {
        {0.f, 0.8f}, {0.f, 0.4f}, {0.f, 0.2f}, {0.f, 0.333f}, {0.8f, 0.805f}, {0.5f, 0.8f},
        {0.995f, 1.0f}, {0.8f, 0.333f}, {0.3f, 0.f},
    };
    for (const rcase& c : cases) {
        START_APP(t);
        sound& s = t.snd();
        // Volume and target are written directly, because the level steps could not produce values
        // such as 0.333 or 0.995.
        s.audios_bgm->volume = c.start;
        s.volume_bgm_variable = c.target;
        // The longest way is 80 steps, so 150 ticks are enough to come to rest.
        for (int i = 0; i < 150; ++i) s.update(FRAME);
        const float rest = t.bgm_volume();
        EXPECT_LE(rest, c.target + 1e-6f) << c.start << " -> " << c.target;
        EXPECT_GT(rest, c.target - 0.01f - 1e-5f) << c.start << " -> " << c.target;
        EXPECT_GE(rest, 0.f);
        EXPECT_LE(rest, 1.f);
        // The comparison is exact on purpose: below the target, the climb and its undoing may run
        // every tick, and they must not let the volume drift.
        for (int i = 0; i < 10; ++i) s.update(FRAME);
        EXPECT_EQ(t.bgm_volume(), rest) << "still moving at " << c.start << " -> " << c.target;
    }
}

TEST(sound_music, stage_tables_and_what_each_stage_plays) {
    struct scase {
        stagename stage;
        const char* loop;
        const char* end;
    };
    // The music numbers do not follow this order of stages, so they cannot be worked out from the
    // stage. The ending has the loop's name with end added.
    const scase cases[] = {
        {kanagawa, "sound/bgm_kelpora1", "sound/bgm_kelpora1end"},
        {moonlight, "sound/bgm_kelpora3", "sound/bgm_kelpora3end"},
        {redfuji, "sound/bgm_kelpora4", "sound/bgm_kelpora4end"},
        {night, "sound/bgm_kelpora2", "sound/bgm_kelpora2end"},
    };
    START_APP(t);
    sound& s = t.snd();
    t.levels(3, 3);
    for (const scase& c : cases) {
        EXPECT_STREQ(stage_music(c.stage), c.loop);
        EXPECT_STREQ(stage_music_end(c.stage), c.end);
        t.gen().pdata.stage = c.stage;
        s.bgm_play();
        ASSERT_NE(s.audios_bgm->clip, nullptr);
        EXPECT_EQ(s.audios_bgm->clip->path, c.loop);
        EXPECT_TRUE(s.audios_bgm->loop);
        EXPECT_TRUE(s.audios_bgm->is_playing());
        // the run is lost while the music is fading: the ending keeps the volume and the target
        s.bgm_mute(true);
        // Ten ticks bring the volume from 0.8 to about 0.7. bgm_play would set it back to full,
        // while bgm_end_play must go on from there with the target still at 0.
        for (int i = 0; i < 10; ++i) s.update(FRAME);
        const float v = t.bgm_volume();
        s.bgm_end_play();
        ASSERT_NE(s.audios_bgm->clip, nullptr);
        EXPECT_EQ(s.audios_bgm->clip->path, c.end);
        EXPECT_FALSE(s.audios_bgm->loop);
        EXPECT_TRUE(s.audios_bgm->is_playing());
        EXPECT_EQ(t.bgm_volume(), v);
        EXPECT_EQ(s.volume_bgm_variable, 0.f);
        // Mute and music are both cleared, so that the next stage starts from a stopped source.
        s.bgm_mute(false);
        s.bgm_stop();
        EXPECT_FALSE(s.audios_bgm->is_playing());
    }
    // One value past each end of the stages is tried; both tables answer null and do not read
    // outside their rows.
    EXPECT_EQ(stage_music(stagename(4)), nullptr);
    EXPECT_EQ(stage_music_end(stagename(-1)), nullptr);
}

TEST(sound_music, ending_phrase_plays_once) {
    START_APP(t);
    sound& s = t.snd();
    s.bgm_play();
    s.bgm_end_play();
    // 119 frames make about 1.985 s, just inside the two-second clip; five more make about 2.068
    // s, just past it.
    for (int i = 0; i < 119; ++i) t.rt->frame(FRAME);
    EXPECT_TRUE(s.audios_bgm->is_playing());
    for (int i = 0; i < 5; ++i) t.rt->frame(FRAME);
    EXPECT_FALSE(s.audios_bgm->is_playing());  // two seconds, then silence
}

// The title's music button: from level 0 it wraps to 3, then plays the sample at 0.8.
TEST(sound_music, level_sample_on_the_music_source) {
    START_APP(t);
    sound& s = t.snd();
    t.levels(3, 0);
    // The target is left at 0, so the check on volume_bgm_variable below proves that the sample
    // sets it as well. Otherwise the fade would start to quieten the sample at once.
    s.bgm_mute(true);
    // Only the music level is written, with volume_init after it to turn it into a gain. The
    // sample is played last, because it takes its volume from that gain.
    t.gen().save1.volume_bgm = 3;
    s.volume_init();
    s.music_setting_play();
    ASSERT_NE(s.audios_bgm->clip, nullptr);
    EXPECT_EQ(s.audios_bgm->clip->path, "sound/se37music");
    EXPECT_EQ(s.audios_bgm->clip, s.clip_se[int(se_name::SETTIG_MUSIC)]);
    EXPECT_FALSE(s.audios_bgm->loop);
    EXPECT_TRUE(s.audios_bgm->is_playing());
    EXPECT_FLOAT_EQ(t.bgm_volume(), 0.8f);
    EXPECT_FLOAT_EQ(s.volume_bgm_variable, 0.8f);
    // the sample is a preloaded effect: releasing after it leaves it loaded
    s.bgm_stop();
    EXPECT_EQ(t.rt->audio.load("sound/se37music"), s.clip_se[int(se_name::SETTIG_MUSIC)]);
}

TEST(sound_music, onoff_restarts_and_stops_the_current_clip) {
    START_APP(t);
    sound& s = t.snd();
    t.gen().pdata.stage = redfuji;
    s.bgm_play();
    // Switching on must play the clip the source already holds. The two starts counted below are
    // the one from bgm_play and the one from bgm_onoff(true); switching off adds none.
    const audio_clip* clip = s.audios_bgm->clip;
    s.bgm_onoff(false);
    EXPECT_FALSE(s.audios_bgm->is_playing());
    s.bgm_onoff(true);
    EXPECT_TRUE(s.audios_bgm->is_playing());
    EXPECT_EQ(s.audios_bgm->clip, clip);
    EXPECT_EQ(s.audios_bgm->starts, 2u);
}

TEST(sound_surf, loops_until_stopped) {
    START_APP(t);
    sound& s = t.snd();
    s.wave_sound_play();
    ASSERT_NE(s.audios_wave->clip, nullptr);
    EXPECT_EQ(s.audios_wave->clip->path, "sound/bgm_wave");
    EXPECT_TRUE(s.audios_wave->loop);
    // 200 frames are about 3.3 s, so the two-second clip must have started over at least once.
    for (int i = 0; i < 200; ++i) t.rt->frame(FRAME);
    EXPECT_TRUE(s.audios_wave->is_playing());
    // the surf keeps the volume it was started with
    t.levels(1, 3);
    EXPECT_FLOAT_EQ(s.audios_wave->volume, 0.3f);
    s.wave_sound_stop();
    EXPECT_FALSE(s.audios_wave->is_playing());
}

TEST(sound_release, music_and_surf_changes_release_unreferenced_clips) {
    START_APP(t);
    sound& s = t.snd();
    struct op {
        const char* name;
        std::function<void()> run;
        int releases;
    };
    // The operations run in this order on one app, so each finds the source as the one before left
    // it. Music and surf calls ask for one release each, while effects ask for none.
    const op ops[] = {
        {"bgm_play", [&] { s.bgm_play(); }, 1},
        {"bgm_end_play", [&] { s.bgm_end_play(); }, 1},
        {"bgm_stop", [&] { s.bgm_stop(); }, 1},
        {"music_setting_play", [&] { s.music_setting_play(); }, 1},
        {"wave_sound_play", [&] { s.wave_sound_play(); }, 1},
        {"wave_sound_stop", [&] { s.wave_sound_stop(); }, 1},
        {"PlaySound", [&] { s.PlaySound(se_name::COIN); }, 0},
        {"PlaySound_one", [&] { s.PlaySound_one(se_name::COIN, 1.f); }, 0},
    };
    for (const op& o : ops) {
        // The counter is never reset, not even after the start of the app, so each operation is
        // judged by the difference it makes.
        const int before = t.rt->audio.release_calls;
        o.run();
        EXPECT_EQ(t.rt->audio.release_calls - before, o.releases) << o.name;
    }
}

// Minimal 16-bit mono WAV, so that music is loaded from files and can really be released.
void write_wav(const std::filesystem::path& p) {
    // Clip paths contain a folder, as in sound/bgm_kelpora1, and fopen would not create it.
    std::filesystem::create_directories(p.parent_path());
    const int n = 800;
    std::string b = "RIFF";
    // WAV numbers are stored with the low byte first, and shifting gives that order on any
    // machine: 1600, or 0x640, becomes 40 06 00 00.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xff); };
    auto u16 = [&](uint16_t v) { b += char(v & 0xff); b += char(v >> 8); };
    // The size leaves out the first eight bytes: 36 bytes of header and 1600 of samples make 1636,
    // in a file of 1644.
    u32(36 + 2 * n);
    b += "WAVEfmt ";
    // These fields have to agree with each other: 8000 samples a second of 2 bytes each make the
    // 16000 bytes a second, and one mono frame is 2 bytes of 16 bits.
    u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    b += "data";
    u32(2 * n);
    // The highest value is 799 x 37 = 29563, which still fits a signed 16-bit sample, so the ramp
    // does not wrap.
    for (int i = 0; i < n; ++i) u16(uint16_t(i * 37));
    FILE* f = std::fopen(p.string().c_str(), "wb");
    // In a helper, ASSERT returns only from the helper. The calling test runs on, already marked
    // as failed.
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// After a change of music only the new clip stays loaded: a file removed after loading can no
// longer be found once its clip is released.
TEST(sound_release, only_the_current_music_clip_stays_loaded) {
    // No clips are registered in memory, so a music clip can come only from the files written
    // below.
    START_APP(t, false);
    sound& s = t.snd();
    test::temp_folder res;
    const std::filesystem::path root(res.path);
    write_wav(root / "sound/bgm_kelpora1.wav");
    write_wav(root / "sound/bgm_kelpora3.wav");
    t.rt->audio.set_root(res.path);

    t.gen().pdata.stage = kanagawa;
    s.bgm_play();
    ASSERT_NE(s.audios_bgm->clip, nullptr);
    // The clip is already loaded and plays on without its file. From here a load of this path
    // succeeds only if the clip is still held in memory.
    std::filesystem::remove(root / "sound/bgm_kelpora1.wav");
    t.gen().pdata.stage = moonlight;
    s.bgm_play();
    ASSERT_NE(s.audios_bgm->clip, nullptr);
    EXPECT_EQ(s.audios_bgm->clip->path, "sound/bgm_kelpora3");
    std::filesystem::remove(root / "sound/bgm_kelpora3.wav");
    // Both files are gone by now. Null shows that the old clip was let go, and the same pointer on
    // the next line shows that the playing one was not.
    EXPECT_EQ(t.rt->audio.load("sound/bgm_kelpora1"), nullptr);               // released
    EXPECT_EQ(t.rt->audio.load("sound/bgm_kelpora3"), s.audios_bgm->clip);  // still in use
}

// An effect event is compared by se, and music and surf events by clip. The field that does not
// apply is filled with nullptr or DUMMY and is not looked at.
struct expect_event {
    sound::trace_event::kind_t kind;
    se_name se;
    const char* clip;
};

void expect_trace(const sound& s, const std::vector<expect_event>& want) {
    // The size is asserted first, because the loop reads s.trace at every index of the expected
    // list.
    ASSERT_EQ(s.trace_count, int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const sound::trace_event& e = s.trace[i];
        EXPECT_EQ(e.kind, want[i].kind) << "event " << i;
        if (want[i].kind == sound::trace_event::effect) {
            EXPECT_EQ(e.se, want[i].se) << "event " << i;
        } else {
            ASSERT_NE(e.clip, nullptr) << "event " << i;
            EXPECT_STREQ(e.clip, want[i].clip) << "event " << i;
        }
    }
}

TEST(sound_trace, records_effects_music_and_surf) {
    START_APP(t);
    sound& s = t.snd();
    using te = sound::trace_event;
    t.gen().pdata.stage = night;
    // Events recorded while the app started are dropped, so the list begins with the first call
    // below.
    s.clear_trace();
    s.PlaySound(se_name::COIN);
    s.PlaySound(se_name::WING, 1.4f);
    s.PlaySound_one(se_name::BTN2, 1.2f);
    // The delayed effect is recorded when it is asked for. No audio update runs in this test, so
    // its delay never passes, and the event is still expected.
    s.PlaySound_wait(se_name::BONUS, 0.5f);
    s.wave_sound_play();
    s.wave_sound_play();     // restarts: the running surf is stopped first
    s.bgm_play();            // nothing was playing: no stop
    s.bgm_end_play();        // the loop was playing
    s.bgm_stop();
    s.bgm_onoff(true);
    s.bgm_onoff(false);
    s.music_setting_play();  // stopped before: no stop
    s.wave_sound_stop();
    // Thirteen calls give fifteen events: the second wave_sound_play and bgm_end_play each record
    // a stop before their start. A stop names the clip that was running, not the one that follows.
    expect_trace(s, {
                        {te::effect, se_name::COIN, nullptr},
                        {te::effect, se_name::WING, nullptr},
                        {te::effect, se_name::BTN2, nullptr},
                        {te::effect, se_name::BONUS, nullptr},
                        {te::surf_start, se_name::DUMMY, "sound/bgm_wave"},
                        {te::surf_stop, se_name::DUMMY, "sound/bgm_wave"},
                        {te::surf_start, se_name::DUMMY, "sound/bgm_wave"},
                        {te::music_start, se_name::DUMMY, "sound/bgm_kelpora2"},
                        {te::music_stop, se_name::DUMMY, "sound/bgm_kelpora2"},
                        {te::music_start, se_name::DUMMY, "sound/bgm_kelpora2end"},
                        {te::music_stop, se_name::DUMMY, "sound/bgm_kelpora2end"},
                        {te::music_start, se_name::DUMMY, "sound/bgm_kelpora2end"},
                        {te::music_stop, se_name::DUMMY, "sound/bgm_kelpora2end"},
                        {te::music_start, se_name::DUMMY, "sound/se37music"},
                        {te::surf_stop, se_name::DUMMY, "sound/bgm_wave"},
                    });
}

// Clip paths in the trace outlive the clips: the sim reads them after the tick's releases.
TEST(sound_trace, clip_paths_survive_release_of_file_clips) {
    START_APP(t, false);
    sound& s = t.snd();
    test::temp_folder res;
    write_wav(std::filesystem::path(res.path) / "sound/bgm_kelpora1.wav");
    write_wav(std::filesystem::path(res.path) / "sound/bgm_kelpora1end.wav");
    t.rt->audio.set_root(res.path);
    s.clear_trace();
    s.bgm_play();
    s.bgm_end_play();  // the loop's clip is released here
    // The three events are the loop's start, its stop and the start of the ending. The first two
    // name a clip that has been released, so their text must not live in the clip.
    ASSERT_EQ(s.trace_count, 3);
    EXPECT_STREQ(s.trace[0].clip, "sound/bgm_kelpora1");
    EXPECT_STREQ(s.trace[1].clip, "sound/bgm_kelpora1");
    EXPECT_STREQ(s.trace[2].clip, "sound/bgm_kelpora1end");
}

TEST(sound_trace, full_ring_drops_the_rest_of_the_tick) {
    START_APP(t);
    sound& s = t.snd();
    s.clear_trace();
    // Six more effects are played than the trace can hold. Even turns play FISH1 and odd ones
    // COIN, so the last kept entry, which has an odd index, is COIN.
    for (int i = 0; i < sound::TRACE_MAX + 6; ++i) s.PlaySound(i % 2 ? se_name::COIN : se_name::FISH1);
    EXPECT_EQ(s.trace_count, sound::TRACE_MAX);
    EXPECT_EQ(s.trace[sound::TRACE_MAX - 1].se, se_name::COIN);
    EXPECT_EQ(s.channel_num, (sound::TRACE_MAX + 6) % sound::CHMAX);  // the sounds still play
    // Music is left out of a full trace just like effects, and it still starts.
    s.bgm_play();
    EXPECT_EQ(s.trace_count, sound::TRACE_MAX);
    EXPECT_TRUE(s.audios_bgm->is_playing());
    // Clearing makes room again, and recording goes on from index 0.
    s.clear_trace();
    s.PlaySound(se_name::BOMB);
    ASSERT_EQ(s.trace_count, 1);
    EXPECT_EQ(s.trace[0].se, se_name::BOMB);
}

// Effects, the fade and the trace run every tick and must not touch the heap; music changes
// allocate nothing either once their clips are known.
TEST(sound_alloc, tick_paths_allocate_nothing) {
    START_APP(t);
    sound& s = t.snd();
    // One round takes every path the test speaks for, including more effects than there are
    // channels, the empty slot and a trace that runs full.
    auto round = [&] {
        for (int i = 0; i < 12; ++i) s.PlaySound(se_name::COIN);
        s.PlaySound(se_name::WING, 1.3f);
        s.PlaySound_one(se_name::BTN3, 0.9f);
        s.PlaySound_wait(se_name::BONUS, 0.1f);
        s.PlaySound(se_name::UNUSED36);
        s.volume_init();
        s.bgm_play();
        s.bgm_mute(true);
        for (int i = 0; i < 5; ++i) s.update(FRAME);
        s.bgm_mute(false);
        s.bgm_volume_set();
        s.bgm_end_play();
        s.bgm_onoff(false);
        s.bgm_onoff(true);
        s.music_setting_play();
        s.bgm_stop();
        s.wave_sound_play();
        s.wave_sound_stop();
        for (int i = 0; i < 70; ++i) s.PlaySound(se_name::FISH1);  // past a full ring
    };
    // Loading a clip for the first time allocates, so a first round outside the count gets that
    // done.
    round();  // first loads of the music clips
    // An empty trace lets the counted round both fill it and run past its end. Left full, it would
    // test only the dropping of events.
    s.clear_trace();
    // Counting begins here, after the warm-up, and the checks inside the test wait until the round
    // is over.
    test::alloc_scope scope;
    round();
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace kw
