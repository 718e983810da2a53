// Outside links: the link check and the opener, the support mail, the developer's page, the
// screenshot share's timing and payload, the desktop's notice (its argv-only launcher:
// tests/gl/desktop_links_test.cpp).
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/notice.h"
#include "links/share.h"
#include "platform/gl/capture.h"
#include "platform/language_name.h"
#include "test_app.h"


namespace kw {
namespace {

using test::test_app;

// The search covers the whole history of the runtime, not just the newest line, so a line logged
// once keeps matching for the rest of a test. A check that a line is absent has to come before the
// step that writes it.
bool logged(const runtime& rt, const std::string& start) {
    for (const std::string& l : rt.log.history())
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// Test-side inverse of percent_encode, used to prove a round trip. A percent sign takes the next
// two characters as hex and moves past them: "%0A" gives byte 10. std::stoi throws if no hex digit
// follows.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist before they are read. For "%0A" at the very end i + 2 is 2 and
        // the size 3, so it is still decoded, while a cut-off "%0" is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---- the link check ---------------------------------------------------------------------------

TEST(links_opener, only_web_and_mail_links_reach_the_launcher) {
    struct link_case {
        const char* link;
        const char* opened;  // what the launcher is given; nullptr: refused
    };
    const link_case cases[] = {
        {"https://example.com/dev", "https://example.com/dev"},
        {"http://example.com", "http://example.com"},
        {"mailto:help@example.com?subject=x", "mailto:help@example.com?subject=x"},
        {"  HTTP://x \n", "http://x"},
        {"HtTpS://Example.com/Path", "https://Example.com/Path"},
        {"MAILTO:a@b.c", "mailto:a@b.c"},
        {"javascript:alert(1)", nullptr},
        {"JavaScript:alert(1)", nullptr},
        {" javascript:https://x", nullptr},
        {"file:///etc/passwd", nullptr},
        {"data:text/html,<b>x</b>", nullptr},
        {"market://details?id=x", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"https://", nullptr},
        {"https:///etc/passwd", nullptr},
        {"http:example.com", nullptr},
        {"mailto:", nullptr},
        {"example.com", nullptr},
        {"://example.com", nullptr},
        {"-https://x", nullptr},
        {"https://a.com/x y", nullptr},
        {"https://a.com/\x01x", nullptr},
        {"https://a.com/\n--x", nullptr},
        {"https://a.com/\xC3\xA9", nullptr},
        {"https://a.com/`id`", nullptr},
        {"https://a.com/x|sh", nullptr},
        {"https://a.com/>x", nullptr},
        {"https://a.com/\"x", nullptr},
        {"https://a.com/${IFS}", nullptr},
        {"https://a.com/\\x", nullptr},
        {"https://a.com/^", nullptr},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.link << '"');
        // Log, opener and list are new for each row, so the comparisons below can expect lists of
        // exactly one entry.
        dev_log log;
        link_opener op;
        std::vector<std::string> launched;
        // This launcher reports success every time, so a false result from open can come only from
        // the link check.
        op.launch = [&](const std::string& l, std::string&) {
            launched.push_back(l);
            return true;
        };
        const bool ok = op.open(c.link, log);
        EXPECT_EQ(ok, c.opened != nullptr);
        if (c.opened) {
            // Both lists must hold the normalised link, not the text that was passed in.
            EXPECT_EQ(launched, std::vector<std::string>{c.opened});
            EXPECT_EQ(op.opened, std::vector<std::string>{c.opened});
        } else {
            EXPECT_TRUE(launched.empty());
            // A refused link is kept exactly as given, white space included: the row of three
            // spaces is recorded as three spaces.
            EXPECT_EQ(op.refused, std::vector<std::string>{c.link});
            // Fatal on purpose, since back() on an empty history is undefined.
            ASSERT_FALSE(log.history().empty());
            // The reason in the brackets differs between rows, so only the fixed start is
            // compared. In the loop below, the cast to unsigned char keeps bytes from 0x80 up from
            // counting as negative where char is signed.
            EXPECT_EQ(log.history().back().rfind("link: refused (", 0), 0u) << log.history().back();
            // the log line carries no control character of the link
            for (char ch : log.history().back()) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
        }
    }
}

TEST(links_opener, without_a_launcher_it_records_and_a_failed_launch_is_not_success) {
    dev_log log;
    // With launch left unset, open still succeeds and records the link, which lets a run without a
    // desktop or phone check what would have been opened.
    link_opener headless;
    EXPECT_TRUE(headless.open("https://example.com", log));
    EXPECT_EQ(headless.opened, std::vector<std::string>{"https://example.com"});
    EXPECT_EQ(log.history().back(), "link: recorded, no opener here: https://example.com");

    link_opener broken;
    // The launcher hands its reason back through err, and open has to place that text between the
    // brackets of the log line.
    broken.launch = [](const std::string&, std::string& err) {
        err = "xdg-open: No such file or directory";
        return false;
    };
    EXPECT_FALSE(broken.open("https://example.com", log));
    EXPECT_EQ(log.history().back(), "link: cannot be opened (xdg-open: No such file or directory): https://example.com");
}

TEST(links_encoding, only_the_unreserved_set_stays_as_it_is) {
    struct enc_case {
        std::string in;
        // Characters in keep stay unescaped in addition to the unreserved set; an empty string
        // adds none.
        std::string keep;
        std::string out;
    };
    // The row with a zero byte passes its length, because a plain literal would end at that byte
    // and test only "a". In the last row + and @ are kept by request, while % still becomes %25.
    const enc_case cases[] = {
        {"AZaz09-._~", "", "AZaz09-._~"},
        {"\n \r\t", "", "%0A%20%0D%09"},
        {":/?#[]@!$&'()*+,;=%", "", "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25"},
        {"\xE8\xAA\x9E", "", "%E8%AA%9E"},  // UTF-8 bytes, upper-case hex
        {std::string("a\0b", 3), "", "a%00b"},
        {"a+b%c@d.e", "+@", "a+b%25c@d.e"},
    };
    for (const enc_case& c : cases) EXPECT_EQ(percent_encode(c.in, c.keep), c.out) << c.in;
}

// ---- the support mail ----------------------------------------------------------------------------

TEST(links_mail, body_of_a_japanese_device) {
    device_state d;
    d.set_language("ja");
    d.os_description = "iOS 17.2";
    d.app_version = "1.2.3";
    const std::string body = support_mail_body(d);
    // The test sets no device name, so the Device line ends after its colon and space.
    EXPECT_EQ(body,
              "\n\n\n ---------------------- \n"
              "Device   : \n"
              "OS       : iOS 17.2\n"
              "Ver      : 1.2.3\n"
              "Language : Japanese\n");
    const std::string tail = "Language : Japanese\n";
    // Without this guard a body shorter than the tail would make the unsigned subtraction wrap,
    // and substr would throw instead of the test failing cleanly.
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
}

TEST(links_mail, language_names_follow_the_platform_list) {
    // Region suffixes are accepted with a hyphen or an underscore. Chinese is split by script or
    // region: Hant and TW give traditional, Hans and CN simplified, and a bare "zh" stays plain
    // Chinese. An unlisted or empty code gives "Unknown".
    const std::pair<const char*, const char*> cases[] = {
        {"ja", "Japanese"},           {"ja-JP", "Japanese"},          {"en-US", "English"},
        {"zh-Hant", "ChineseTraditional"}, {"zh-TW", "ChineseTraditional"}, {"zh-Hans-CN", "ChineseSimplified"},
        {"zh_CN", "ChineseSimplified"}, {"zh", "Chinese"},             {"ko-KR", "Korean"},
        {"fr-CA", "French"},          {"de-DE", "German"},            {"pt_BR", "Portuguese"},
        {"xx", "Unknown"},            {"", "Unknown"},
    };
    for (auto [code, name] : cases) EXPECT_EQ(language_name(code), name) << code;
}

TEST(links_mail, the_link_escapes_the_whole_body) {
    device_state d;
    d.set_language("fr-FR");
    d.os_description = "Android 14 (API 34)";
    d.app_version = "2.0";
    const std::string link = support_mail_link("help+wave@example.co.jp", d);
    const std::string head = "mailto:help+wave@example.co.jp?subject=KelporaWave&body=";
    // The text after head is cut off by length, so it is the body only if the link really starts
    // with head.
    ASSERT_EQ(link.rfind(head, 0), 0u) << link;
    const std::string escaped = link.substr(head.size());
    // Three line feeds and a space become %0A%0A%0A%20. The 22 hyphens are unreserved and stay
    // raw, and the three spaces and colon after Device become %20%20%20%3A.
    EXPECT_EQ(escaped.rfind("%0A%0A%0A%20" + std::string(22, '-') + "%20%0ADevice%20%20%20%3A%20%0A", 0), 0u)
        << escaped;
    EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos)
        << "nothing but the unreserved set and escapes";
    // The alphabet check above would also pass for a damaged body; decoding it back shows that no
    // byte was lost or changed.
    EXPECT_EQ(percent_decode(escaped), support_mail_body(d));
    std::string clean, why;
    // The body has line feeds and spaces, which are refused when raw, so the link passes only
    // because they were escaped.
    EXPECT_EQ(check_link(link, clean, why), link_scheme::mailto) << why;
    // an address byte that a mail link does not allow raw is escaped too
    EXPECT_EQ(support_mail_link("a%b@c.d", d).rfind("mailto:a%25b@c.d?subject=KelporaWave&body=", 0), 0u);
}

// ---- the title's two buttons ------------------------------------------------------------------------

struct links_title : testing::Test {
    // The Japanese language given here is what the mail's last line is expected to name.
    test_app t{1080, 1920, "ja"};
    std::vector<std::string> launched;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use t.rt
        // without checking it again.
        ASSERT_TRUE(t.ok) << t.err;
        t.rt->outside.opener.launch = [this](const std::string& l, std::string&) {
            launched.push_back(l);
            return true;
        };
    }
};

TEST_F(links_title, empty_settings_only_write_a_log_line) {
    // The test depends on both settings being blank by default, so that is checked first.
    ASSERT_TRUE(t.gen().settings1.support_mail.empty());
    ASSERT_TRUE(t.gen().settings1.developer_page.empty());
    EXPECT_FALSE(open_support_mail(*t.rt, t.gen().settings1));
    EXPECT_FALSE(open_developer_page(*t.rt, t.gen().settings1));
    EXPECT_TRUE(launched.empty());
    // An empty list here means that the empty setting is caught before the opener records
    // anything.
    EXPECT_TRUE(t.rt->outside.opener.opened.empty());
    EXPECT_TRUE(logged(*t.rt, "OpenMailer: no support mail address in settings.json"));
    EXPECT_TRUE(logged(*t.rt, "open_twitter: no developer page in settings.json"));
}

TEST_F(links_title, the_mail_and_the_page_go_to_the_opener) {
    t.gen().settings1.support_mail = "support@example.com";
    t.gen().settings1.developer_page = "https://example.com/developer";
    t.rt->device.os_description = "Linux 6.1";
    EXPECT_TRUE(open_support_mail(*t.rt, t.gen().settings1));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], support_mail_link("support@example.com", t.rt->device));
    // Each byte is escaped on its own, so an escaped fragment appears unchanged inside the escaped
    // body and can be searched for directly.
    EXPECT_NE(launched[0].find(percent_encode("OS       : Linux 6.1\n")), std::string::npos);
    const std::string lang_line = percent_encode("Language : Japanese\n");
    EXPECT_EQ(launched[0].substr(launched[0].size() - lang_line.size()), lang_line);
    EXPECT_TRUE(open_developer_page(*t.rt, t.gen().settings1));
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[1], "https://example.com/developer");
}

TEST_F(links_title, a_store_link_goes_through_the_same_check) {
    open_link_request(*t.rt, "https://example.com/store/plumo");
    open_link_request(*t.rt, "market://details?id=example.verto");
    EXPECT_EQ(launched, std::vector<std::string>{"https://example.com/store/plumo"});
    // The counter goes up for refused links too: two requests, but one launch.
    EXPECT_EQ(share_setup(*t.rt)->links_requested, 2);
    EXPECT_TRUE(logged(*t.rt, "link: refused (only http, https and mailto links are opened, not \"market:\")"));
}

// ---- the screenshot share ---------------------------------------------------------------------------

struct sheet_call {
    std::string text, url, image;
};

struct links_share : testing::Test {
    test_app t;
    std::vector<sheet_call> sheets;
    // The sheet reads this when it is opened, not when it is installed, so a test can choose the
    // outcome at any time before that.
    share_outcome outcome = share_outcome::sheet_opened;
    outside_links* links = nullptr;
    void SetUp() override {
        ASSERT_TRUE(t.ok) << t.err;
        links = share_setup(*t.rt);
        ASSERT_NE(links, nullptr);
    }
    void install_sheet() {
        t.rt->outside.sheet.open = [this](const std::string& text, const std::string& url, const std::string& image) {
            sheets.push_back({text, url, image});
            return outcome;
        };
    }
    std::string picture_path() const { return t.rt->data.folder() + "/kelpora_screen_shot.png"; }
};

TEST_F(links_share, capture_after_one_frame_sheet_one_second_after_the_next) {
    install_sheet();
    screen_shot_share(*t.rt);
    EXPECT_EQ(links->imgpath, picture_path());
    EXPECT_FALSE(t.rt->outside.capture.pending()) << "the frame the share started in is not the picture";
    // frames of 0.25 s: the capture in the first frame after the start, the wait begins once the
    // captured frame has ended, and four quarters make the second
    struct frame_step {
        int captures;
        size_t sheets;
    };
    // The capture is asked for in frame 1 and the sheet opens in frame 6. The seventh step shows
    // that neither happens twice. A quarter second is exact in binary, so four of them add up to
    // exactly 1 without rounding.
    const frame_step steps[] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i + 1);
        t.frame(0.25f);
        EXPECT_EQ(links->captures_requested, steps[i].captures);
        // The share's own counter and the capture's must agree, so a request counted by one but
        // never reaching the other fails here.
        EXPECT_EQ(t.rt->outside.capture.requested(), static_cast<uint64_t>(steps[i].captures));
        EXPECT_EQ(sheets.size(), steps[i].sheets);
        if (i == 0) {
            EXPECT_TRUE(t.rt->outside.capture.pending());
            EXPECT_EQ(t.rt->outside.capture.path(), picture_path());
            // The answer comes after t.frame has returned, because a frontend draws and reads the
            // picture once the frame's logic is done. Only the first frame has a request to
            // answer.
            t.rt->outside.capture.answer(true);  // the frontend's draw of this frame
        }
    }
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].text, "#KelporaWaveGame ");
    EXPECT_EQ(sheets[0].url, "");
    EXPECT_EQ(sheets[0].image, picture_path());
    EXPECT_FALSE(t.rt->data.exists(outside_links::REQUEST_FILE)) << "a frontend's sheet leaves no request file";
}

TEST_F(links_share, a_capture_that_was_not_written_shares_nothing) {
    struct answer_case {
        const char* name;
        int answer;  // -1: nobody answers (headless), 0: failed, 1: written
        bool shared;
    };
    // The failed case has to be last: its log line stays in the history, and the other two cases
    // expect not to find it. An unanswered capture still leads to a share; only a reported failure
    // stops it.
    for (answer_case c : {answer_case{"unanswered", -1, true}, answer_case{"written", 1, true},
                          answer_case{"failed", 0, false}}) {
        SCOPED_TRACE(c.name);
        sheets.clear();
        install_sheet();
        screen_shot_share(*t.rt);
        t.frame(0.25f);
        ASSERT_TRUE(t.rt->outside.capture.pending());
        if (c.answer >= 0) t.rt->outside.capture.answer(c.answer == 1);
        // Eight more frames are beyond the five that a share needs after its capture, so a count
        // of 0 means that no sheet is coming, not that it is late.
        for (int i = 0; i < 8; ++i) t.frame(0.25f);
        EXPECT_EQ(sheets.size(), c.shared ? 1u : 0u);
        EXPECT_EQ(logged(*t.rt, "share: no screenshot was written, nothing is shared"), !c.shared);
    }
}

TEST_F(links_share, without_a_sheet_the_notice_says_where_and_stays_out_of_the_next_picture) {
    struct lang_case {
        const char* code;
        const char* prefix;
    };
    for (lang_case c : {lang_case{"en", "Saved: "}, lang_case{"ja", "保存しました: "}}) {
        SCOPED_TRACE(c.code);
        t.rt->device.set_language(c.code);
        outcome = share_outcome::saved_only;
        install_sheet();
        // The counter carries over from the first language to the second, so each round checks the
        // increase and not a fixed total.
        const int before = links->shares_saved_only;
        screen_shot_share(*t.rt);
        // One frame for the capture and five until the sheet. The capture is left unanswered,
        // which does not hold the share back.
        for (int i = 0; i < 6; ++i) t.frame(0.25f);
        ASSERT_EQ(links->shares_saved_only, before + 1);
        notice_board* board = notices(*t.rt);
        ASSERT_TRUE(board && board->object.alive());
        // The reference is kept through the second share, so the checks below also require that
        // share to show its notice on the same object.
        const obj_ref notice = board->object;
        EXPECT_TRUE(t.rt->objects.active_in_hierarchy(notice));
        const game_object* label = t.rt->objects.find_child(notice, "text").get();
        ASSERT_TRUE(label && label->label);
        EXPECT_EQ(label->label->text, std::string(c.prefix) + picture_path());
        // a share while the notice shows: the captured frame has no notice in it
        screen_shot_share(*t.rt);
        t.frame(0.25f);
        ASSERT_TRUE(t.rt->outside.capture.pending());
        // The notice must already be hidden when the frame that asked for the capture ends, since
        // that is the frame the frontend draws into the picture.
        EXPECT_FALSE(t.rt->objects.active_in_hierarchy(notice));
        t.rt->outside.capture.answer(true);
        for (int i = 0; i < 5; ++i) t.frame(0.25f);
        EXPECT_TRUE(t.rt->objects.active_in_hierarchy(notice)) << "the second share's notice";
        // and it goes after a few seconds
        for (int i = 0; i < 15; ++i) t.frame(0.25f);
        EXPECT_TRUE(t.rt->objects.active_in_hierarchy(notice));
        // The notice came up in the last of the five frames above. Fifteen more frames make 3.75
        // s, when it still shows; this sixteenth completes 4 s and it goes.
        t.frame(0.25f);
        EXPECT_FALSE(t.rt->objects.active_in_hierarchy(notice));
    }
}

// ---- the capture's picture ------------------------------------------------------------------------

TEST(links_capture, the_picture_is_the_viewport_top_row_first_and_opaque) {
    // a 4 x 6 framebuffer read back top row first; the game's picture is 2 x 3 at (1, 1) from
    // the bottom-left corner, between bars
    rgba_image fb;
    fb.resize(4, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = fb.at(x, y);
            // Each pixel stores its own column and row in the first two channels, so a copied
            // pixel tells where it came from. The alpha of 10 makes sure that a 255 in the result
            // was set by viewport_picture and not copied.
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 7, p[3] = 10;
        }
    rgba_image pic = viewport_picture(fb, {1, 1, 2, 3});
    ASSERT_EQ(pic.width, 2);
    ASSERT_EQ(pic.height, 3);
    // the viewport's top row is framebuffer row 6 - (1 + 3) = 2 from the top
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            const uint8_t* p = pic.at(x, y);
            EXPECT_EQ(p[0], x + 1);
            // Picture rows 0, 1 and 2 come from framebuffer rows 2, 3 and 4; row 5 is the bar
            // below the viewport. A vertical flip or an offset counted from the wrong edge would
            // change these values.
            EXPECT_EQ(p[1], y + 2);
            EXPECT_EQ(p[3], 255);
        }
    // Column 3 plus width 2 is 5, past the framebuffer's 4 columns. The result is an empty
    // picture, not a cropped one.
    EXPECT_TRUE(viewport_picture(fb, {3, 0, 2, 6}).pixels.empty()) << "a viewport past the edge";
}

}  // namespace
}  // namespace kw
