// The flash meter on made-up frames, and the game's own flashes measured stage by stage over
// rendered frames against the general flash threshold.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/desktop/gl_window.h"
#include "tools/flash/flash_meter.h"
#include "tools/flash/flash_run.h"

namespace kw {
namespace {

using flash::figures;
using flash::meter;

constexpr int FPS = 60;
constexpr int CELLS = 100;

// `seconds` of frames where the first `share` of the cells blink between dark and light
// `per_second` times a second (a blink: light for half its period, then dark), the rest stay dark.
figures blinking(float share, float per_second, float dark, float light, int seconds = 3) {
    meter m(CELLS, FPS);
    const int lit = static_cast<int>(share * CELLS + 0.5f);
    for (int f = 0; f < seconds * FPS; ++f) {
        const float phase = std::fmod(static_cast<float>(f) * per_second / FPS, 1.f);
        std::vector<float> frame(CELLS, dark);
        for (int i = 0; i < lit; ++i) frame[static_cast<size_t>(i)] = phase < 0.5f ? light : dark;
        m.feed(frame);
    }
    return m.result();
}

TEST(flash_meter, counts_flashes_over_a_large_area_against_three_a_second) {
    struct blink_case {
        const char* what;
        float share, per_second, dark, light;
        bool passes;
    };
    const blink_case cases[] = {
        {"the whole screen four times a second", 1, 4, 0.02f, 0.6f, false},
        {"the whole screen twice a second", 1, 2, 0.02f, 0.6f, true},
        {"three times a second is still allowed", 1, 3, 0.02f, 0.6f, true},
        {"a third of the screen four times a second", 0.34f, 4, 0.02f, 0.6f, false},
        {"a fifth of the screen four times a second is no large area", 0.2f, 4, 0.02f, 0.6f, true},
        {"a change smaller than a tenth is no flash", 1, 6, 0.3f, 0.38f, true},
        {"between two light states (the darker above 0.8) is no flash", 1, 6, 0.85f, 1.f, true},
        {"the darker just below 0.8 is", 1, 6, 0.79f, 1.f, false},
    };
    for (const blink_case& c : cases) {
        const figures f = blinking(c.share, c.per_second, c.dark, c.light);
        EXPECT_EQ(f.passes(), c.passes) << c.what << ": " << f.peak_flashes() << " flashes at the most";
        EXPECT_EQ(f.frames, 3 * FPS) << c.what;
    }
}

TEST(flash_meter, a_fade_is_one_change_however_slow) {
    meter m(CELLS, FPS);
    // dark to white over 50 frames and back over 25, twice in two seconds: four transitions
    std::vector<float> frame(CELLS);
    for (int rep = 0; rep < 2; ++rep) {
        for (int f = 0; f <= 50; ++f) m.feed(std::vector<float>(CELLS, 0.02f + 0.98f * static_cast<float>(f) / 50));
        for (int f = 1; f <= 25; ++f) m.feed(std::vector<float>(CELLS, 1.f - 0.98f * static_cast<float>(f) / 25));
    }
    const figures f = m.result();
    EXPECT_EQ(f.peak_transitions, 2) << "a window of one second holds one fade in and out, not every frame of it";
    EXPECT_TRUE(f.passes());
}

TEST(flash_meter, names_the_window_where_it_first_goes_over) {
    meter m(CELLS, FPS);
    // two quiet seconds, then the whole screen blinking five times a second
    for (int f = 0; f < 2 * FPS; ++f) m.feed(std::vector<float>(CELLS, 0.05f));
    for (int f = 0; f < 2 * FPS; ++f) {
        const bool light = (f / 6) % 2 == 0;
        m.feed(std::vector<float>(CELLS, light ? 0.7f : 0.05f));
    }
    const figures f = m.result();
    ASSERT_FALSE(f.passes());
    // the first window to hold seven transitions ends at the seventh, 36 frames into the blinking
    EXPECT_EQ(f.first_failing_window, 2 * FPS + 36 - FPS + 1);
    EXPECT_GE(f.peak_flashes(), 4.f);
}

TEST(flash_meter, relative_luminance_follows_the_srgb_curve) {
    EXPECT_FLOAT_EQ(flash::relative_luminance(0, 0, 0), 0.f);
    EXPECT_NEAR(flash::relative_luminance(255, 255, 255), 1.f, 1e-6);
    EXPECT_NEAR(flash::relative_luminance(128, 128, 128), 0.2159f, 1e-3);  // mid grey is dark in light
    EXPECT_NEAR(flash::relative_luminance(0, 255, 0), 0.7152f, 1e-6);
}

// ---- the game's own flashes ---------------------------------------------------------------------

// Mesa's drivers keep allocations until the process ends and are unloaded with their context; a
// context held for the suite with every library it loaded pinned keeps them named, so that the
// sanitizer build's leak checker tells theirs from ours (the suppressions in render_test.cpp).
class flash_game : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        win = new gl_window;
        std::string err;
        if (win->open(gl_window_options::off_screen(), err))
            dl_iterate_phdr(
                [](dl_phdr_info* info, size_t, void*) -> int {
                    if (info->dlpi_name && *info->dlpi_name)
                        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                    return 0;
                },
                nullptr);
    }
    static void TearDownTestSuite() {
        delete win;
        win = nullptr;
    }
    static gl_window* win;
};
gl_window* flash_game::win = nullptr;

// Every stage: ten seconds of the autopilot's run with the thunderbolt at 2 s, a sea monster hit
// every 40 ticks from 3 s, and the fade to white and back to the title after the quit at 7 s; and
// the way from the title into a run (the card pressed, the zoom, the fade).
TEST_F(flash_game, no_stage_flashes_more_than_three_times_a_second) {
    for (bool from_title : {false, true}) {
        for (int s = 0; s < STAGE_COUNT; ++s) {
            if (from_title && s > 0) break;  // the title's way in is the same for every stage
            flash::run_plan plan;
            plan.stage = static_cast<stagename>(s);
            plan.from_title = from_title;
            flash::run_report r;
            std::string err;
            ASSERT_TRUE(flash::measure(plan, r, err)) << err;
            EXPECT_EQ(r.fig.frames, plan.seconds * 60);
            EXPECT_TRUE(r.fig.passes()) << flash::describe(plan, r);
        }
    }
}

// The measure sees what it is there for: the thunderbolt's two flashes over the whole field.
TEST_F(flash_game, the_measure_sees_the_thunderbolt) {
    flash::run_plan plan;
    plan.stage = night;
    plan.seconds = 4;
    plan.monster = false;
    plan.leave = false;
    flash::run_report with, without;
    std::string err;
    ASSERT_TRUE(flash::measure(plan, with, err)) << err;
    plan.lightning = false;
    ASSERT_TRUE(flash::measure(plan, without, err)) << err;
    EXPECT_GE(with.fig.peak_transitions, 3) << flash::describe(plan, with);
    EXPECT_GT(with.fig.peak_transitions, without.fig.peak_transitions) << flash::describe(plan, without);
    // the window holding the most starts within the second before the bolt (2 s into the run)
    EXPECT_GT(with.peak_second, 0.9f);
    EXPECT_LT(with.peak_second, 2.2f);
}

}  // namespace
}  // namespace kw
