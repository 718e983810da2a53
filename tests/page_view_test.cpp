// What the browser page is told of the game: the screen the player is on (the page's state that
// tests and measuring scripts wait on) and whether the game's own reader takes a data file (the
// page's choice between its two copies of a save).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_view.h"
#include "app/options.h"
#include "app/ticks.h"
#include "core/general.h"
#include "loop/main_cont.h"
#include "tests/test_app.h"

namespace kw {
namespace {

TEST(page_view, the_screen_goes_title_play_result_and_title_again) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    game_options o;
    std::string err;
    // the autopilot on a crowded stage falls within a few hundred ticks
    ASSERT_TRUE(parse_options(frontend::sim, {"--bot", "--crowd"}, o, err)) << err;
    tick_hooks hooks(*t.rt, t.a, o, false);
    hooks.attach();

    std::vector<std::string> shown;  // each change of the screen, "" included
    auto screen = [&] { return std::string(status_of(*t.rt, t.a).screen); };
    auto frame = [&] {
        t.frame();
        if (shown.empty() || shown.back() != screen()) shown.push_back(screen());
    };
    auto frames_until = [&](const char* want, int most) {
        for (int i = 0; i < most && screen() != want; ++i) frame();
        return screen() == want;
    };

    ASSERT_TRUE(frames_until("title", 200));
    EXPECT_GT(t.pd().cnt, 40) << "the title takes taps from its 41st tick";
    ASSERT_TRUE(t.rt->ui.press("push_play_start", kanagawa));
    ASSERT_TRUE(frames_until("play", 200));
    EXPECT_EQ(t.pd().mode_now, playmode::PLAY1);
    ASSERT_TRUE(frames_until("result", 3000));
    EXPECT_EQ(t.pd().pstatus, player_status::RESULT);
    ASSERT_TRUE(t.rt->ui.press("push_ok", 0));
    frame();
    EXPECT_EQ(screen(), "") << "leaving for the title";
    ASSERT_TRUE(frames_until("title", 300));
    EXPECT_EQ(t.pd().mode_now, playmode::TITLE);
    // the title's first ticks, its zoom into the stage, the result's first ticks and the fade are
    // no screen of their own
    EXPECT_EQ(shown, (std::vector<std::string>{"", "title", "", "play", "result", "", "title"}));
}

TEST(page_view, a_data_file_is_readable_as_the_game_reads_it) {
    const std::string good_save = save_to_xml(save_data{});
    struct file_case {
        const char* name;
        std::string text;
        bool readable;
    };
    const file_case cases[] = {
        {"save01", good_save, true},
        {"save01.bak", good_save, true},
        {"save01", good_save.substr(0, good_save.size() / 2), false},
        {"save01", "<save_data><character>one</character></save_data>", false},
        {"save01.bak", std::string("\xff", 1), false},
        {"settings.json", "{\"language\": \"fr\"}", true},
        {"settings.json", "{\"language\": 7}", true},  // a wrong value keeps its default: still read
        {"settings.json", "{\"language\":", false},
        {"kelpora_share_request.json", "anything", true},  // the game has no reader for it here
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text.substr(0, 40));
        EXPECT_EQ(data_file_readable(c.name, c.text), c.readable);
    }
}

}  // namespace
}  // namespace kw
