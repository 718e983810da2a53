// The groups of files still on their way: what the game asks (in, how far, which first) while the
// browser fetches a stage's art, and that nothing announced means everything is in.
#include <string>

#include <gtest/gtest.h>

#include "platform/file_groups.h"

namespace kw {
namespace {

TEST(file_groups, a_group_never_announced_is_in) {
    file_groups f;
    EXPECT_TRUE(f.in("kanagawa"));
    // A group the table does not hold gives a fraction of exactly 1, in step with in(), so a
    // caller can ask about any name without announcing it first.
    EXPECT_FLOAT_EQ(f.fraction("kanagawa"), 1);
    EXPECT_EQ(f.waiting(), 0);
    EXPECT_EQ(f.take_wish(), "");
}

TEST(file_groups, an_announced_group_counts_its_bytes_until_it_is_in) {
    file_groups f;
    ASSERT_TRUE(f.expect("night", 400));
    EXPECT_FALSE(f.in("night"));
    EXPECT_TRUE(f.in("kanagawa")) << "another group is not held up";
    EXPECT_EQ(f.waiting(), 1);
    struct step {
        int64_t done;
        float fraction;
    };
    // bytes beyond the total or below zero are clamped
    for (const step& s : {step{0, 0}, step{100, 0.25f}, step{-5, 0}, step{399, 0.9975f}, step{900, 1}}) {
        // Each call gives the bytes so far, not an amount to add: 100 of 400 reads 0.25, and 399
        // two steps later reads 0.9975. A lower count may follow a higher one, as -5 after 100
        // drops the fraction to 0.
        SCOPED_TRACE(s.done);
        f.progress("night", s.done);
        EXPECT_FLOAT_EQ(f.fraction("night"), s.fraction);
        // Only arrived() makes a group in. At 900 of 400 the fraction is already 1 and the group
        // is still waited for.
        EXPECT_FALSE(f.in("night")) << "all the bytes are not yet a written group";
    }
    f.arrived("night");
    EXPECT_TRUE(f.in("night"));
    EXPECT_FLOAT_EQ(f.fraction("night"), 1);
    EXPECT_EQ(f.waiting(), 0);
}

TEST(file_groups, announcing_again_keeps_the_place_and_a_full_table_refuses) {
    file_groups f;
    ASSERT_TRUE(f.expect("play", 100));
    f.progress("play", 80);
    // The second call finds the group by its name and changes its total without taking another
    // slot. The 80 bytes are cut to the new total of 50, so the fraction is 50 / 50 = 1.
    ASSERT_TRUE(f.expect("play", 50)) << "a new total";
    EXPECT_FLOAT_EQ(f.fraction("play"), 1) << "what arrived stays, up to the new total";
    EXPECT_EQ(f.waiting(), 1);
    // A name must have from 1 to NAME_CHARS characters. The longest allowed one is accepted below
    // and takes a slot.
    EXPECT_FALSE(f.expect("", 10));
    EXPECT_FALSE(f.expect(std::string(file_groups::NAME_CHARS + 1, 'x'), 10));
    EXPECT_TRUE(f.expect(std::string(file_groups::NAME_CHARS, 'x'), 10));
    // Counting starts at 2 because "play" and the longest name already hold two slots, so this
    // fills the table exactly.
    for (int i = 2; i < file_groups::GROUP_SLOTS; ++i) ASSERT_TRUE(f.expect("g" + std::to_string(i), 1));
    EXPECT_FALSE(f.expect("one_too_many", 1));
    EXPECT_TRUE(f.in("one_too_many")) << "refused, so never waited for";
    // Progress or arrival for a name that was never announced changes nothing, and the count of
    // waiting groups stays at the full table.
    f.progress("nobody", 5);
    f.arrived("nobody");
    EXPECT_EQ(f.waiting(), file_groups::GROUP_SLOTS);
}

TEST(file_groups, a_zero_byte_group_is_at_zero_until_it_arrives) {
    file_groups f;
    ASSERT_TRUE(f.expect("empty", 0));
    // With a total of 0 there is nothing to divide by, so the fraction is 0 while the group waits
    // and becomes 1 on arrival.
    EXPECT_FLOAT_EQ(f.fraction("empty"), 0);
    f.arrived("empty");
    EXPECT_FLOAT_EQ(f.fraction("empty"), 1);
}

TEST(file_groups, the_last_wish_is_taken_once) {
    file_groups f;
    f.want_first("moonlight");
    // There is room for one wish: the later name replaces "moonlight", and taking it leaves the
    // empty string that means no wish.
    f.want_first("night");
    EXPECT_EQ(f.take_wish(), "night");
    EXPECT_EQ(f.take_wish(), "");
    f.want_first(std::string(file_groups::NAME_CHARS + 1, 'y'));
    EXPECT_EQ(f.take_wish(), "") << "a name no group can have is no wish";
}

}  // namespace
}  // namespace kw
