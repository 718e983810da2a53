#include <gtest/gtest.h>

#include "platform/runtime.h"

TEST(world, create) {
    kw::world w;
    auto o = w.create("a");
    EXPECT_TRUE(o.alive());
}
