// Watching and sharing replays: the link's coding, the result board's seals, the replay's seal
// and its speeds, the keys, fingers and pad a replay keeps from the game, the title's best runs,
// and replays brought in from outside that cannot be played.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "replay/replay_share.h"

namespace kw {
namespace {

// ---- the link's coding ----------------------------------------------------------------------------

TEST(ReplayLink, Base64urlRoundTripsEveryLengthAndByte) {
    // every remainder of the length by three, and every byte value, in and out unchanged
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        const std::string in = all.substr(0, n);
        const std::string text = base64url_encode(in);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << "a link's fragment takes only the url-safe alphabet, length " << n;
        std::string out;
        ASSERT_TRUE(base64url_decode(text, out)) << n;
        EXPECT_EQ(out, in) << n;
    }
}

TEST(ReplayLink, Base64urlKnownValues) {
    // RFC 4648's test vectors, without padding, and the two characters that differ from base64
    const struct {
        std::string_view bytes, text;
    } cases[] = {
        {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.bytes), c.text);
        std::string out;
        ASSERT_TRUE(base64url_decode(c.text, out)) << c.text;
        EXPECT_EQ(out, c.bytes);
    }
    std::string out;
    EXPECT_TRUE(base64url_decode("Zm8=", out)) << "padding is taken, as some mail programs add it";
    EXPECT_EQ(out, "fo");
}

TEST(ReplayLink, Base64urlRefusesWhatNoEncoderWrites) {
    const struct {
        std::string_view text;
        const char* why;
    } cases[] = {
        {"Zm9v+g", "base64's + is not url-safe"},
        {"Zm9v/g", "base64's / is not url-safe"},
        {"Zm 9", "a blank"},
        {"Zm9vY", "a length no encoding has (one character left over)"},
        {std::string_view("Zm\0v", 4), "a NUL"},
        {"Zm9v%41", "a percent escape"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_FALSE(base64url_decode(c.text, out)) << c.why;
    }
    std::string out;
    EXPECT_FALSE(base64url_decode(std::string(12, 'A'), out, 8)) << "nine bytes where eight at most are taken";
    EXPECT_TRUE(base64url_decode(std::string(12, 'A'), out, 9));
}

TEST(ReplayLink, FragmentCarriesTheBytes) {
    const std::string bytes("\x00\x01KW\xff", 5);
    const std::string f = replay_fragment(bytes);
    EXPECT_EQ(f.rfind("replay=", 0), 0u);
    for (const std::string& given : {f, "#" + f}) {
        EXPECT_TRUE(is_replay_fragment(given));
        std::string out, err;
        ASSERT_TRUE(bytes_from_fragment(given, out, err)) << err;
        EXPECT_EQ(out, bytes);
    }
}

TEST(ReplayLink, FragmentsThatCarryNoReplay) {
    const struct {
        std::string fragment;
        bool asks;  // names a replay at all
        const char* why;
    } cases[] = {
        {"", false, "no fragment"},
        {"#", false, "an empty fragment"},
        {"#top", false, "another page's anchor"},
        {"#replay", false, "the key without its ="},
        {"#replay=Zm9v+g", true, "not base64url"},
        {"#replay=" + std::string((REPLAY_MAX_BYTES + 2) / 3 * 4 + 8, 'A'), true, "longer than any replay"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_replay_fragment(c.fragment), c.asks) << c.why;
        std::string out, err;
        EXPECT_FALSE(bytes_from_fragment(c.fragment, out, err)) << c.why;
        EXPECT_FALSE(err.empty()) << c.why;
        EXPECT_EQ(err.find('\n'), std::string::npos) << "one line: " << c.why;
    }
}

TEST(ReplayFile, NamedByStageAndScore) {
    replay r;
    r.stage = night;
    r.score = 4321;
    EXPECT_EQ(replay_export_name(r), "kelpora-night-4321.kwreplay");
}

}  // namespace
}  // namespace kw
