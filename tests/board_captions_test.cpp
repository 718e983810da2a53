// Every caption of the result boards and the new-record plate fits its room in all six
// languages: measured on the laid-out glyphs, the way they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text.h"
#include "scoring/run_scoring.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

const char* const LANGS[] = {"ja", "en", "zh-Hant", "zh-Hans", "ko", "fr"};
const stagename STAGES[] = {kanagawa, moonlight, redfuji, night};

// The left and right ends of a label's ink in its parent chain's space: the glyph quads without
// their distance-field margin.
struct ink {
    float lo = 1e9f, hi = -1e9f;
    bool any() const { return lo <= hi; }
};
ink label_ink(const runtime& rt, obj_ref o) {
    ink k;
    const game_object& g = *o.get();
    const text_label& lb = *g.label;
    const font_atlas* a = rt.text.atlas(font_group_for(rt.text.current_language()));
    const float margin = a && a->em_px > 0 ? a->spread_px / static_cast<float>(a->em_px) * lb.font_size : 0;
    const mat4 m = rt.objects.world_matrix(o);
    for (size_t q = 0; q + 6 <= lb.vertices.size(); q += 6) {
        if (lb.vertices[q].page < 0) continue;
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = q; i < q + 6; ++i) {
            const Vector2 p = lb.vertices[i].position;
            const float x = m.apply({p.x, p.y, 0}).x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        k.lo = std::min(k.lo, lo + margin);
        k.hi = std::max(k.hi, hi - margin);
    }
    return k;
}

// Board space: the board's frame has its inner rule 201 units left of its centre; a figure of
// four digits at the result's scale 0.6 begins 0.6 x (108 + 32) left of its centre at x 100.
constexpr float BOARD_INNER_LEFT = -198;
constexpr float FIGURE_LEFT = 100 - 0.6f * (108 + 32);
constexpr float CAPTION_GAP = 4;
constexpr float FIGURE_GAP = 8;  // a caption never reads as the figure's first digit
// The new-record plate's vermilion marks stand 156 units either side of its centre.
constexpr float PLATE_MARKS = 156;

TEST(board_captions, every_caption_fits_its_room_in_six_languages) {
    for (const char* lang : LANGS) {
        test::run_field f(kanagawa, 0, 1080, 1920, lang);
        ASSERT_TRUE(f.ok()) << f.t.err;
        for (stagename st : STAGES) {
            SCOPED_TRACE(std::string(lang) + " stage " + std::to_string(static_cast<int>(st)));
            f.load(st);
            ASSERT_TRUE(f.ok());
            f.pd().flg_new_record = true;
            f.pc->scoring.result_disp();
            runtime& rt = *f.t.rt;
            rt.text.update_labels(rt.objects, rt.device.lang);
            obj_ref board = f.pc->scoring.result_board;
            ASSERT_TRUE(board);
            const float board_x = rt.objects.world_matrix(board).apply({0, 0, 0}).x;
            int captions = 0;
            for (int i = 0; i < 4; ++i) {
                obj_ref c = rt.objects.find_child(board, "caption" + std::to_string(i));
                if (!c || c->label == nullptr || c->label->text.empty()) continue;
                ++captions;
                const ink k = label_ink(rt, c);
                ASSERT_TRUE(k.any()) << c->label->text;
                EXPECT_GE(k.lo - board_x, BOARD_INNER_LEFT) << c->label->text;
                EXPECT_LE(k.hi - board_x, FIGURE_LEFT - FIGURE_GAP) << c->label->text;
                // one line: a caption that wrapped would crowd the row
                const float line_h = c->label->font_size * 1.3f;
                float top = -1e9f, bottom = 1e9f;
                for (const glyph_vertex& v : c->label->vertices)
                    if (v.page >= 0) top = std::max(top, v.position.y), bottom = std::min(bottom, v.position.y);
                EXPECT_LE(top - bottom, line_h * 1.45f) << c->label->text;
            }
            EXPECT_EQ(captions, st == moonlight ? 4 : st == night ? 3 : 2);
            obj_ref plate_text = f.pc->text_newrecord;
            ASSERT_TRUE(plate_text && plate_text->label);
            const ink k = label_ink(rt, plate_text);
            ASSERT_TRUE(k.any());
            const float centre = rt.objects.world_matrix(plate_text).apply({0, 0, 0}).x;
            EXPECT_GE(k.lo - centre, -(PLATE_MARKS - CAPTION_GAP)) << plate_text->label->text;
            EXPECT_LE(k.hi - centre, PLATE_MARKS - CAPTION_GAP) << plate_text->label->text;
        }
    }
}

// Every label the run shows, on the play field and its interface, keeps its ink inside its own
// box, in every language, with the board up and the pause panel's words set.
void labels_under(const runtime& rt, obj_ref o, std::vector<obj_ref>& out) {
    if (!o || !o->active) return;
    if (o->label && o->label->enabled && !o->label->text.empty()) out.push_back(o);
    rt.objects.for_each_child(o, [&](obj_ref c) { labels_under(rt, c, out); });
}

TEST(board_captions, every_label_of_a_run_keeps_inside_its_box) {
    for (const char* lang : LANGS) {
        test::run_field f(night, 0, 1080, 1920, lang);
        ASSERT_TRUE(f.ok()) << f.t.err;
        for (stagename st : STAGES) {
            SCOPED_TRACE(std::string(lang) + " stage " + std::to_string(static_cast<int>(st)));
            f.load(st);
            ASSERT_TRUE(f.ok());
            f.pd().flg_new_record = true;
            f.pc->scoring.result_disp();
            runtime& rt = *f.t.rt;
            rt.text.update_labels(rt.objects, rt.device.lang);
            std::vector<obj_ref> labels;
            labels_under(rt, rt.scenes.root_of("play"), labels);
            EXPECT_GE(labels.size(), 3u);
            for (obj_ref o : labels) {
                const ink k = label_ink(rt, o);
                if (!k.any()) continue;
                const mat4 m = rt.objects.world_matrix(o);
                const float half = o->label->rect_size.x * 0.5f;
                const float left = m.apply({-half, 0, 0}).x, right = m.apply({half, 0, 0}).x;
                EXPECT_GE(k.lo, std::min(left, right) - 0.5f) << o->name << ": " << o->label->text;
                EXPECT_LE(k.hi, std::max(left, right) + 0.5f) << o->name << ": " << o->label->text;
            }
        }
    }
}

}  // namespace
}  // namespace kw
