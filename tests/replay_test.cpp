// Replays: their bytes and what the reader refuses, the kept last and best of each stage, a run
// recorded in the running game and watched again (nothing saved, no player input reaching it),
// the simulator's --record and --replay, and the corpus of real runs in tests/replays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/options.h"
#include "app/sim.h"
#include "app/ticks.h"
#include "app/watch.h"
#include "core/prefs.h"
#include "platform/camera.h"
#include "replay/replay.h"
#include "tests/temp_folder.h"
#include "tests/test_app.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The checksum of the format (CRC-32), to seal bytes a case has changed on purpose.
uint32_t crc(std::string_view d) {
    // The register starts with all bits set and is inverted at the end, as CRC-32 asks, so zero
    // bytes at the front still change the result and an empty input gives 0.
    uint32_t c = 0xffffffffu;
    for (unsigned char b : d) {
        c ^= b;
        // One bit a round, lowest first: when the bit about to fall out is 1, the shifted register
        // is mixed with the reflected polynomial 0xedb88320. Eight rounds use up one byte, with no
        // table needed.
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}
// Makes changed bytes look whole again, so that a case gets past the length and checksum checks to
// the rule it is after. The argument is taken by value, so the caller's bytes stay as they were.
// It needs at least the nine bytes of the header and the four of the checksum.
std::string reseal(std::string b) {
    const uint32_t total = static_cast<uint32_t>(b.size());
    // The total length sits in bytes 5 to 8, after the four of the magic and one of the format,
    // lowest byte first: a size of 300 (0x12c) becomes 2c 01 00 00.
    for (int i = 0; i < 4; ++i) b[5 + i] = static_cast<char>(total >> (8 * i));
    // The length has to be written before this, because the checksum covers everything except its
    // own last four bytes, the length included.
    const uint32_t c = crc(std::string_view(b).substr(0, b.size() - 4));
    for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<char>(c >> (8 * i));
    return b;
}

// A small replay with one of everything: frames of two lengths, fingers on and off the pixel
// grid, a screen, a pad, keys, presses of both places and a trip to the background.
replay small_replay() {
    replay r;
    r.build_id = replay_build_id();
    r.stage = redfuji;
    r.character = 3;
    r.speed = 85;
    // At least one of the two words has to be other than zero: the reader refuses a random state
    // that is zero in both.
    r.rng[0] = 0x123456789abcdefull;
    r.rng[1] = 42;
    r.root_carry = 0.0123f;
    r.first_tick_second = true;
    // Each entry is a run of equal frames, a count and a length: 3 + 1 + 2 makes six frames in
    // three entries, with the same length coming back after another one.
    r.frames = {{3, 1.0f / 60}, {1, 0.0125f}, {2, 1.0f / 60}};
    // Ticks 0 to 6. The cases of damage below lean on these numbers: a press at 7 is past the end,
    // an input at 9 and a key at 8 are past the last tick, and 13 ticks are more than two for each
    // of the six frames.
    r.ticks = 7;
    replay_tick t0;
    t0.at = 0;
    t0.screen_w = 1080;
    t0.screen_h = 1920;
    // Each input starts as a copy of the one before and changes a few fields, so the coding meets
    // fields that stay as well as fields that change. Ticks 1, 4 and 5 have no entry of their own.
    replay_tick t1 = t0;
    t1.at = 2;
    t1.touch_count = 1;
    t1.phase = touch_phase::began;
    t1.pixels = {540.5f, 1600.25f};
    replay_tick t2 = t1;
    t2.at = 3;
    t2.phase = touch_phase::moved;
    t2.pixels = {601.123456f, 1600.25f};  // off the grid: the float's own bits
    t2.pad = {true, -0.75f, 0.f, PAD_A};
    replay_tick t3 = t2;
    t3.at = 6;
    // The finger lifts and the screen narrows in the same input, while the pixels, the phase and
    // the pad keep the values of the tick before, so these have to survive with no finger down.
    t3.touch_count = 0;
    t3.screen_w = 720;
    r.inputs = {t0, t1, t2, t3};
    // Left goes down and up within tick 1, so two events share a tick and their order has to be
    // kept.
    r.keys = {{1, {key::arrow_left, true}}, {1, {key::arrow_left, false}}, {5, {key::space, true}}};
    // One press outside a tick and one inside it, the second with a negative argument, so that the
    // sign has to come through the coding too.
    r.presses = {{0, false, "push_pause_on", 0}, {4, true, "push_pause_off", -3}};
    r.backgrounds = {{2, false, true}, {5, true, false}};
    r.result = player_status::RESULT;
    r.score = 321;
    r.run_ticks = 5;
    return r;
}

// Compares field by field, so a failure names the field that differs. The sizes are asserted
// before each loop so that no index runs past the shorter list. A failed ASSERT leaves this helper
// but not the test that called it, which goes on to its next line.
void expect_same(const replay& a, const replay& b) {
    EXPECT_EQ(a.build_id, b.build_id);
    EXPECT_EQ(a.stage, b.stage);
    EXPECT_EQ(a.character, b.character);
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.rng[0], b.rng[0]);
    EXPECT_EQ(a.rng[1], b.rng[1]);
    // Compared as numbers, for which 0 and -0 are equal. The tests that also encode the result
    // again and compare the bytes can show a sign lost here.
    EXPECT_EQ(a.root_carry, b.root_carry);
    EXPECT_EQ(a.first_tick_second, b.first_tick_second);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        EXPECT_EQ(a.frames[i].count, b.frames[i].count);
        EXPECT_EQ(a.frames[i].dt, b.frames[i].dt);
    }
    EXPECT_EQ(a.ticks, b.ticks);
    ASSERT_EQ(a.inputs.size(), b.inputs.size());
    for (size_t i = 0; i < a.inputs.size(); ++i) {
        EXPECT_EQ(a.inputs[i].at, b.inputs[i].at) << i;
        EXPECT_TRUE(a.inputs[i].same_input(b.inputs[i])) << i;
    }
    ASSERT_EQ(a.keys.size(), b.keys.size());
    for (size_t i = 0; i < a.keys.size(); ++i) {
        EXPECT_EQ(a.keys[i].at, b.keys[i].at);
        EXPECT_EQ(a.keys[i].ev.k, b.keys[i].ev.k);
        EXPECT_EQ(a.keys[i].ev.down, b.keys[i].ev.down);
    }
    ASSERT_EQ(a.presses.size(), b.presses.size());
    for (size_t i = 0; i < a.presses.size(); ++i) {
        EXPECT_EQ(a.presses[i].at, b.presses[i].at);
        EXPECT_EQ(a.presses[i].in_tick, b.presses[i].in_tick);
        EXPECT_EQ(a.presses[i].handler, b.presses[i].handler);
        EXPECT_EQ(a.presses[i].arg, b.presses[i].arg);
    }
    ASSERT_EQ(a.backgrounds.size(), b.backgrounds.size());
    for (size_t i = 0; i < a.backgrounds.size(); ++i) {
        EXPECT_EQ(a.backgrounds[i].at, b.backgrounds[i].at);
        EXPECT_EQ(a.backgrounds[i].paused, b.backgrounds[i].paused);
    }
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.run_ticks, b.run_ticks);
    EXPECT_EQ(a.quit, b.quit);
}

TEST(replay_bytes, a_replay_reads_back_as_it_was_written) {
    const replay r = small_replay();
    const std::string bytes = encode_replay(r);
    replay back;
    replay_error err;
    ASSERT_TRUE(decode_replay(bytes, back, err)) << err.text;
    expect_same(r, back);
    // Comparing bytes also covers what expect_same treats as equal or does not look at, as long as
    // the encoder writes it.
    EXPECT_EQ(encode_replay(back), bytes) << "the same bytes again";
}

TEST(replay_bytes, a_finger_moving_on_whole_pixels_costs_three_bytes_a_tick) {
    // a mouse's whole pixels, one pixel a tick: the differences on the grid
    replay r = small_replay();
    // A single run of 2000 frames for 2000 ticks, so the frame list costs next to nothing and the
    // size measured below is almost all inputs.
    r.frames = {{2000, 1.0f / 60}};
    r.ticks = 2000;
    r.inputs.clear();
    r.keys.clear();
    r.presses.clear();
    r.backgrounds.clear();
    for (int i = 0; i < 2000; ++i) {
        replay_tick t;
        t.at = i;
        t.touch_count = 1;
        t.phase = touch_phase::moved;
        // x climbs from 300 to 499 and then drops back by 199, y falls from 1500 to 1351 and then
        // jumps up by 149. Over 2000 ticks that makes 9 jumps of x and 13 of y; on the other ticks
        // both move by exactly one pixel.
        t.pixels = {static_cast<float>(300 + i % 200), static_cast<float>(1500 - i % 150)};
        t.screen_w = 1080;
        t.screen_h = 1920;
        r.inputs.push_back(t);
    }
    const std::string bytes = encode_replay(r);
    // a byte of what changed, a byte each coordinate; a few jumps of 200 pixels take two
    EXPECT_LT(bytes.size(), 2000u * 3 + 200);
    replay back;
    replay_error err;
    ASSERT_TRUE(decode_replay(bytes, back, err)) << err.text;
    expect_same(r, back);
}

// The values a finger and a pad can hold, each read back to the bit: both zeros, values that cross
// a power of two (where a float's step doubles), on and off the pixel grid, far off the screen,
// the smallest floats, and every way the pad can change.
TEST(replay_bytes, every_finger_and_pad_value_reads_back_to_the_bit) {
    // xs and ys must have the same length: the loop below runs over xs and reads ys at the same
    // index.
    struct sequence {
        const char* name;
        std::vector<float> xs, ys;
    };
    // The smallest positive float there is, a subnormal. It differs from zero by the lowest bit
    // alone, so any arithmetic that rounds on the way would show.
    const float tiny = std::numeric_limits<float>::denorm_min();
    const sequence cases[] = {
        {"both zeros", {0.f, -0.f, 0.f, -0.f, 1.f, -0.f}, {-0.f, 0.f, 0.5f, -0.f, 0.f, -1.f}},
        {"across powers of two", {255.99f, 255.999985f, 256.f, 256.00003f, 256.01f, 511.99f, 512.f, 512.07f},
         {1023.9f, 1024.f, 1024.1f, 2047.99f, 2048.f, 2048.2f, 4095.5f, 4096.f}},
        {"on and off the grid", {540.5f, 540.541656f, 540.5f + 1.f / 24, 541.f, 601.123456f, 602.f},
         {1600.25f, 1600.f, 1600.333333f, 1599.f, 1598.75f, 1598.7f}},
        {"off the screen and back", {-5000.5f, 999999.9f, -999999.9f, 12.f, -0.001f, 300.f},
         {-1.f, 1e6f, -1e6f, 0.f, 2e5f, 1920.f}},
        {"the smallest floats", {tiny, -tiny, 2 * tiny, std::numeric_limits<float>::min(), 0.f},
         {-tiny, tiny, 0.f, -std::numeric_limits<float>::min(), 1e-30f}},
    };
    for (const sequence& c : cases) {
        SCOPED_TRACE(c.name);
        replay r = small_replay();
        // The input at tick 0 stays, because the reader refuses a replay that has none at its
        // first tick. The sequence then begins at tick 1.
        r.inputs.resize(1);
        // One tick for the input that was kept and one for each value: six values give seven
        // ticks, the last input at tick 6, and as many frames as ticks.
        r.ticks = static_cast<int64_t>(c.xs.size()) + 1;
        r.frames = {{r.ticks, 1.0f / 60}};
        r.keys.clear();
        r.presses.clear();
        r.backgrounds.clear();
        for (size_t i = 0; i < c.xs.size(); ++i) {
            // Copied from the input before, so a field not set below carries over. The screen
            // width set at i = 2 therefore holds to the end of the sequence.
            replay_tick t = r.inputs.back();
            t.at = static_cast<int64_t>(i) + 1;
            // The count of fingers runs 1, 2, 3 and the phase through five values, with periods
            // that do not line up, so the two change together in different ways.
            t.touch_count = 1 + static_cast<int>(i % 3);
            t.phase = static_cast<touch_phase>(i % 5);
            t.pixels = {c.xs[i], c.ys[i]};
            const float sticks[] = {-1.f, 1.f, -0.f, 0.f, 0.3333333f, -0.75f, 1e-7f};
            // The pad's flag goes false at i = 3 and 7, and the two sticks read the same table
            // three places apart so that they differ. The product is cut to its low 32 bits to
            // scatter the buttons: i = 0 gives none, i = 2 gives 0x3c6ef372.
            t.pad = {i % 4 != 3, sticks[i % 7], sticks[(i + 3) % 7], static_cast<uint32_t>(i * 0x9e3779b9u)};
            if (i == 2) t.screen_w = 16384;
            r.inputs.push_back(t);
        }
        const std::string bytes = encode_replay(r);
        replay back;
        replay_error err;
        ASSERT_TRUE(decode_replay(bytes, back, err)) << err.text;
        expect_same(r, back);
        EXPECT_EQ(encode_replay(back), bytes);
    }
}

// A finger that glides after targets as the autopilot's does: world units turned into a phone's
// pixels through the camera, so every position is an arbitrary float, changing every tick. Its
// ticks code in a couple of bytes (as their float bits' differences, four).
TEST(replay_bytes, a_finger_gliding_over_arbitrary_floats_costs_about_two_bytes_a_tick) {
    replay r = small_replay();
    constexpr int TICKS = 3600;
    r.frames = {{TICKS, 1.0f / 60}};
    r.ticks = TICKS;
    r.inputs.resize(1);
    r.keys.clear();
    r.presses.clear();
    r.backgrounds.clear();
    const camera cam;
    // A fixed seed, so the path and with it the size in bytes are the same on every run of the
    // test.
    uint32_t seed = 12345;
    float x = 0, v = 0, target = 0;
    for (int i = 1; i < TICKS; ++i) {
        // A new target every 90 ticks, the first at tick 1. In between the finger eases towards
        // the old one, slowing down as it gets there.
        if (i % 90 == 1) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed fit a float exactly and become a fraction from 0 up to
            // but not including 1, which is then stretched to a target between -280 and 280 world
            // units.
            target = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 560.f - 280.f;
        }
        // A damped pull: 85 percent of the speed stays and 2 percent of the distance is added.
        // From rest with the target at 100, x goes to 2 and then to 5.66, since the second speed
        // is 1.7 + 1.96.
        v = v * 0.85f + (target - x) * 0.02f;
        x += v;
        replay_tick t = r.inputs.back();
        t.at = i;
        t.touch_count = 1;
        t.phase = touch_phase::moved;
        // y never changes in the world, so nearly all the cost measured here comes from x. The
        // size matches the screen of the kept tick 0, so no change of screen is coded.
        t.pixels = cam.world_to_screen({x, -200.f}, 1080, 1920);
        r.inputs.push_back(t);
    }
    const std::string bytes = encode_replay(r);
    // 9000 bytes for the 3600 ticks, header and checksum included. At four bytes a tick it would
    // be 14400, so falling back to plain differences of bits would fail here.
    EXPECT_LT(bytes.size(), static_cast<size_t>(TICKS) * 5 / 2) << bytes.size() << " bytes for " << TICKS << " ticks";
    replay back;
    replay_error err;
    ASSERT_TRUE(decode_replay(bytes, back, err)) << err.text;
    expect_same(r, back);
}

// Where the count of inputs sits in r's bytes: the first byte that differs from the bytes of r
// with one input more at tick 1 (the header and the frames before it are the same).
size_t input_count_at(const replay& r) {
    // Found by comparison, so the cases that use it need not know how long the fields before the
    // count are.
    const std::string b = encode_replay(r);
    replay r2 = r;
    // Tick 1 must be free, or the added input would share its tick with another and the list would
    // no longer be a plain one with one entry more.
    EXPECT_TRUE(r.inputs.size() == 1 || r.inputs[1].at > 1) << "tick 1 is free";
    replay_tick extra = r.inputs[0];
    extra.at = 1;
    // Placed second, between tick 0 and whatever follows, so the inputs stay in the order of their
    // ticks. With a single input this is the same as adding it at the end.
    r2.inputs.insert(r2.inputs.begin() + 1, extra);
    const std::string b2 = encode_replay(r2);
    // The search has to skip the length field: the second encoding may be longer, and the first
    // difference would then be found in the length instead of the count.
    size_t at = 9;  // past the magic, the format and the length
    while (at < b.size() && b[at] == b2[at]) ++at;
    return at;
}

// Damage of every kind: one line, refused, nothing played.
TEST(replay_bytes, a_damaged_or_foreign_replay_is_refused_with_one_line) {
    const std::string good = encode_replay(small_replay());
    // The encoder writes the bad value as it is, with a right length and checksum around it, so
    // the refusal must come from the rule for that field and not from the seal.
    auto with = [](auto change) {
        replay r = small_replay();
        change(r);
        return encode_replay(r);
    };
    std::string flipped = good;
    // One bit changes and the length stays right, so this has to be caught by the checksum.
    flipped[40] = static_cast<char>(flipped[40] ^ 0x10);
    std::string long_by_one = good + "x";
    // a count of inputs far past what the bytes could hold, sealed as if whole
    std::string absurd_count = good;
    {
        replay r = small_replay();
        // With a single input left the count is 1 and takes one byte, which can be replaced
        // without cutting into a longer number.
        r.inputs.resize(1);
        std::string b = encode_replay(r);
        const size_t at = input_count_at(r);
        b[at] = static_cast<char>(0xff);
        // The one byte of the count becomes four, three with the high bit set and a last one
        // without. Read as groups of seven bits, lowest first, that is 33554431 inputs.
        b.insert(at + 1, "\xff\xff\x0f");
        // The bytes grew by three, so the length and the checksum both have to be made again, or
        // the refusal would be about those and not about the count.
        absurd_count = reseal(b);
    }
    // a count of inputs that is not what the coded bytes after it hold, sealed as if whole: the
    // reader runs out of them, or leaves some unread
    auto miscounted = [&](int by) {
        std::string b = good;
        const size_t at = input_count_at(small_replay());
        // small_replay has four inputs, so the count becomes 3 with -1 and 6 with +2. Both still
        // fit the one byte, and nothing after it moves.
        b[at] = static_cast<char>(b[at] + by);
        return reseal(b);
    };
    struct bad_case {
        // says is a piece of the message that has to appear, enough to tell which check refused
        // the bytes and not just that one did.
        const char* name;
        std::string bytes;
        replay_refusal kind;
        const char* says;
    };
    // Some cases also fix the order of the checks. The absurd size has no right magic either, yet
    // must be refused for its size. The changed format bytes are not resealed, yet must give
    // other_version: a replay of another format is not to be called damaged.
    const bad_case cases[] = {
        {"empty", "", replay_refusal::damaged, "no KWRP"},
        {"wrong magic", "KWRX" + good.substr(4), replay_refusal::damaged, "no KWRP"},
        {"cut short", good.substr(0, good.size() / 2), replay_refusal::damaged, "length"},
        {"a byte more than its length", long_by_one, replay_refusal::damaged, "length"},
        {"a flipped byte", flipped, replay_refusal::damaged, "checksum"},
        {"absurd size", std::string(REPLAY_MAX_BYTES + 1, 'K'), replay_refusal::damaged, "more than a replay"},
        {"absurd count", absurd_count, replay_refusal::damaged, "claims"},
        {"another format", good.substr(0, 4) + "\x07" + good.substr(5), replay_refusal::other_version, "another version"},
        {"the first format", good.substr(0, 4) + "\x01" + good.substr(5), replay_refusal::other_version,
         "another version of the game (format 1)"},
        {"fewer inputs than were coded", miscounted(-1), replay_refusal::damaged, "run on past their count"},
        {"more inputs than were coded", miscounted(+2), replay_refusal::damaged, "end before their count"},
        {"another build", with([](replay& r) { r.build_id = "kelpora-wave rules 0"; }), replay_refusal::other_version,
         "another version"},
        {"unknown stage", with([](replay& r) { r.stage = static_cast<stagename>(7); }), replay_refusal::damaged, "stage"},
        {"unknown character", with([](replay& r) { r.character = 9; }), replay_refusal::damaged, "character"},
        {"unknown speed", with([](replay& r) { r.speed = 50; }), replay_refusal::damaged, "speed"},
        {"a press going back in time", with([](replay& r) {
             r.presses = {{3, true, "push_pause_on", 0}, {1, true, "push_pause_off", 0}};
         }), replay_refusal::damaged, "back in time"},
        {"a trip going back in time", with([](replay& r) {
             r.backgrounds = {{4, false, true}, {2, false, false}};
         }), replay_refusal::damaged, "back in time"},
        {"a press past the end", with([](replay& r) { r.presses = {{7, true, "push_ok", 0}}; }), replay_refusal::damaged,
         "past the end"},
        {"an input past the last tick", with([](replay& r) { r.inputs.back().at = 9; }), replay_refusal::damaged,
         "past its last tick"},
        {"a key past the last tick", with([](replay& r) { r.keys.back().at = 8; }), replay_refusal::damaged,
         "past its last tick"},
        {"no input at its first tick", with([](replay& r) { r.inputs.erase(r.inputs.begin()); }),
         replay_refusal::damaged, "first tick"},
        {"more ticks than frames can run", with([](replay& r) { r.ticks = 13; }), replay_refusal::damaged, "more ticks"},
        {"an hour and more of frames", with([](replay& r) { r.frames = {{REPLAY_MAX_FRAMES + 1, 1.0f / 60}}; }),
         replay_refusal::damaged, "hour"},
        {"a frame of no sense", with([](replay& r) { r.frames[0].dt = -1; }), replay_refusal::damaged, "frame"},
        {"a button of no name", with([](replay& r) { r.presses[0].handler = "push ok"; }), replay_refusal::damaged,
         "button"},
        {"an empty random state", with([](replay& r) { r.rng[0] = r.rng[1] = 0; }), replay_refusal::damaged, "random"},
    };
    for (const bad_case& c : cases) {
        replay out;
        // A mark that no case holds, since small_replay scores 321. If it is gone afterwards, the
        // reader wrote into the record before it had finished checking.
        out.score = -5;
        replay_error err;
        EXPECT_FALSE(decode_replay(c.bytes, out, err)) << c.name;
        EXPECT_EQ(err.kind, c.kind) << c.name << ": " << err.text;
        EXPECT_NE(err.text.find(c.says), std::string::npos) << c.name << ": " << err.text;
        EXPECT_EQ(err.text.find('\n'), std::string::npos) << c.name;
        // rfind from position 0 can match at the very start alone, so this asks that the message
        // begin with the prefix.
        EXPECT_EQ(err.text.rfind("replay: ", 0), 0u) << c.name;
        EXPECT_EQ(out.score, -5) << c.name << ": a refused replay leaves the record alone";
    }
}

TEST(replay_bytes, every_truncation_and_every_flipped_byte_is_refused) {
    const std::string good = encode_replay(small_replay());
    // n stops one short of the full size, because the whole replay is the one prefix that must be
    // accepted.
    for (size_t n = 0; n < good.size(); ++n) {
        replay out;
        replay_error err;
        EXPECT_FALSE(decode_replay(std::string_view(good).substr(0, n), out, err)) << n;
    }
    for (size_t i = 0; i < good.size(); ++i) {
        std::string b = good;
        // The lowest bit of each byte in turn. In the magic, the format or the length the checks
        // of those can refuse it. Elsewhere CRC-32 notices a change of one bit, and a flip in the
        // stored checksum no longer fits the bytes before it.
        b[i] = static_cast<char>(b[i] ^ 0x01);
        replay out;
        replay_error err;
        EXPECT_FALSE(decode_replay(b, out, err)) << "byte " << i;
    }
}

// ---- the store ---------------------------------------------------------------------------------

struct store_fixture {
    // Declared before the runtime, so it is made first and destroyed after it: the folder object
    // outlives whatever uses its path.
    test::temp_folder folder{"replay-store"};
    runtime rt;
    store_fixture() {
        make_headless(rt);
        rt.data.set_folder(folder.path);
    }
    std::string path(const std::string& name) const { return folder.path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the next line reads it. Binary mode keeps line ends from being translated.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    bool log_has(const std::string& text) const {
        // Looks for a piece of a line among the recent ones. A test with several cases clears the
        // log before each, or a line from an earlier case would count for a later one.
        for (const std::string& l : rt.log.recent())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// Apart from these three fields each run is the same, so what the store keeps can depend on the
// stage, the score and the quit flag alone.
replay run_of(stagename s, int score, bool quit = false) {
    replay r = small_replay();
    r.stage = s;
    r.score = score;
    r.quit = quit;
    return r;
}

TEST(replay_store, the_last_run_is_kept_and_the_best_only_when_beaten) {
    store_fixture f;
    EXPECT_FALSE(replay_load(f.rt, night, false)) << "nothing kept yet";
    struct step {
        int score;
        bool quit;
        int last_after, best_after;
    };
    // The same stage five times: 80 replaces the last but not the best of 100, 150 replaces both,
    // an equal 150 leaves the best score as it is, and a quit run of 999 becomes the last while
    // the best stays at 150.
    const step steps[] = {{100, false, 100, 100}, {80, false, 80, 100}, {150, false, 150, 150},
                          {150, false, 150, 150}, {999, true, 999, 150}};
    for (const step& s : steps) {
        ASSERT_TRUE(replay_keep(f.rt, run_of(night, s.score, s.quit)));
        auto last = replay_load(f.rt, night, false);
        auto best = replay_load(f.rt, night, true);
        // Both must be there before they are read through the pointer below; an empty one ends the
        // test here.
        ASSERT_TRUE(last && best) << s.score;
        EXPECT_EQ(last->score, s.last_after);
        EXPECT_EQ(best->score, s.best_after) << "a quit run is never a best";
    }
    // The runs above were all of night, so a best for another stage would mean that the stages
    // share a file.
    EXPECT_FALSE(replay_load(f.rt, kanagawa, true)) << "each stage its own";
    EXPECT_TRUE(fs::exists(f.path("replay-best-night.kwreplay")));
}

TEST(replay_store, a_damaged_replay_is_set_aside_and_the_save_is_left_alone) {
    store_fixture f;
    // Stands beside the replays in the same folder. It is compared at the end to show that setting
    // files aside does not touch it.
    f.write("save01", "the save, whatever it holds");
    const std::string good = encode_replay(run_of(moonlight, 10));
    struct damage {
        const char* name;
        std::string bytes;
        // Whether the file must be gone from its name after the load. A replay from another build
        // is refused too, but stays where it is, as it is not damaged.
        bool set_aside;
        const char* log;
    };
    std::string another_build;
    {
        replay r = run_of(moonlight, 10);
        r.build_id = "kelpora-wave rules 0";
        another_build = encode_replay(r);
    }
    // The replay of another stage is whole and would decode without an error. It is refused
    // because it lies under moonlight's name while holding a run of night.
    const damage cases[] = {
        {"truncated", good.substr(0, 20), true, "kept aside as replay-last-moonlight.kwreplay.damaged-"},
        {"garbage", "not a replay at all", true, "no KWRP"},
        {"another stage's", encode_replay(run_of(night, 10)), true, "another stage"},
        {"another build's", another_build, false, "another version"},
    };
    for (const damage& c : cases) {
        f.rt.log.clear_recent();
        f.write("replay-last-moonlight.kwreplay", c.bytes);
        EXPECT_FALSE(replay_load(f.rt, moonlight, false)) << c.name;
        EXPECT_TRUE(f.log_has(c.log)) << c.name;
        EXPECT_EQ(fs::exists(f.path("replay-last-moonlight.kwreplay")), !c.set_aside) << c.name;
        // Clears the name for the next case. Where the file was already set aside there is nothing
        // to remove, which fs::remove reports by returning false and not by throwing.
        fs::remove(f.path("replay-last-moonlight.kwreplay"));
    }
    EXPECT_EQ(test::read_file(f.path("save01")), "the save, whatever it holds");
    // a folder at the name is the player's: left there, and a run is still kept as best
    fs::create_directory(f.path("replay-last-moonlight.kwreplay"));
    EXPECT_FALSE(replay_load(f.rt, moonlight, false));
    EXPECT_TRUE(fs::is_directory(f.path("replay-last-moonlight.kwreplay")));
    EXPECT_FALSE(replay_keep(f.rt, run_of(moonlight, 5))) << "the last cannot be written";
    // The cases above wrote nothing but the last of moonlight, so no best existed and a score of 5
    // is enough to become it, even though the call as a whole answered false.
    EXPECT_EQ(replay_load(f.rt, moonlight, true)->score, 5);
}

// ---- in the running game -----------------------------------------------------------------------

// The kanagawa lesson's three swipes, as fingers on the device, then nobody steers: a fall.
void lesson_fingers(test::test_app& t, int64_t tick) {
    device_state& d = t.rt->device;
    const camera& cam = t.rt->main_camera;
    struct swipe {
        int64_t from, to;
        float x;
    };
    constexpr swipe SWIPES[] = {{100, 170, 120}, {300, 420, -120}, {520, 640, 120}};
    // No finger unless a swipe covers this tick, so between swipes and after the last one the
    // screen is free.
    d.touch_count = 0;
    for (const swipe& s : SWIPES) {
        if (tick < s.from || tick > s.to) continue;
        // Each swipe holds the middle for four ticks and then jumps to its side. The first one
        // begins at tick 100 at x = 0, rests there through 103, moves to 120 at 104, rests again
        // and ends at 170. The finger still counts as down on that last tick and is gone at 171.
        const Vector2 world = tick < s.from + 4 ? Vector2{0, -200} : Vector2{s.x, -200};
        d.touch_count = 1;
        d.touches[0].phase = tick == s.from ? touch_phase::began
                             : tick == s.to ? touch_phase::ended
                             : tick == s.from + 4 ? touch_phase::moved
                                                  : touch_phase::stationary;
        // Worked out from the device's own screen size, so the swipe lands on the same place in
        // the world whatever the screen.
        d.touches[0].position = cam.world_to_screen(world, d.screen_width, d.screen_height);
    }
}

// Plays the kanagawa lesson to its fall in a running app (or a run of the autopilot on a stage)
// and answers the run's replay.
replay play_a_run(test::test_app& t, bool by_autopilot = false, stagename stage = kanagawa) {
    t.pd().stage = stage;
    t.pd().mode_next = playmode::PLAY1;
    // The run is over when this count goes up. It is read before the loop because the same app may
    // have finished runs earlier.
    const int before = t.a.replays->finished_count;
    // The swipes are timed from the start of this run, while the app's own count of ticks may
    // already be far along.
    const int64_t start = t.mc().tick_count;
    // The pilot and its finger live as long as the run, because both are handed back to bot_finger
    // on each frame and may carry state from one to the next.
    autopilot bot;
    headless_finger finger;
    // The bound turns a run that never finishes into a failed check below instead of a test that
    // hangs.
    for (int i = 0; i < 20000 && t.a.replays->finished_count == before; ++i) {
        if (by_autopilot) bot_finger(*t.rt, t.a, bot, finger);
        else lesson_fingers(t, t.mc().tick_count - start);
        // The finger is set before the frame, so the ticks of this frame see it.
        app_frame(*t.rt, t.a, 1.0f / 60);
    }
    EXPECT_EQ(t.a.replays->finished_count, before + 1)
        << "the run reached its result: " << name_of(t.pd().pstatus) << " at " << t.pd().cnt << ", mode "
        << static_cast<int>(t.pd().mode_now) << ", recording " << t.a.replays->recording();
    // Answered by value, so the caller's replay does not change when the app finishes another run.
    // With no finished run it is an empty one, and the callers that depend on the outcome check
    // its result.
    return t.a.replays->last_finished() ? *t.a.replays->last_finished() : replay{};
}

// Names and contents together: two such maps are equal only if no file was added, removed or
// changed in between. It looks at the folder itself and not into folders below it.
std::map<std::string, std::string> folder_files(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = test::read_file(e.path().string());
    return out;
}

TEST(replay_watch, a_run_watched_again_ends_as_recorded_and_saves_nothing) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    const replay r = play_a_run(t);
    ASSERT_EQ(r.result, player_status::RESULT);
    EXPECT_EQ(replay_load(*t.rt, kanagawa, false)->score, r.score) << "kept as the last";
    EXPECT_TRUE(replay_load(*t.rt, kanagawa, true)) << "and as the best";
    // back to the title, the player's own surfer and a gentler speed
    t.pd().mode_next = playmode::TITLE;
    for (int i = 0; i < 120; ++i) app_frame(*t.rt, t.a, 1.0f / 60);
    // The surfer and the speed are set apart from the recorded ones, so that it shows whether the
    // replay's values are used while it plays and whether these come back afterwards.
    t.gen().save1.character = 4;
    player_prefs p = t.a.prefs->get();
    p.speed = 70;
    t.a.prefs->set(p);
    // Saved before the files are read, so that the folder already holds the new record. Any
    // difference found later then comes from the replay.
    ASSERT_TRUE(t.gen().data_save());
    const save_data save_before = t.gen().save1;
    const auto files_before = folder_files(t.data.path);

    std::string err;
    ASSERT_TRUE(t.a.replays->watch(r, err)) << err;
    EXPECT_TRUE(t.a.replays->playing());
    // the watcher's finger and keys all over the screen: none of it reaches the game
    int frames = 0;
    for (; frames < 6000 && !t.a.replays->reached_end(); ++frames) {
        device_state& d = t.rt->device;
        d.touch_count = 1;
        // Begins again every seventh frame and moves in between, which gives many chances to press
        // something or to steer if the input got through.
        d.touches[0].phase = frames % 7 == 0 ? touch_phase::began : touch_phase::moved;
        d.touches[0].position = {static_cast<float>(frames % 1000), 1700};
        // The left arrow goes down on frames 0, 100, 200 and comes up on 50, 150, 250, so it is
        // held for half of the time.
        if (frames % 50 == 0) d.keys.event(key::arrow_left, frames % 100 == 0);
        app_frame(*t.rt, t.a, 1.0f / 60);
        if (frames == 300) {
            EXPECT_EQ(t.gen().save1.character, r.character) << "the replay's surfer";
        }
    }
    EXPECT_TRUE(t.a.replays->reached_end());
    EXPECT_TRUE(t.a.replays->matched()) << "the score " << t.pd().score[SCORE_TOTAL] << " against " << r.score;
    // Asked after the end is reached but before the board has gone: the player's own speed must
    // not come back until the replay has been left.
    EXPECT_EQ(t.a.prefs->get().speed, r.speed) << "the replay's speed while it plays";
    // The finger is lifted before the title returns, where input reaches the game again and a
    // touch could press a button.
    t.rt->device.touch_count = 0;
    // its result board shows a while, then the title comes back by itself
    for (int i = 0; i < replay_desk::END_HOLD_FRAMES + 120; ++i) app_frame(*t.rt, t.a, 1.0f / 60);
    EXPECT_FALSE(t.a.replays->playing());
    EXPECT_EQ(t.pd().mode_now, playmode::TITLE);
    EXPECT_EQ(t.gen().save1, save_before) << "no count, no best, the player's surfer";
    EXPECT_EQ(t.a.prefs->get().speed, 70) << "the player's speed given back";
    EXPECT_EQ(folder_files(t.data.path), files_before) << "nothing written while it played";
    // The one counted is the run played at the top.
    EXPECT_EQ(t.a.replays->finished_count, 1) << "a watched run is not recorded";
}

TEST(replay_watch, at_four_times_the_speed_it_ends_the_same_in_a_quarter_of_the_frames) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    const replay r = play_a_run(t);
    std::string err;
    ASSERT_TRUE(t.a.replays->watch(r, err)) << err;
    t.a.replays->set_watch_speed(4);
    int frames = 0;
    for (; frames < 6000 && !t.a.replays->reached_end(); ++frames) app_frame(*t.rt, t.a, 1.0f / 60);
    EXPECT_TRUE(t.a.replays->matched());
    const int64_t recorded = r.frame_count();
    // Four recorded frames in each frame of the app: a recording of 2000 should take between 498
    // and 502. The two either way allow for the rounding and for the frames where it begins and
    // ends.
    EXPECT_LE(frames, recorded / 4 + 2);
    EXPECT_GE(frames, recorded / 4 - 2);
    // Escape ends it at once and the title comes next
    t.rt->device.keys.event(key::escape, true);
    app_frame(*t.rt, t.a, 1.0f / 60);
    EXPECT_FALSE(t.a.replays->playing());
    // Far fewer frames than the board would be held for, so the title must come because of Escape
    // and not because the hold ran out.
    for (int i = 0; i < 10; ++i) app_frame(*t.rt, t.a, 1.0f / 60);
    EXPECT_EQ(t.pd().mode_now, playmode::TITLE);
}

// The watcher's own phone goes to the background in the middle of a replay and comes back: the
// replay goes on from where it stood and still ends as recorded.
TEST(replay_watch, the_watchers_trip_to_the_background_leaves_the_replay_as_recorded) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // The autopilot plays another stage here, a longer test than the lesson's three swipes, with
    // steering until the result.
    const replay r = play_a_run(t, true, redfuji);
    ASSERT_EQ(r.result, player_status::RESULT);
    std::string err;
    const auto files_before = folder_files(t.data.path);
    ASSERT_TRUE(t.a.replays->watch(r, err)) << err;
    for (int i = 0; i < 40000 && !t.a.replays->reached_end(); ++i) {
        // Well inside the replay, so that there is play both before and after the trip.
        if (i == 400) {
            // going away saves the record; with the folder held the log says it was not written
            t.rt->log.clear_recent();
            send_background(*t.rt, true);  // no frame runs while the app is away
            // A copy of the lines, taken before the return, so it holds what going away wrote and
            // nothing from coming back.
            const std::vector<std::string> said = t.rt->log.recent();
            // std::count compares whole lines: the message of a finished save must not be there,
            // and the one that says the save is held must be there exactly once.
            EXPECT_EQ(std::count(said.begin(), said.end(), "セーブしました。"), 0);
            EXPECT_EQ(std::count(said.begin(), said.end(), "the save is held while a replay plays: nothing written"), 1);
            send_background(*t.rt, false);
        }
        app_frame(*t.rt, t.a, 1.0f / 60);
    }
    EXPECT_EQ(folder_files(t.data.path), files_before);
    EXPECT_TRUE(t.a.replays->reached_end());
    EXPECT_TRUE(t.a.replays->matched()) << t.pd().score[SCORE_TOTAL] << " against " << r.score;
}

// A run played on a 9:16 screen watched on a taller phone (19.5:9, the browser test's) and on a
// wider tablet: the watcher's screen chooses another layout (a taller field, other limits for the
// surfer and the creatures), but the replay plays in the layout it was recorded in, and the
// watcher's own comes back after it.
TEST(replay_watch, a_run_watched_on_a_screen_of_another_shape_ends_as_recorded) {
    test::test_app played;
    ASSERT_TRUE(played.ok) << played.err;
    const replay r = play_a_run(played, true, redfuji);
    ASSERT_EQ(r.result, player_status::RESULT);
    struct screen {
        int w, h;
    };
    // About 2.16 high for each 1 wide, and 4 to 3: one narrower and one wider than the 9:16 of the
    // recording, so the layout is tried from both sides.
    for (const screen s : {screen{1170, 2532}, screen{1536, 2048}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        test::test_app t(s.w, s.h);
        ASSERT_TRUE(t.ok) << t.err;
        // Read before the watching starts, as these are the values that have to come back when it
        // is over.
        const float own_camera = t.gen().CAMERA_HEIGHT, own_limit = t.gen().PLAYER_LIMITX;
        const layout_type own_layout = t.pd().layout1;
        std::string err;
        ASSERT_TRUE(t.a.replays->watch(r, err)) << err;
        for (int i = 0; i < 40000 && !t.a.replays->reached_end(); ++i) app_frame(*t.rt, t.a, 1.0f / 60);
        EXPECT_TRUE(t.a.replays->reached_end());
        EXPECT_TRUE(t.a.replays->matched()) << t.pd().score[SCORE_TOTAL] << " against " << r.score;
        // The end has been reached but the replay not yet left, so the game must still stand in
        // the layout of the app that recorded the run.
        EXPECT_EQ(t.gen().CAMERA_HEIGHT, played.gen().CAMERA_HEIGHT) << "the recorded layout while it plays";
        // Long enough for the result board to be held to its end and for the change to the title
        // after it.
        for (int i = 0; i < replay_desk::END_HOLD_FRAMES + 120; ++i) app_frame(*t.rt, t.a, 1.0f / 60);
        EXPECT_EQ(t.pd().mode_now, playmode::TITLE);
        EXPECT_EQ(t.gen().CAMERA_HEIGHT, own_camera) << "the watcher's layout back";
        EXPECT_EQ(t.gen().PLAYER_LIMITX, own_limit);
        EXPECT_EQ(t.pd().layout1, own_layout);
        EXPECT_EQ(t.rt->main_camera.half_height, own_camera) << "the title's camera";
    }
}

TEST(replay_watch, a_run_that_followed_another_plays_the_same_alone) {
    // what the first run left in the play record must not make the second's replay differ
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // Its replay is not used. The run is played for the state it leaves behind in the game.
    play_a_run(t, true, redfuji);
    t.pd().mode_next = playmode::TITLE;
    for (int i = 0; i < 120; ++i) app_frame(*t.rt, t.a, 1.0f / 60);
    const replay second = play_a_run(t, true, redfuji);
    ASSERT_EQ(second.result, player_status::RESULT);
    // A game that has played nothing: the second run can match here only if its replay carries all
    // that it depends on, with nothing left to the run before it.
    test::test_app fresh;
    ASSERT_TRUE(fresh.ok) << fresh.err;
    std::string err;
    ASSERT_TRUE(fresh.a.replays->watch(second, err)) << err;
    for (int i = 0; i < 40000 && !fresh.a.replays->reached_end(); ++i) app_frame(*fresh.rt, fresh.a, 1.0f / 60);
    EXPECT_TRUE(fresh.a.replays->reached_end());
    EXPECT_TRUE(fresh.a.replays->matched()) << "in a fresh game: " << fresh.pd().score[SCORE_TOTAL] << " against "
                                            << second.score;
    // and watched in the game it was played in, after a run of its own
    ASSERT_TRUE(t.a.replays->watch(second, err)) << err;
    for (int i = 0; i < 40000 && !t.a.replays->reached_end(); ++i) app_frame(*t.rt, t.a, 1.0f / 60);
    EXPECT_TRUE(t.a.replays->reached_end());
    EXPECT_TRUE(t.a.replays->matched());
}

TEST(replay_watch, space_cycles_the_speed_and_another_builds_replay_is_not_played) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // Built in memory and never decoded, so the refusal below has to come from watch itself and
    // not from the reader of the bytes.
    replay r = small_replay();
    r.build_id = "kelpora-wave rules 0";
    std::string err;
    EXPECT_FALSE(t.a.replays->watch(r, err));
    EXPECT_NE(err.find("another version of the game"), std::string::npos) << err;
    EXPECT_FALSE(t.a.replays->playing());
    r.build_id = replay_build_id();
    ASSERT_TRUE(t.a.replays->watch(r, err)) << err;
    int seen[3];
    // Down and up, each with a frame of its own, so the three presses count as three and not as
    // one key held. From the normal speed they must give 2, then 4, then 1 again.
    for (int& s : seen) {
        t.rt->device.keys.event(key::space, true);
        app_frame(*t.rt, t.a, 1.0f / 60);
        t.rt->device.keys.event(key::space, false);
        app_frame(*t.rt, t.a, 1.0f / 60);
        s = t.a.replays->watch_speed();
    }
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 4);
    EXPECT_EQ(seen[2], 1);
}

// ---- the simulator -----------------------------------------------------------------------------

int sim(const std::vector<std::string>& args, std::string& out, std::string& errs) {
    std::ostringstream o, e;
    const int rc = sim_main(args, o, e);
    out = o.str();
    errs = e.str();
    return rc;
}

TEST(replay_sim, a_recorded_run_plays_back_line_for_line_and_says_match) {
    test::temp_folder dir("replay-sim");
    const std::string file = dir.path + "/run.kwreplay";
    const std::string script = dir.path + "/in.jsonl";
    // The same three swipes as lesson_fingers, written as the events where something changes. The
    // finger stays where it was put between one line and the next.
    std::ofstream(script) << "{\"tick\": 100, \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
                             "{\"tick\": 104, \"touch\": \"moved\", \"x\": 120, \"y\": -200}\n"
                             "{\"tick\": 170, \"touch\": \"ended\", \"x\": 120, \"y\": -200}\n"
                             "{\"tick\": 300, \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
                             "{\"tick\": 304, \"touch\": \"moved\", \"x\": -120, \"y\": -200}\n"
                             "{\"tick\": 420, \"touch\": \"ended\", \"x\": -120, \"y\": -200}\n"
                             "{\"tick\": 520, \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
                             "{\"tick\": 524, \"touch\": \"moved\", \"x\": 120, \"y\": -200}\n"
                             "{\"tick\": 640, \"touch\": \"ended\", \"x\": 120, \"y\": -200}\n";
    std::string out, errs;
    // at a frame rate other than the display's, so that frames of two ticks and of none come
    ASSERT_EQ(sim({"--stage", "kanagawa", "--input", script, "--ticks", "3000", "--frame-dt", "0.021",
                   "--record", file, "--trace", dir.path + "/rec.jsonl"},
                  out, errs), 0)
        << errs;
    ASSERT_EQ(sim({"--replay", file, "--trace", dir.path + "/rep.jsonl"}, out, errs), 0) << errs;
    EXPECT_NE(out.find("\"replay\": \"match\""), std::string::npos) << out;
    // the replayed trace is the recorded one, tick for tick, from the run's first tick on (its
    // own log line aside)
    std::ifstream rec(dir.path + "/rec.jsonl"), rep(dir.path + "/rep.jsonl");
    std::string a, b;
    int lines = 0, compared = 0;
    // The replay's trace is read first and sets the length: when it ends, no further recorded line
    // is taken, and until then the two files move on in step, line by line.
    while (std::getline(rep, b) && std::getline(rec, a)) {
        // The trace also holds lines that are not ticks. The first of them in the replay's trace
        // ends the comparison.
        if (b.rfind("{\"tick\"", 0) != 0) break;
        ++lines;
        const json ja = json::parse(a), jb = json::parse(b);
        // The two runs may differ before the play begins, so lines are passed over while either
        // one still has the status NONE. Once the first tick has been compared nothing is skipped
        // any more.
        if (compared == 0 && (ja["pdata"]["pstatus"] == "NONE" || jb["pdata"]["pstatus"] == "NONE")) continue;
        ++compared;
        for (const char* k : {"pdata", "waves", "npc", "effects", "sounds"})
            ASSERT_EQ(ja[k], jb[k]) << "tick " << jb["tick"] << ": " << k;
    }
    // Without this the test would also pass if the loop stopped early or passed over every line.
    EXPECT_GT(compared, 1000);

    // the same file with its score changed: it plays, and differs
    replay r;
    replay_error err;
    ASSERT_TRUE(decode_replay(test::read_file(file), r, err)) << err.text;
    // Encoded again the file is whole, with a right checksum, so it gets as far as playing and
    // only the final comparison can fail. That is why the exit code is 1 here, where a file that
    // cannot be read gives 2.
    r.score += 1;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << encode_replay(r);
    EXPECT_EQ(sim({"--replay", file}, out, errs), 1);
    EXPECT_NE(out.find("\"replay\": \"differs\""), std::string::npos) << out;
    EXPECT_NE(errs.find("differs"), std::string::npos) << errs;
}

TEST(replay_sim, a_bad_replay_file_is_one_line_and_exit_2) {
    test::temp_folder dir("replay-bad");
    const std::string good = encode_replay(small_replay());
    std::string flipped = good;
    flipped[30] = static_cast<char>(flipped[30] ^ 4);
    struct bad_file {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // These go through the command line, while the cases of replay_bytes call the reader directly.
    // The file that is too big has a wording of its own here.
    const bad_file cases[] = {
        {"garbage", "hello", "no KWRP"},
        {"flipped", flipped, "checksum"},
        {"huge", std::string(REPLAY_MAX_BYTES + 10, 'K'), "larger than a replay"},
    };
    std::string out, errs;
    for (const bad_file& c : cases) {
        const std::string p = dir.path + "/" + c.name;
        std::ofstream(p, std::ios::binary) << c.bytes;
        EXPECT_EQ(sim({"--replay", p}, out, errs), 2) << c.name;
        EXPECT_NE(errs.find(c.says), std::string::npos) << c.name << ": " << errs;
        // Exactly one line end: one full line, with no second message after it.
        EXPECT_EQ(std::count(errs.begin(), errs.end(), '\n'), 1) << c.name << ": " << errs;
    }
    EXPECT_EQ(sim({"--replay", dir.path}, out, errs), 2) << "a folder";
    EXPECT_EQ(sim({"--replay", dir.path + "/none"}, out, errs), 2) << "nothing there";
    // A replay brings its own stage, so --stage next to it is refused. The file is garbage as
    // well, but the message must name the option.
    EXPECT_EQ(sim({"--replay", dir.path + "/garbage", "--stage", "night"}, out, errs), 2);
    EXPECT_NE(errs.find("--stage"), std::string::npos) << errs;
    // 50 ticks are too few for a run to reach its result, so there is nothing to record. That
    // counts as a failure with 1, not as a bad command line or file.
    EXPECT_EQ(sim({"--stage", "kanagawa", "--ticks", "50", "--record", dir.path + "/r.kwreplay"}, out, errs), 1);
    EXPECT_NE(errs.find("no run reached its result"), std::string::npos) << errs;
}

// ---- the corpus ----------------------------------------------------------------------------------

TEST(replay_corpus, every_recorded_run_ends_on_its_recorded_result_and_score) {
    const std::string dir = std::string(KELPORA_SOURCE_DIR) + "/tests/replays";
    std::ifstream runs(dir + "/runs.txt");
    ASSERT_TRUE(runs) << dir << "/runs.txt";
    std::string l;
    // A set, so several runs of one stage count once and the check at the end sees whether all the
    // stages appear.
    std::set<stagename> stages;
    int played = 0;
    while (std::getline(runs, l)) {
        if (l.empty() || l[0] == '#') continue;
        // The first word of the line is the name and the rest is ignored here. A line without a
        // space is taken whole, since find then gives npos.
        const std::string name = l.substr(0, l.find(' '));
        SCOPED_TRACE(name);
        const std::string bytes = test::read_file(dir + "/" + name + ".kwreplay");
        replay r;
        replay_error err;
        // Decoded here for the stage and for the result named in the message below; the simulator
        // then reads the file again by itself. An unreadable file ends the whole test, while a run
        // that merely ends differently is noted and the rest still play.
        ASSERT_TRUE(decode_replay(bytes, r, err))
            << name << ".kwreplay: " << err.text << " (a deliberate change of behaviour? ./kelpora record-replays)";
        std::string out, errs;
        const int rc = sim({"--replay", dir + "/" + name + ".kwreplay"}, out, errs);
        EXPECT_EQ(rc, 0) << name << " no longer ends on its recorded result (" << name_of(r.result) << ", score "
                         << r.score << "): " << out << errs
                         << "If the game's behaviour changed on purpose, record the corpus again: "
                            "./kelpora record-replays";
        EXPECT_NE(out.find("\"replay\": \"match\""), std::string::npos) << out;
        stages.insert(r.stage);
        ++played;
    }
    // A new stage makes this fail until a run of it is added to the list.
    EXPECT_EQ(stages.size(), static_cast<size_t>(STAGE_COUNT)) << "a replay of every stage";
    EXPECT_GE(played, STAGE_COUNT);
}

}  // namespace
}  // namespace kw
