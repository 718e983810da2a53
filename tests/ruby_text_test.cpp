// Furigana: cutting the reading markup, making and placing the readings, hiding them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ruby_text.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace kw {
namespace {

// Builds one text label by hand on a runtime with the assets loaded and attaches the code under
// test to it. Tests go through show() and then compare the reading slots (ruby_d for the cut data,
// ruby_txt for the objects) with the label's own vertices. A test that needs other layout settings
// changes the label before calling show().
struct ruby_fixture {
    runtime rt;
    std::string err;
    bool ok = false;
    obj_ref label;
    ruby_text* ruby = nullptr;

    ruby_fixture() {
        rt.device.set_language("ja");
        // A fatal gtest assertion cannot be used in a constructor, so the outcome is kept in ok
        // and err, and the tests assert it before touching anything else.
        ok = rt.load_assets(KELPORA_ASSET_DIR, err);
        label = rt.objects.create("pic_text");
        label->label = std::make_unique<text_label>();
        label->label->enabled = true;
        label->label->font_size = 30;
        label->label->color = Color{0.2f, 0.3f, 0.4f, 1};
        ruby = ruby_text::attach(rt, label);
    }
    // Disabling first destroys the readings of the previous text and zeroes their count; enabling
    // then cuts the markup out of the new text. The frame at the end lets the layout run, so
    // vertices and reading positions are valid when this returns.
    void show(const std::string& text) {
        ruby->disable();
        label->label->set_text(text);
        ruby->enable();
        rt.frame(1.0f / 60);
    }
    // Centre of a character's quad, as the layout built it.
    Vector2 centre(int i) const {
        const auto& v = label->label->vertices;
        // Each character owns six vertices, and numbers 0 and 2 of a quad are opposite corners, so
        // their mean is its centre. Character 2, for example, uses vertices 12 and 14. Only valid
        // after a frame has laid the text out.
        return (v[static_cast<size_t>(i) * 6].position + v[static_cast<size_t>(i) * 6 + 2].position) * 0.5f;
    }
};

// num1 and num2 are the first and last base characters, both inclusive, as indexes into the
// cleaned text: 月夜 at the start gives 0 and 1, a single character gives the same number twice.
struct reading {
    int32_t num1, num2;
    std::string txt;
    bool operator==(const reading&) const = default;
};
// Copies the first ruby_alot slots only; what lies in the slots behind them does not count.
std::vector<reading> readings_of(const ruby_text& r) {
    std::vector<reading> out;
    for (int i = 0; i < r.ruby_alot; ++i) out.push_back({r.ruby_d[i].num1, r.ruby_d[i].num2, r.ruby_d[i].txt});
    return out;
}

TEST(ruby_text, cut_ruby_removes_the_markup_and_keeps_the_readings) {
    struct cut_case {
        const char* name;
        const char* text;
        const char* cleaned;
        std::vector<reading> readings;
        bool logged;
    };
    // In three_spans, ジャンプで fills indexes 0 to 4, so 上 is 5, の 6, 波 7, に 8 and 乗 9. In
    // eleven_spans the markup of the last span is still removed, but only ten readings are kept
    // and the overflow is logged. Text that merely lacks a complete span passes unchanged and
    // unlogged.
    const cut_case cases[] = {
        {"one_span", "[月夜:つきよ]ステージ", "月夜ステージ", {{0, 1, "つきよ"}}, false},
        // later spans count the characters of the text already cut
        {"three_spans", "ジャンプで[上:うえ]の[波:なみ]に[乗:の]ろう", "ジャンプで上の波に乗ろう",
         {{5, 5, "うえ"}, {7, 7, "なみ"}, {9, 9, "の"}}, false},
        {"other_languages_pass", "Ride the waves!", "Ride the waves!", {}, false},
        {"no_colon", "[Stage] 1", "[Stage] 1", {}, false},
        {"no_closing_bracket", "[月夜:つきよ", "[月夜:つきよ", {}, false},
        {"colon_alone", "Score: 10", "Score: 10", {}, false},
        {"empty_reading", "[上:]x", "上x", {{0, 0, ""}}, false},
        // texts that break the markup rules are shown as written from the broken span on
        {"colon_before_the_bracket", "時間: [月夜:つきよ]", "時間: [月夜:つきよ]", {}, true},
        {"empty_base", "[:よみ]x", "[:よみ]x", {}, true},
        {"closing_before_opening", "]x[a:b]", "]x[a:b]", {}, true},
        {"broken_after_a_good_span", "[上:うえ]の[:x]", "上の[:x]", {{0, 0, "うえ"}}, true},
        {"eleven_spans", "[a:1][b:2][c:3][d:4][e:5][f:6][g:7][h:8][i:9][j:10][k:11]", "abcdefghijk",
         {{0, 0, "1"}, {1, 1, "2"}, {2, 2, "3"}, {3, 3, "4"}, {4, 4, "5"},
          {5, 5, "6"}, {6, 6, "7"}, {7, 7, "8"}, {8, 8, "9"}, {9, 9, "10"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ruby_fixture f;
        ASSERT_TRUE(f.ok) << f.err;
        // Loading may have logged something; from here on, a recent line can only come from the
        // cut.
        f.rt.log.clear_recent();
        // cut_ruby is called directly here, without enable(), so the count is set to its starting
        // value by hand.
        f.ruby->ruby_alot = 0;
        EXPECT_EQ(f.ruby->cut_ruby(c.text), c.cleaned);
        EXPECT_EQ(readings_of(*f.ruby), c.readings);
        EXPECT_EQ(!f.rt.log.recent().empty(), c.logged);
    }
}

TEST(ruby_text, showing_the_label_makes_a_reading_object_per_span) {
    ruby_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    f.show("ジャンプで[上:うえ]の[波:なみ]に[乗:の]ろう");
    EXPECT_EQ(f.label->label->text, "ジャンプで上の波に乗ろう");
    ASSERT_EQ(f.ruby->ruby_alot, 3);
    const char* texts[] = {"うえ", "なみ", "の"};
    for (int i = 0; i < 3; ++i) {
        obj_ref r = f.ruby->ruby_txt[i];
        ASSERT_TRUE(r.alive());
        // Being a child of the label ties the reading's position and lifetime to it.
        EXPECT_EQ(f.rt.objects.parent_of(r), f.label);
        ASSERT_TRUE(r->label);
        EXPECT_EQ(r->label->text, texts[i]);
        EXPECT_EQ(r->label->color, f.label->label->color);
        EXPECT_FALSE(r->label->vertices.empty()) << "the reading is laid out too";
    }
    EXPECT_FALSE(f.ruby->ruby_txt[3].alive());
}

TEST(ruby_text, readings_stand_centred_above_their_base_after_a_rebuild) {
    struct place_case {
        const char* name;
        const char* text;
        text_align align;
        Vector2 rect;
    };
    const place_case cases[] = {
        {"two_character_base", "[月夜:つきよ]ステージ", text_align::middle_center, {600, 100}},
        {"one_character_bases", "ジャンプで[上:うえ]の[波:なみ]に[乗:の]ろう", text_align::upper_left, {600, 100}},
        // the base on the second line of a wrapped text
        {"wrapped", "ステージステージ[月夜:つきよ]", text_align::middle_left, {250, 200}},
        {"after_blanks", "A  [直:ちょく]", text_align::middle_right, {600, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ruby_fixture f;
        ASSERT_TRUE(f.ok) << f.err;
        f.label->label->align = c.align;
        f.label->label->rect_size = c.rect;
        f.show(c.text);
        // Without this, a text whose markup was not recognised would skip the loop and pass.
        ASSERT_GT(f.ruby->ruby_alot, 0);
        const float fs = f.label->label->font_size;
        for (int i = 0; i < f.ruby->ruby_alot; ++i) {
            const ruby_data& d = f.ruby->ruby_d[i];
            // For a one-character base both indexes are equal, so the midpoint below is simply
            // that character's centre.
            Vector2 a = f.centre(d.num1), b = f.centre(d.num2);
            Vector3 p = f.ruby->ruby_txt[i]->local_position;
            EXPECT_NEAR(p.x, (a.x + b.x) / 2, 1e-3);
            // With the font size of 30, the reading sits 27 units above the middle of its base.
            EXPECT_NEAR(p.y, 0.9f * fs + (a.y + b.y) / 2, 1e-3);
            EXPECT_EQ(f.ruby->mojipos[d.num1], a);
            // above the top of the base's glyphs
            EXPECT_GT(p.y, f.label->label->vertices[static_cast<size_t>(d.num1) * 6].position.y - 0.25f * fs);
        }
    }
    // the positions follow a later rebuild of the label (a new layout box)
    ruby_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    f.show("[月夜:つきよ]ステージ");
    float before = f.ruby->ruby_txt[0]->local_position.x;
    f.label->label->align = text_align::middle_left;
    // The alignment is written straight to the field, so the rebuild is requested by hand and
    // happens in the next frame.
    f.label->label->dirty = true;
    f.rt.frame(1.0f / 60);
    EXPECT_LT(f.ruby->ruby_txt[0]->local_position.x, before - 50);
    EXPECT_NEAR(f.ruby->ruby_txt[0]->local_position.x, (f.centre(0).x + f.centre(1).x) / 2, 1e-3);
}

TEST(ruby_text, hiding_the_label_destroys_the_readings) {
    ruby_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    f.show("[月夜:つきよ]ステージ");
    // The handle is kept across disable() because it can still be asked whether its object lives.
    obj_ref r = f.ruby->ruby_txt[0];
    ASSERT_TRUE(r.alive());
    f.ruby->disable();
    EXPECT_FALSE(r.alive());
    EXPECT_EQ(f.ruby->ruby_alot, 0);
    // hidden, a rebuild leaves everything as it is
    f.label->label->dirty = true;
    f.rt.frame(1.0f / 60);
    EXPECT_EQ(f.ruby->ruby_alot, 0);

    // the markup was consumed: shown again with the same text, there is nothing to read
    f.ruby->enable();
    f.rt.frame(1.0f / 60);
    EXPECT_EQ(f.label->label->text, "月夜ステージ");
    EXPECT_EQ(f.ruby->ruby_alot, 0);
    EXPECT_FALSE(f.ruby->ruby_txt[0].alive());

    // the way the carousel changes a caption: hide, set the text, show
    f.show("[波:なみ]");
    EXPECT_EQ(f.ruby->ruby_alot, 1);
    EXPECT_TRUE(f.ruby->ruby_txt[0].alive());
}

TEST(ruby_text, showing_twice_makes_no_second_set_of_readings) {
    ruby_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    f.show("[月夜:つきよ]ステージ");
    int children = 0;
    f.ruby->enable();
    // Counting the label's children would also reveal a second object whose slot had been
    // overwritten, which ruby_alot alone would not show.
    f.rt.objects.for_each_child(f.label, [&](obj_ref) { ++children; });
    EXPECT_EQ(children, 1);
    EXPECT_EQ(f.ruby->ruby_alot, 1);
}

TEST(ruby_text, destroying_the_label_takes_the_readings_along) {
    ruby_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    f.show("ジャンプで[上:うえ]の[波:なみ]");
    int live = f.rt.objects.live_count();
    obj_ref r = f.ruby->ruby_txt[1];
    f.rt.objects.destroy(f.label);
    EXPECT_FALSE(r.alive());
    // Three objects go: the label and its two readings.
    EXPECT_EQ(f.rt.objects.live_count(), live - 3);
    // Nothing is asserted afterwards; the frame has to run through with the label gone.
    f.rt.frame(1.0f / 60);
}

TEST(ruby_text, readings_beyond_two_hundred_characters_are_hidden) {
    ruby_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    f.label->label->rect_size = {0, 0};  // one long line
    std::string text = "[上:うえ]";
    // 上 is character 0, the letters are 1 to 219 and 波 is 220, which lies past the two hundred
    // that readings can be placed on.
    for (int i = 0; i < 219; ++i) text += "a";
    text += "[波:なみ]";  // the 221st character
    f.show(text);
    ASSERT_EQ(f.ruby->ruby_alot, 2);
    // Counts characters, not bytes: the same text is 225 bytes long, as each kanji takes three.
    EXPECT_EQ(utf8_length(f.label->label->text), 221u);
    EXPECT_EQ(f.label->label->vertices.size(), 221u * 6) << "the label still shows the whole text";
    EXPECT_TRUE(f.ruby->ruby_txt[0]->active);
    EXPECT_NEAR(f.ruby->ruby_txt[0]->local_position.x, f.centre(0).x, 1e-3);
    // The second reading still exists and is counted; it is only switched off, since it has no
    // position to stand at.
    EXPECT_FALSE(f.ruby->ruby_txt[1]->active);
}

TEST(ruby_text, a_label_without_the_template_still_shows_its_text) {
    runtime rt;  // no templates loaded
    obj_ref label = rt.objects.create("label");
    label->label = std::make_unique<text_label>();
    label->label->enabled = true;
    // The markup must be cut even though no reading object can be made, or the player would see
    // the brackets.
    label->label->text = "[月夜:つきよ]ステージ";
    ruby_text* r = ruby_text::attach(rt, label);
    r->enable();
    rt.frame(1.0f / 60);
    EXPECT_EQ(label->label->text, "月夜ステージ");
    EXPECT_FALSE(r->ruby_txt[0].alive());
    EXPECT_FALSE(rt.log.recent().empty()) << "the missing template is logged";
}

}  // namespace
}  // namespace kw
