// Hot paths of the root tick allocate nothing on the heap.
#include "tests/alloc_counter.h"
#include "tests/test_app.h"

namespace kw {
namespace {

TEST(no_allocation, touch_reader_in_every_phase) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    headless_finger f;
    test::alloc_scope scope;
    for (int round = 0; round < 50; ++round) {
        f.set(touch_phase::began, {0, -100});
        f.apply(*t.rt);
        t.mc().touch_input();
        for (int i = 1; i < 8; ++i) {
            f.set(touch_phase::moved, {i * 30.f, -100.f + i * 20});
            f.apply(*t.rt);
            t.mc().touch_input();
        }
        f.set(touch_phase::ended, {240, 60});
        f.apply(*t.rt);
        t.mc().touch_input();
        f.hold();
        f.apply(*t.rt);
        for (int i = 0; i < 45; ++i) t.mc().touch_input();
    }
    EXPECT_EQ(scope.count(), 0u);
}

TEST(no_allocation, fade_and_steady_root_ticks) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // reach a steady title mode first (the scene load allocates, as it may)
    for (int i = 0; i < 5; ++i) t.mc().framework();
    t.pd().flg_fade = true;
    test::alloc_scope scope;
    for (int i = 0; i < 200; ++i) {
        t.mc().framework();
        t.mc().fade_step();
    }
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace kw
