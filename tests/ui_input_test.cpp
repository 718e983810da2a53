// Taps on the interface's buttons: press and release on the same button, what blocks a tap,
// which of overlapping buttons takes it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "platform/sprite.h"

namespace kw {
namespace {

// Drives a complete runtime one frame at a time and logs button calls, in order, as pairs of
// handler name and argument. Buttons point at the card member and their handlers capture this, so
// a fixture must stay where it was built while its runtime is in use.
struct tap_fixture {
    runtime rt;
    sprite card;  // 100 x 50 world units, pivot in the middle
    obj_ref canvas;
    std::vector<std::pair<std::string, int>> calls;

    tap_fixture() {
        card.name = "card";
        card.size = {100, 50};
        canvas = make_canvas("canvas", 0);
    }
    // Creates the canvas without a parent; a test that wants nested canvases links them afterwards
    // with set_parent.
    obj_ref make_canvas(const char* name, int order) {
        obj_ref c = rt.objects.create(name);
        rt.objects.add_component<ui_canvas>(c)->sorting_order = order;
        return c;
    }
    // The handler's name also names the object, so one string ties together the object, its
    // ui_button and the logged call. An empty parent falls back to the fixture's canvas, and the
    // position is local to whichever parent is used.
    obj_ref button(const std::string& handler, Vector2 at, obj_ref parent = {}, int arg = 0) {
        obj_ref b = rt.objects.create(handler, parent ? parent : canvas);
        b->local_position = {at.x, at.y, 0};
        b->image.enabled = true;
        // The card is shared by pointer, so a test that changes its size or pivot changes the
        // touch area of the buttons already made too.
        b->image.image = &card;
        ui_button* ub = rt.objects.add_component<ui_button>(b);
        ub->handler = handler;
        ub->arg = arg;
        // The name is captured by value because the parameter is a reference that may be gone by
        // the time a tap runs the handler.
        rt.ui.set_handler(handler, b, [this, handler](int a) { calls.emplace_back(handler, a); });
        return b;
    }
    // One frame with the first finger at a point of the canvas (world units).
    void finger(touch_phase phase, Vector2 at) {
        rt.device.touch_count = 1;
        rt.device.touches[0].finger = 0;
        rt.device.touches[0].phase = phase;
        // Converts through the main camera, so a point matches canvas units only while the camera
        // is at its starting place; a test that moves it must set screen positions itself.
        rt.device.touches[0].position = rt.main_camera.world_to_screen(at, rt.device.screen_width, rt.device.screen_height);
        rt.frame(1.0f / 60);
    }
    // Only the count is cleared; the old touch data stays in slot 0, and the frame sees no finger.
    void lift() {
        rt.device.touch_count = 0;
        rt.frame(1.0f / 60);
    }
    // Takes three frames: press, release at the same point, then one without a finger so that the
    // next tap starts from nothing.
    void tap(Vector2 at) {
        finger(touch_phase::began, at);
        finger(touch_phase::ended, at);
        lift();
    }
};

TEST(ui_input, a_tap_calls_the_buttons_handler_with_its_argument) {
    tap_fixture f;
    f.button("ok", {0, 0}, {}, 7);
    f.finger(touch_phase::began, {10, 5});
    f.finger(touch_phase::stationary, {10, 5});
    EXPECT_TRUE(f.calls.empty()) << "nothing before the release";
    // The release is a little away from the press but still on the 100 x 50 card, so small drift
    // must not lose the tap.
    f.finger(touch_phase::ended, {12, 4});
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0], (std::pair<std::string, int>{"ok", 7}));
    f.lift();
    // Two frames without a finger show that the finished tap is not delivered again.
    f.lift();
    EXPECT_EQ(f.calls.size(), 1u);
}

TEST(ui_input, only_a_press_and_release_on_the_same_button_is_a_tap) {
    struct gesture {
        const char* name;
        std::vector<std::pair<touch_phase, Vector2>> steps;
        size_t taps;
    };
    using tp = touch_phase;
    // The button is centred on the origin and reaches 50 units sideways and 25 up and down, so
    // (49, 24) is just inside and (51, 0) just outside. What counts is the button under the press
    // and under the release: sliding off and back still taps.
    const gesture cases[] = {
        {"tap_at_the_edge", {{tp::began, {49, 24}}, {tp::ended, {49, 24}}}, 1},
        {"swipe_ending_over_it", {{tp::began, {0, 200}}, {tp::moved, {0, 100}}, {tp::ended, {0, 0}}}, 0},
        {"pressed_on_it_released_elsewhere", {{tp::began, {0, 0}}, {tp::moved, {0, 100}}, {tp::ended, {0, 200}}}, 0},
        {"slid_off_and_back", {{tp::began, {0, 0}}, {tp::moved, {200, 0}}, {tp::moved, {10, 0}}, {tp::ended, {10, 0}}}, 1},
        {"cancelled", {{tp::began, {0, 0}}, {tp::canceled, {0, 0}}}, 0},
        {"gone_without_an_end", {{tp::began, {0, 0}}}, 0},
        {"just_outside", {{tp::began, {51, 0}}, {tp::ended, {51, 0}}}, 0},
        // a finger already down when it is first seen did not press the button
        {"no_began", {{tp::moved, {0, 0}}, {tp::ended, {0, 0}}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap_fixture f;
        f.button("ok", {0, 0});
        for (const auto& [phase, at] : c.steps) f.finger(phase, at);
        // For the gesture with no end phase this is the frame in which the finger vanishes, and
        // that must not count as a release.
        f.lift();
        EXPECT_EQ(f.calls.size(), c.taps);
    }
}

TEST(ui_input, what_blocks_a_tap) {
    struct block_case {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and get the fixture and
        // button as parameters.
        void (*block)(tap_fixture&, obj_ref button);
    };
    const block_case cases[] = {
        {"canvas_not_interactable", [](tap_fixture& f, obj_ref) { f.canvas->get_component<ui_canvas>()->interactable = false; }},
        {"outer_canvas_not_interactable",
         [](tap_fixture& f, obj_ref b) {
             // the button sits in a canvas inside the blocked one
             obj_ref inner = f.make_canvas("inner", 0);
             f.rt.objects.set_parent(inner, f.canvas);
             f.rt.objects.set_parent(b, inner);
             f.canvas->get_component<ui_canvas>()->interactable = false;
         }},
        {"button_not_interactable", [](tap_fixture&, obj_ref b) { b->get_component<ui_button>()->interactable = false; }},
        {"input_switched_off", [](tap_fixture& f, obj_ref) { f.rt.ui.input_enabled = false; }},
        {"button_hidden", [](tap_fixture&, obj_ref b) { b->active = false; }},
        {"canvas_hidden", [](tap_fixture& f, obj_ref) { f.canvas->active = false; }},
        {"image_disabled", [](tap_fixture&, obj_ref b) { b->image.enabled = false; }},
        {"no_canvas_above", [](tap_fixture& f, obj_ref b) { f.rt.objects.set_parent(b, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap_fixture f;
        obj_ref b = f.button("ok", {0, 0});
        // A tap that works first proves that the setup is sound, so the count staying at 1
        // afterwards is due to the block alone.
        f.tap({0, 0});
        ASSERT_EQ(f.calls.size(), 1u) << "taps before the block";
        c.block(f, b);
        f.tap({0, 0});
        EXPECT_EQ(f.calls.size(), 1u);
    }
}

TEST(ui_input, switched_off_between_press_and_release_is_no_tap) {
    tap_fixture f;
    f.button("ok", {0, 0});
    f.finger(touch_phase::began, {0, 0});
    // The press was made while input was on, so this checks that the switch is also honoured at
    // the release.
    f.rt.ui.input_enabled = false;
    f.finger(touch_phase::ended, {0, 0});
    EXPECT_TRUE(f.calls.empty());
}

TEST(ui_input, the_topmost_button_takes_the_tap) {
    struct top_case {
        const char* name;
        std::string (*build)(tap_fixture&);  // answers the handler that must be called
    };
    const top_case cases[] = {
        {"later_sibling_over_earlier",
         [](tap_fixture& f) {
             f.button("under", {0, 0});
             f.button("over", {20, 0});
             return std::string("over");
         }},
        {"child_over_parent",
         [](tap_fixture& f) {
             obj_ref p = f.button("parent", {0, 0});
             f.button("child", {0, 0}, p);
             return std::string("child");
         }},
        {"higher_canvas_order_over_later_canvas",
         [](tap_fixture& f) {
             // The order is raised to 5 against 1 for the canvas made later, so creation order and
             // sorting order disagree and sorting order must win.
             f.canvas->get_component<ui_canvas>()->sorting_order = 5;
             f.button("high", {0, 0});
             obj_ref low = f.make_canvas("low", 1);
             f.button("low", {0, 0}, low);
             return std::string("high");
         }},
        {"a_blocked_button_still_covers_the_one_below",
         [](tap_fixture& f) {
             f.button("below", {0, 0});
             obj_ref top = f.button("blocked", {0, 0});
             top->get_component<ui_button>()->interactable = false;
             // An empty name means no handler may run: the blocked button takes the tap away from
             // the one below.
             return std::string();
         }},
        {"a_hidden_button_covers_nothing",
         [](tap_fixture& f) {
             f.button("below", {0, 0});
             obj_ref top = f.button("hidden", {0, 0});
             top->active = false;
             return std::string("below");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap_fixture f;
        std::string want = c.build(f);
        // The point (10, 0) lies on both siblings of the first case: one spans -50 to 50, the
        // other, shifted by 20, spans -30 to 70.
        f.tap({10, 0});
        if (want.empty()) {
            EXPECT_TRUE(f.calls.empty());
        } else {
            ASSERT_EQ(f.calls.size(), 1u);
            EXPECT_EQ(f.calls[0].first, want);
        }
    }
}

TEST(ui_input, the_touch_area_is_the_image_in_world_scale) {
    struct area_case {
        const char* name;
        Vector3 parent_scale, scale;
        Vector2 pivot;
        Vector2 at;
        bool hit;
    };
    // Parent and own scale multiply: 100 x 2 x 1.5 is 300 wide, so 140 hits and 160 misses. With a
    // corner pivot the card spans 0 to 100, and a scale of -1 turns that into -100 to 0, so -90
    // hits. A zero scale leaves no area, even at the button's own position.
    const area_case cases[] = {
        {"scaled_up_inside", {2, 1, 1}, {1.5f, 1, 1}, {0.5f, 0.5f}, {140, 0}, true},   // half width 150
        {"scaled_up_outside", {2, 1, 1}, {1.5f, 1, 1}, {0.5f, 0.5f}, {160, 0}, false},
        {"scaled_down_outside", {1, 1, 1}, {0.5f, 0.5f, 1}, {0.5f, 0.5f}, {30, 0}, false},
        {"pivot_at_the_corner_inside", {1, 1, 1}, {1, 1, 1}, {0, 0}, {90, 40}, true},
        {"pivot_at_the_corner_outside", {1, 1, 1}, {1, 1, 1}, {0, 0}, {-10, 10}, false},
        {"mirrored", {1, 1, 1}, {-1, 1, 1}, {0, 0}, {-90, 40}, true},
        {"scaled_to_nothing", {1, 1, 1}, {0, 1, 1}, {0.5f, 0.5f}, {0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap_fixture f;
        f.card.pivot = c.pivot;
        f.canvas->local_scale = c.parent_scale;
        obj_ref b = f.button("ok", {0, 0});
        b->local_scale = c.scale;
        f.tap(c.at);
        EXPECT_EQ(f.calls.size(), c.hit ? 1u : 0u);
    }
}

TEST(ui_input, the_interface_stays_centred_when_the_camera_moves) {
    tap_fixture f;
    f.button("ok", {0, 0});
    f.rt.main_camera.position = {0, 300, 0};
    // the middle of the screen
    Vector2 mid{f.rt.device.screen_width * 0.5f, f.rt.device.screen_height * 0.5f};
    // Sets screen positions directly, since finger() would convert through the moved camera and
    // miss the middle of the screen.
    for (touch_phase p : {touch_phase::began, touch_phase::ended}) {
        f.rt.device.touch_count = 1;
        f.rt.device.touches[0].phase = p;
        f.rt.device.touches[0].position = mid;
        f.rt.frame(1.0f / 60);
    }
    EXPECT_EQ(f.calls.size(), 1u);
}

TEST(ui_input, a_handler_may_destroy_its_button) {
    tap_fixture f;
    obj_ref b = f.button("close", {0, 0});
    // The button dies inside its own handler, so the input code must cope with the object being
    // gone when the call returns. Capturing b by reference is fine because it outlives both taps.
    f.rt.ui.set_handler("close", b, [&](int) { f.rt.objects.destroy(b); });
    f.tap({0, 0});
    EXPECT_FALSE(b.alive());
    f.tap({0, 0});  // nothing left to tap
}

}  // namespace
}  // namespace kw
