// Two fingers on the screen, through the finger list the window and the page share, the touch
// reader and the title: a second finger never turns the carousel, and in a run the surfer follows
// the first finger only.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fingers.h"
#include "player/play_cont.h"
#include "tests/run_fixture.h"
#include "tests/test_app.h"
#include "title/title.h"

namespace kw {
namespace {

// What a hand does in one displayed frame: a finger goes down, moves or lifts at x (world units).
struct finger_step {
    int frame;
    char what;  // 'd' down, 'm' move, 'u' up
    int finger;
    float x;
};

// Whole frames of the app with fingers as the page hands them over: written to the device
// before the frame, settled after it.
struct hand {
    test::test_app& t;
    finger_tracker fingers;
    float y = 0;  // every finger at this height, world units

    Vector2 px(float x) const {
        return t.rt->main_camera.world_to_screen({x, y}, t.rt->device.screen_width, t.rt->device.screen_height);
    }
    void apply(const finger_step& s) {
        switch (s.what) {
            case 'd': fingers.down(s.finger, px(s.x)); break;
            case 'm': fingers.move(s.finger, px(s.x)); break;
            default: fingers.up(s.finger, px(s.x)); break;
        }
    }
    void frame() {
        fingers.write(t.rt->device);
        t.frame();
        fingers.settle();
    }
    // Plays the steps from frame 0 to `frames`, calling seen() after every frame.
    template <class Seen>
    void play(const std::vector<finger_step>& steps, int frames, Seen&& seen) {
        for (int f = 0; f <= frames; ++f) {
            for (const finger_step& s : steps)
                if (s.frame == f) apply(s);
            frame();
            seen();
        }
    }
};

title* title_of(test::test_app& t) {
    obj_ref c = t.rt->objects.find_child(t.rt->scenes.root_of("title"), "title_controler");
    return c ? c->get_component<title>() : nullptr;
}

TEST(two_fingers, on_the_title_only_one_finger_alone_turns_the_carousel) {
    struct carousel_case {
        const char* what;
        std::vector<finger_step> steps;
        int turns;  // pages the carousel turns
    };
    const carousel_case cases[] = {
        {"one finger swiped and lifted", {{0, 'd', 1, 0}, {4, 'm', 1, -120}, {12, 'u', 1, -120}}, 1},
        {"a pinch: both fingers move apart",
         {{0, 'd', 1, 0}, {1, 'd', 2, 150}, {5, 'm', 1, -120}, {5, 'm', 2, 270}, {40, 'u', 1, -120}, {40, 'u', 2, 270}},
         0},
        {"the first finger lifts where the second is not",
         {{0, 'd', 1, -150}, {1, 'd', 2, 150}, {5, 'u', 1, -150}, {40, 'u', 2, 150}},
         0},
        {"a swipe held on: a second finger stops its repeats",
         {{0, 'd', 1, 0}, {4, 'm', 1, -120}, {10, 'd', 2, 200}, {70, 'u', 1, -120}, {70, 'u', 2, 200}},
         1},
        {"after a pinch, one finger swipes again",
         {{0, 'd', 1, 0}, {1, 'd', 2, 150}, {5, 'm', 1, -120}, {20, 'u', 1, -120}, {20, 'u', 2, 150},
          {30, 'd', 1, 0}, {34, 'm', 1, -120}, {42, 'u', 1, -120}},
         1},
    };
    for (const carousel_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        title* tc = nullptr;
        // the title is built and its buttons take taps
        for (int i = 0; i < 200 && !(tc && t.pd().cnt > title::TITLE_INPUT_TICK); ++i) {
            t.frame();
            tc = title_of(t);
        }
        ASSERT_TRUE(tc && tc->mode == titlemode::TITLE);
        // above the carousel, where no button lies: no tap starts a stage
        hand h{t, {}, 420};
        int page = t.gen().save1.menu_pic, turns = 0;
        h.play(c.steps, 80, [&] {
            if (t.gen().save1.menu_pic != page) ++turns;
            page = t.gen().save1.menu_pic;
        });
        EXPECT_EQ(turns, c.turns);
        EXPECT_EQ(tc->mode, titlemode::TITLE) << "no stage was started";
        EXPECT_EQ(t.rt->device.touch_count, 0) << "every finger lifted";
    }
}

TEST(two_fingers, in_a_run_the_surfer_follows_the_first_finger) {
    test::run_field r(kanagawa);
    ASSERT_TRUE(r.ok());
    hand h{r.t, {}, -200};
    const std::vector<finger_step> steps = {
        {0, 'd', 1, 0},       // the first finger
        {2, 'd', 2, 250},     // a second one, far to the right
        {4, 'm', 2, -250},    // swept to the far left: nothing follows it
        {8, 'm', 1, 100},     // the first one moves right: the steering follows
        {12, 'u', 2, -250},   // the second lifts
        {14, 'u', 1, 100},
    };
    struct seen {
        float x;
        int lr;
        int fingers;
    };
    std::vector<seen> frames;
    h.play(steps, 16, [&] {
        const playdata& pd = r.pd();
        frames.push_back({pd.touch_pos_now[0].x, pd.cont_lr, pd.touch_alot});
    });
    ASSERT_EQ(frames.size(), 17u);
    for (int f = 2; f < 8; ++f) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(frames[f].x, 0, 0.5f) << "the first finger's place, whatever the second does";
        EXPECT_EQ(frames[f].lr, 0);
    }
    EXPECT_EQ(frames[3].fingers, 2);
    for (int f = 8; f < 14; ++f) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(frames[f].x, 100, 0.5f);
        EXPECT_EQ(frames[f].lr, 1);
    }
    EXPECT_EQ(frames[13].fingers, 1) << "the second finger lifted, the first still steers";
}

}  // namespace
}  // namespace kw
