// The glyph atlases, their baker and the text layout: metrics, six vertices per character,
// alignment, wrapping, the regional glyph forms per language, invalid UTF-8.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/runtime.h"
#include "platform/text.h"
#include "tests/test_app.h"
#include "tools/fontbake/scan_literals.h"

namespace kw {
namespace {

// The folder of atlases baked by the build, named by a compile-time macro. Tests that need real
// faces load from here; the broken-metrics and baker tests make their own small atlases in
// temporary folders.
const std::string FONTS = std::string(KELPORA_BAKED_DIR) + "/fonts";

// A runtime with the baked atlases loaded and one language chosen. A gtest ASSERT returns from the
// enclosing function and cannot be used in a constructor, so the result of the load is kept in ok
// and err. A test must assert ok before it touches an atlas, since the lookups below use the
// returned pointers directly.
struct text_fixture {
    runtime rt;
    std::string err;
    bool ok = false;
    explicit text_fixture(language lang = language::english) {
        ok = rt.text.load(FONTS, err);
        rt.text.set_language(lang);
    }
    // Makes a label object and lays it out at once through rebuild, without running a frame, so
    // the vertices can be read as soon as this returns. The box is centred on the object's origin:
    // a box 600 wide runs from x = -300 to x = 300, which is where the expected pen positions in
    // the layout tests come from.
    obj_ref label(const std::string& text, float font_size = 20, Vector2 rect = {600, 100},
                  text_align align = text_align::middle_center) {
        obj_ref o = rt.objects.create("label");
        o->label = std::make_unique<text_label>();
        text_label& lb = *o->label;
        lb.enabled = true;
        lb.text = text;
        lb.font_size = font_size;
        lb.rect_size = rect;
        lb.align = align;
        rt.text.rebuild(*o.get());
        return o;
    }
};

// Where character i of a label stands: its pen position on the line and its line's baseline,
// recovered from its quad and the glyph's published metrics.
struct placed {
    float pen, baseline;
};
// Reverses the placing of a glyph. Vertex 0 of a quad is its top-left corner, which lies at the
// pen plus the glyph's bearing times the font size, so subtracting that product gives the pen and
// the baseline back. The glyph is looked up in the language set now, so the label must have been
// laid out in that same language, and i must be below its number of characters.
placed where(const text_system& ts, const text_label& lb, int i) {
    std::u32string cps = decode_utf8(lb.text);
    const glyph_vertex& v0 = lb.vertices[static_cast<size_t>(i) * 6];
    text_system::glyph_choice g = ts.find_glyph(cps[i]);
    if (v0.page >= 0 && g.glyph)
        return {v0.position.x - g.glyph->bearing.x * lb.font_size, v0.position.y - g.glyph->bearing.y * lb.font_size};
    // A blank has no bearing to undo: its quad starts at the pen itself, with its top one ascender
    // above the baseline.
    const font_atlas* a = ts.atlas(font_group_for(ts.current_language()));
    return {v0.position.x, v0.position.y - a->ascender * lb.font_size};
}
// The advance in ems, to be multiplied by the font size for layout units. The glyph pointer is not
// checked, so ask only for characters that have a glyph.
float advance_of(const text_system& ts, char32_t cp) { return ts.find_glyph(cp).glyph->advance; }

// Line of every character, counted from the first line's baseline.
std::vector<int> line_of_each(const text_system& ts, const text_label& lb) {
    const font_atlas* a = ts.atlas(font_group_for(ts.current_language()));
    std::vector<int> out;
    int n = static_cast<int>(lb.vertices.size() / 6);
    // An empty label has no vertex 0 for the first baseline to be read from.
    if (n == 0) return out;
    float first = where(ts, lb, 0).baseline;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<int>(std::lround((first - where(ts, lb, i).baseline) / (a->line_height * lb.font_size))));
    return out;
}

// ---- the atlases ------------------------------------------------------------------------------

TEST(text_atlas, every_group_loads_with_its_regional_face) {
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    struct group_case {
        font_group group;
        const char* face_suffix;
    };
    // The Latin atlas is expected to come from the Japanese face, so two groups share one suffix.
    const group_case cases[] = {{font_group::ja, " JP"},      {font_group::zh_hant, " TC"}, {font_group::zh_hans, " SC"},
                                {font_group::ko, " KR"},      {font_group::latin, " JP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(font_group_name(c.group));
        const font_atlas* a = f.rt.text.atlas(c.group);
        ASSERT_NE(a, nullptr);
        // The length is asserted first because the next line subtracts 3 from it: on a shorter
        // name the unsigned result would wrap round and substr would throw.
        ASSERT_GE(a->face.size(), 3u);
        EXPECT_EQ(a->face.substr(a->face.size() - 3), c.face_suffix);
        EXPECT_GT(a->em_px, 0);
        EXPECT_GT(a->spread_px, 0);
        // The descender is negative, being below the baseline, so subtracting it adds its depth:
        // 1.1 - (-0.3) gives a line height of 1.4, with no extra gap between lines.
        EXPECT_NEAR(a->line_height, a->ascender - a->descender, 0.01);
        ASSERT_TRUE(a->has_notdef);
        EXPECT_GT(a->notdef.size.x, 0);
        const glyph_metrics* A = a->find(U'A');
        ASSERT_NE(A, nullptr);
        EXPECT_GT(A->advance, 0.3f);
        EXPECT_LT(A->advance, 1.0f);
        const glyph_metrics* sp = a->find(U' ');
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->page, -1);  // a blank has nothing to draw
        EXPECT_GT(sp->advance, 0);
        // every glyph with ink lies on one of the atlas's own pages, inside it
        for (const glyph_metrics& g : a->glyphs) {
            // Blanks carry page -1, which must not reach the index into the page list below.
            if (g.page < 0) continue;
            // Glyph pages index one list shared by the groups, so besides the range the test
            // checks that the page found there belongs to this group. A wrong offset between
            // groups would otherwise show another language's glyphs.
            ASSERT_LT(static_cast<size_t>(g.page), f.rt.text.pages().size());
            EXPECT_EQ(f.rt.text.pages()[g.page].group, c.group);
            EXPECT_TRUE(g.uv0.x >= 0 && g.uv0.y >= 0 && g.uv1.x <= 1 && g.uv1.y <= 1 && g.uv0.x < g.uv1.x &&
                        g.uv0.y < g.uv1.y)
                << "U+" << std::hex << static_cast<uint32_t>(g.cp);
        }
    }
    // the pages are there and as large as the metrics say
    ASSERT_FALSE(f.rt.text.pages().empty());
    for (const font_page& p : f.rt.text.pages()) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        std::string err;
        ASSERT_TRUE(load_font_page_pixels(p.path, px, w, h, err)) << err;
        EXPECT_EQ(w, p.width);
        EXPECT_EQ(h, p.height);
        EXPECT_EQ(px[0], 0) << "blanks sample the top-left corner, which must be empty";
    }
}

TEST(text_atlas, holds_the_texts_characters_and_no_others) {
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    const font_atlas* ja = f.rt.text.atlas(font_group::ja);
    const font_atlas* latin = f.rt.text.atlas(font_group::latin);
    // Printable ASCII from the space up to the tilde, 0x7E; 0x7F is a control character and is
    // left out.
    for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_NE(latin->find(c), nullptr) << static_cast<char>(c);
    EXPECT_NE(ja->find(U'直'), nullptr);  // from the extra-characters list
    EXPECT_EQ(ja->find(U'鬱'), nullptr);   // no text of the game uses it
    for (const glyph_metrics& g : latin->glyphs) EXPECT_LT(g.cp, 0x2E80u) << "latin leaves CJK to the Japanese atlas";
}

// In each case a good Latin file lies beside a broken Japanese one, so the error must name
// ja.json, and the Latin atlas must not stay behind as the only one loaded. The page case has a
// glyph pointing at page 0 of an empty list, an index that would run out of range once the glyph
// is drawn.
TEST(text_atlas, a_broken_metrics_file_fails_the_load_and_names_it) {
    const char* good_latin = R"({"em_px": 48, "line_height": 1.4, "glyphs": [{"cp": 65, "advance": 0.7}]})";
    struct broken_case {
        const char* name;
        const char* ja_json;
    };
    const broken_case cases[] = {
        {"not_json", "{ not json"},
        {"glyph_without_code_point", R"({"em_px": 48, "line_height": 1.4, "glyphs": [{"advance": 1}]})"},
        {"number_of_the_wrong_type", R"({"em_px": "big", "line_height": 1.4, "glyphs": []})"},
        {"page_not_listed", R"({"em_px": 48, "line_height": 1.4, "pages": [], "glyphs": [{"cp": 65, "page": 0}]})"},
        {"no_line_height", R"({"em_px": 48, "line_height": 0, "glyphs": []})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no file of the case before can take part in the load.
        test::temp_folder dir;
        std::ofstream(dir.path + "/latin.json") << good_latin;
        std::ofstream(dir.path + "/ja.json") << c.ja_json;
        text_system ts;
        std::string err;
        EXPECT_FALSE(ts.load(dir.path, err));
        EXPECT_NE(err.find("ja.json"), std::string::npos) << err;
        EXPECT_FALSE(ts.loaded()) << "nothing half-loaded stays";
    }
    // missing groups are no error: their texts fall back to the others
    test::temp_folder dir;
    std::ofstream(dir.path + "/latin.json") << good_latin;
    text_system ts;
    std::string err;
    ASSERT_TRUE(ts.load(dir.path, err)) << err;
    ts.set_language(language::japanese);
    // Only Latin is loaded here, so the language's own group is absent and the lookup has to go on
    // to an atlas that is there. Code point 65 in the good file is this A.
    EXPECT_EQ(ts.find_glyph(U'A').atlas, ts.atlas(font_group::latin));
}

// ---- the layout -------------------------------------------------------------------------------

TEST(text_layout, six_vertices_per_character_blanks_included) {
    text_fixture f(language::japanese);
    ASSERT_TRUE(f.ok) << f.err;
    struct count_case {
        const char* text;
        int chars;
    };
    // Tabs, carriage returns and line feeds count as characters with a quad of their own: "a\r\nb"
    // makes 4 quads and so 24 vertices. That keeps vertex i * 6 in step with decoded character i,
    // which the helpers above rely on. Empty text makes no vertices at all.
    const count_case cases[] = {{"A B", 3}, {"  ", 2}, {"直 一\n!", 5}, {"", 0}, {"\tx", 2}, {"a\r\nb", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        obj_ref o = f.label(c.text);
        const text_label& lb = *o->label;
        ASSERT_EQ(lb.vertices.size(), static_cast<size_t>(c.chars) * 6);
        EXPECT_FALSE(lb.dirty);
        std::u32string cps = decode_utf8(c.text);
        for (int i = 0; i < c.chars; ++i) {
            // The corners run top-left, top-right, bottom-right for the first triangle and
            // bottom-right, bottom-left, top-left for the second. The y axis points up, so vertex
            // 0 is above vertex 2. Widths may be zero, heights may not.
            const glyph_vertex* v = &lb.vertices[static_cast<size_t>(i) * 6];
            // two triangles of one quad whose corners 0 and 2 are opposite
            EXPECT_EQ(v[5].position, v[0].position);
            EXPECT_EQ(v[3].position, v[2].position);
            EXPECT_EQ(v[1].position, (Vector2{v[2].position.x, v[0].position.y}));
            EXPECT_EQ(v[4].position, (Vector2{v[0].position.x, v[2].position.y}));
            EXPECT_LE(v[0].position.x, v[2].position.x);
            EXPECT_GT(v[0].position.y, v[2].position.y);
            // The space and the control characters are the code points up to 0x20, and the cases
            // above use no other blanks, so this comparison is enough to tell which quads must
            // have a page.
            bool ink = cps[i] > U' ';
            EXPECT_EQ(v[0].page >= 0, ink) << "character " << i;
        }
    }
}

// The pen starts at the left edge of the box, -600 / 2 = -300, and moves by advance times font
// size after each character. A and V are a pair that kerning would draw together, so the test also
// holds the layout to plain advances: a kerned V would miss its expected pen.
TEST(text_layout, characters_follow_each_other_by_their_advances) {
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    const float fs = 30;
    obj_ref o = f.label("AV a", fs, {600, 100}, text_align::middle_left);
    const text_label& lb = *o->label;
    float pen = -300;
    const char32_t text[] = U"AV a";
    for (int i = 0; i < 4; ++i) {
        placed p = where(f.rt.text, lb, i);
        EXPECT_NEAR(p.pen, pen, 1e-3) << i;
        pen += advance_of(f.rt.text, text[i]) * fs;
    }
    // one colour for every vertex
    for (const glyph_vertex& v : lb.vertices) EXPECT_EQ(v.color, lb.color);
}

TEST(text_layout, aligns_the_block_in_its_box) {
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    const font_atlas* a = f.rt.text.atlas(font_group::latin);
    const float fs = 20, W = 400, H = 200;
    const float width = (advance_of(f.rt.text, U'A') + advance_of(f.rt.text, U'B')) * fs;
    const float block = a->line_height * fs;  // one line
    struct align_case {
        text_align align;
        float left;      // pen position of the first character
        float baseline;  // of the only line
    };
    // The baseline lies one ascender below the top of the block, and the three values differ only
    // in where that top is. With H = 200, font size 20 and a line height of 1.4, the block is 28
    // high and its top is at 100, 14 or -72 for upper, middle and lower.
    const float up = H / 2 - a->ascender * fs, mid = block / 2 - a->ascender * fs, low = -H / 2 + block - a->ascender * fs;
    const align_case cases[] = {
        {text_align::upper_left, -W / 2, up},       {text_align::upper_center, -width / 2, up},
        {text_align::upper_right, W / 2 - width, up}, {text_align::middle_left, -W / 2, mid},
        {text_align::middle_center, -width / 2, mid}, {text_align::middle_right, W / 2 - width, mid},
        {text_align::lower_left, -W / 2, low},      {text_align::lower_center, -width / 2, low},
        {text_align::lower_right, W / 2 - width, low},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        obj_ref o = f.label("AB", fs, {W, H}, c.align);
        placed p = where(f.rt.text, *o->label, 0);
        EXPECT_NEAR(p.pen, c.left, 1e-3);
        EXPECT_NEAR(p.baseline, c.baseline, 1e-3);
    }
    // trailing blanks do not push a right-aligned line to the left
    obj_ref o = f.label("AB  ", fs, {W, H}, text_align::middle_right);
    // The expected pen is the one for "AB" alone, so the two trailing spaces hang past the right
    // edge of the box.
    EXPECT_NEAR(where(f.rt.text, *o->label, 0).pen, W / 2 - width, 1e-3);
}

TEST(text_layout, wraps) {
    struct wrap_case {
        const char* name;
        language lang;
        const char* text;
        float box_em;            // box width in ems of the font size
        std::vector<int> lines;  // line of each character
    };
    // 'm' is about 1 em wide in the Latin face, a space a quarter, every CJK character 1 em
    const wrap_case cases[] = {
        {"latin_at_the_space", language::english, "mm mm mm", 5.0f, {0, 0, 0, 0, 0, 0, 1, 1}},
        {"latin_hanging_blanks", language::english, "mm   mm", 2.5f, {0, 0, 0, 0, 0, 1, 1}},
        {"word_wider_than_the_box", language::english, "mmmmm", 2.5f, {0, 0, 1, 1, 2}},
        {"cjk_anywhere", language::japanese, "直一直一直一直一直一", 4.5f, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2}},
        // the full stop may not open a line: the character before it goes down with it
        {"cjk_no_full_stop_first", language::japanese, "直一直。一直", 3.5f, {0, 0, 1, 1, 1, 2}},
        // an opening bracket may not close one
        {"cjk_no_bracket_last", language::japanese, "直一「直」", 3.5f, {0, 0, 1, 1, 1}},
        {"latin_then_cjk", language::japanese, "mm直一", 2.5f, {0, 0, 1, 1}},
        {"line_breaks", language::english, "a\n\nb", 20.0f, {0, 0, 1, 2}},
        {"no_width_no_wrap", language::english, "mm mm mm mm mm", 0.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The atlases are loaded anew for each case because the language is chosen in the
        // constructor.
        text_fixture f(c.lang);
        ASSERT_TRUE(f.ok) << f.err;
        const float fs = 20;
        obj_ref o = f.label(c.text, fs, {c.box_em * fs, 100}, text_align::upper_left);
        EXPECT_EQ(line_of_each(f.rt.text, *o->label), c.lines);
        // every line starts at the box's left edge
        std::vector<int> lines = line_of_each(f.rt.text, *o->label);
        // Only the first character of each line is compared with the left edge; those on the same
        // line as the one before are skipped.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0 && lines[i] == lines[i - 1]) continue;
            EXPECT_NEAR(where(f.rt.text, *o->label, static_cast<int>(i)).pen, -c.box_em * fs / 2, 1e-3) << i;
        }
    }
}

// A stop, comma or closing bracket gives up half its em when a bracket that itself has a blank
// side follows. In 「波。」 the stop is followed by a closing bracket and advances 0.5; in 波。波 it is
// followed by a plain character and keeps 1.
TEST(text_layout, full_width_marks_drop_their_blank_half) {
    // advance of each character in ems, as laid out (the next pen minus this one); the last
    // character's is not measured
    struct mark_case {
        const char* name;
        language lang;
        const char* text;
        std::vector<float> advances;
    };
    const mark_case cases[] = {
        {"stop_then_closing_bracket", language::japanese, "「波。」", {1, 1, 0.5f}},
        {"comma_then_opening_bracket", language::japanese, "波、「波」", {1, 0.5f, 1, 1}},
        {"stop_before_a_character_keeps_its_em", language::japanese, "波。波", {1, 1}},
        {"two_closing_brackets", language::chinese_traditional, "『「數」』", {1, 1, 1, 0.5f}},
        {"full_width_comma", language::chinese_simplified, "数，「奖」", {1, 0.5f, 1, 1}},
        // a centred mark (the question mark) is not one of them
        {"question_mark_keeps_its_em", language::japanese, "波？」", {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_fixture f(c.lang);
        ASSERT_TRUE(f.ok) << f.err;
        const float fs = 20;
        obj_ref o = f.label(c.text, fs, {600, 100}, text_align::middle_left);
        std::u32string cps = decode_utf8(c.text);
        // One advance fewer than there are characters, because each is measured as the distance to
        // the next pen. It also keeps the loop from reading past the last quad.
        ASSERT_EQ(c.advances.size() + 1, cps.size());
        for (size_t i = 0; i < c.advances.size(); ++i) {
            // The difference between two pens is an advance only while both are on one line; the
            // box of 600 is 30 ems wide at this font size, so none of these texts wrap.
            const float step = where(f.rt.text, *o->label, static_cast<int>(i) + 1).pen -
                               where(f.rt.text, *o->label, static_cast<int>(i)).pen;
            EXPECT_NEAR(step, c.advances[i] * advance_of(f.rt.text, cps[i]) * fs, 1e-3) << "character " << i;
        }
    }
}

TEST(text_layout, a_line_ending_in_a_stop_is_centred_by_its_ink) {
    text_fixture f(language::chinese_traditional);
    ASSERT_TRUE(f.ok) << f.err;
    const float fs = 20;
    const float em = advance_of(f.rt.text, U'數') * fs;
    struct centre_case {
        const char* text;
        float ink_ems;  // what the line is centred by
    };
    // A mark at the end of a line counts half, and so does one before a bracket. In 數，獎勵。」 the
    // first four characters count 1 each, the stop 0.5 before the bracket and the bracket 0.5 at
    // the line's end, 5 in all. The question mark is centred in its em and counts in full.
    const centre_case cases[] = {{"數獎勵", 3}, {"數獎勵。", 3.5f}, {"數，獎勵。」", 5}, {"數獎勵？", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        obj_ref o = f.label(c.text, fs, {600, 100}, text_align::middle_center);
        EXPECT_NEAR(where(f.rt.text, *o->label, 0).pen, -c.ink_ems * em / 2, 1e-3);
    }
    // on wrapped lines too: the first line ends in the comma
    obj_ref o = f.label("數獎，勵數", fs, {3.2f * em, 100}, text_align::upper_center);
    ASSERT_EQ(line_of_each(f.rt.text, *o->label), (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_NEAR(where(f.rt.text, *o->label, 0).pen, -2.5f * em / 2, 1e-3);
}

// ---- faces by language --------------------------------------------------------------------------

TEST(text_faces, the_device_language_picks_the_atlas) {
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    struct lang_case {
        language lang;
        font_group cjk, latin;
    };
    const lang_case cases[] = {
        {language::japanese, font_group::ja, font_group::ja},
        {language::chinese_traditional, font_group::zh_hant, font_group::zh_hant},
        {language::chinese_simplified, font_group::zh_hans, font_group::zh_hans},
        // Korean texts are written in Hangul alone: its atlas holds no Han characters, and one
        // shown anyway comes from the Japanese atlas
        {language::korean, font_group::ja, font_group::ko},
        // Japanese text shown on other devices takes the Japanese forms
        {language::english, font_group::ja, font_group::latin},
        {language::french, font_group::ja, font_group::latin},
        {language::chinese_other, font_group::ja, font_group::latin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.lang));
        // One set of loaded atlases serves all the cases: find_glyph answers by the language set
        // last, with no new load in between.
        f.rt.text.set_language(c.lang);
        text_system::glyph_choice g = f.rt.text.find_glyph(U'直');
        ASSERT_NE(g.atlas, nullptr);
        EXPECT_EQ(g.atlas->group, c.cjk);
        // A glyph found in another group's atlas is not missing; the flag is for characters that
        // no searched atlas could supply.
        EXPECT_FALSE(g.missing);
        EXPECT_EQ(f.rt.text.find_glyph(U'e').atlas->group, c.latin);
    }
}

// The ink of a glyph in its page: width, height and the pixels at or above the edge value.
struct ink {
    // The pixels are stored row by row, w of them to a row. A width and height of 0 mean that no
    // ink could be read.
    int w = 0, h = 0;
    std::vector<bool> on;
};
// Cuts the glyph's box out of its page. A character that is not held, a blank and an unreadable
// page each give an empty result, and two empty results would compare as equal, so the caller must
// first check that the area is above 0. The group's atlas must be loaded, as its pointer is not
// checked.
ink ink_of(const text_system& ts, font_group group, char32_t cp) {
    ink out;
    const glyph_metrics* g = ts.atlas(group)->find(cp);
    if (!g || g->page < 0) return out;
    const font_page& p = ts.pages()[g->page];
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string err;
    if (!load_font_page_pixels(p.path, px, w, h, err)) return out;
    // The texture coordinates are fractions of the page. Multiplied back they may land just under
    // a whole pixel, and 119.9999 must become 120, not 119, or the box would shift.
    int x0 = static_cast<int>(std::lround(g->uv0.x * w)), y0 = static_cast<int>(std::lround(g->uv0.y * h));
    out.w = static_cast<int>(std::lround(g->uv1.x * w)) - x0;
    out.h = static_cast<int>(std::lround(g->uv1.y * h)) - y0;
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.on.push_back(px[static_cast<size_t>(y0 + y) * w + x0 + x] >= 128);
    return out;
}
// Pixels where the two glyphs' ink differs (the whole area when their boxes differ).
int ink_difference(const ink& a, const ink& b) {
    // Boxes of different size cannot be compared pixel by pixel: the loop below would run past the
    // end of the smaller one. The larger area is returned, so they count as wholly different.
    if (a.w != b.w || a.h != b.h) return std::max(a.w * a.h, b.w * b.h);
    int d = 0;
    for (size_t i = 0; i < a.on.size(); ++i) d += a.on[i] != b.on[i];
    return d;
}

TEST(text_faces, each_region_has_its_own_glyph_forms) {
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    struct form_case {
        char32_t cp;
        font_group other;
        bool differs;
    };
    const form_case cases[] = {
        {U'直', font_group::zh_hans, true}, {U'直', font_group::zh_hant, true},
        {U'骨', font_group::zh_hans, true}, {U'骨', font_group::zh_hant, true},
        // the same stroke everywhere: the comparison itself finds no difference
        {U'一', font_group::zh_hans, false}, {U'一', font_group::zh_hant, false},
    };
    // The areas are asserted before the comparison, so a glyph that failed to load cannot pass for
    // one without differences. A differing form must differ by more than 40 pixels, while the
    // single stroke must match exactly, which shows that the boxes and pixels of two atlases can
    // be compared at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.cp));
        SCOPED_TRACE(font_group_name(c.other));
        ink j = ink_of(f.rt.text, font_group::ja, c.cp), o = ink_of(f.rt.text, c.other, c.cp);
        ASSERT_GT(j.w * j.h, 0);
        ASSERT_GT(o.w * o.h, 0);
        if (c.differs)
            EXPECT_GT(ink_difference(j, o), 40);
        else
            EXPECT_EQ(ink_difference(j, o), 0);
    }
}

TEST(text_faces, stops_sit_low_beside_the_character_before) {
    // in every regional face the game writes stops in, the full stop and the commas have their
    // ink in the left half of the em and below the middle, right after the character before
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    const font_group groups[] = {font_group::ja, font_group::zh_hant, font_group::zh_hans};
    for (font_group g : groups) {
        const font_atlas* a = f.rt.text.atlas(g);
        ASSERT_NE(a, nullptr);
        // A glyph's box is larger than its ink by this margin on each side, so the margin is added
        // at the left and taken off at the right and the top. A spread of 4 pixels at 40 pixels
        // per em would make it 0.1 em.
        const float margin = a->spread_px / a->em_px;  // the field's margin round the ink, em
        for (char32_t cp : std::u32string(U"。、，")) {
            SCOPED_TRACE(std::string(font_group_name(g)) + " U+" + std::to_string(static_cast<uint32_t>(cp)));
            const glyph_metrics* m = a->find(cp);
            ASSERT_NE(m, nullptr);
            ASSERT_GE(m->page, 0);
            const float ink_left = m->bearing.x + margin, ink_right = m->bearing.x + m->size.x - margin;
            const float ink_top = m->bearing.y - margin;
            EXPECT_LT(ink_right, 0.5f * m->advance) << "ink from " << ink_left << " to " << ink_right;
            EXPECT_LT(ink_top, 0.35f) << "ink up to " << ink_top << " em above the baseline";
        }
        // the layout drops the right half of these before a bracket: it must be blank
        for (char32_t cp : std::u32string(U"」』）】")) {
            SCOPED_TRACE(std::string(font_group_name(g)) + " U+" + std::to_string(static_cast<uint32_t>(cp)));
            const glyph_metrics* m = a->find(cp);
            if (!m || m->page < 0) continue;  // no text of the game uses it in this language
            EXPECT_LT(m->bearing.x + m->size.x - margin, 0.5f * m->advance);
        }
    }
}

TEST(text_faces, labels_follow_a_change_of_device_language) {
    runtime rt;
    // The language is set on the device, not on the text system, so the test covers the path from
    // the device through the frame to the labels.
    rt.device.set_language("ja");
    std::string err;
    ASSERT_TRUE(rt.load_fonts(err)) << err;
    obj_ref o = rt.objects.create("label");
    o->label = std::make_unique<text_label>();
    o->label->enabled = true;
    o->label->text = "直";
    rt.frame(1.0f / 60);
    ASSERT_EQ(o->label->vertices.size(), 6u);
    EXPECT_EQ(rt.text.pages()[o->label->vertices[0].page].group, font_group::ja);
    // The counter is compared before and after the frame: exactly one more rebuild shows that the
    // change of language reached this label, though its text and style stayed as they were.
    uint64_t before = rt.text.rebuilds;
    rt.device.set_language("zh-Hans");
    rt.frame(1.0f / 60);  // the label is not dirty, yet its forms change
    EXPECT_EQ(rt.text.rebuilds, before + 1);
    EXPECT_EQ(rt.text.pages()[o->label->vertices[0].page].group, font_group::zh_hans);
}

// ---- odd input ----------------------------------------------------------------------------------

TEST(text_utf8, malformed_bytes_read_as_replacement_characters) {
    struct utf8_case {
        const char* name;
        std::string bytes;
        std::u32string cps;
    };
    const char32_t R = REPLACEMENT_CHAR;
    // A sequence that starts well and is cut short reads as one replacement character, as with e3
    // 81 before an a. A byte that may not follow its lead ends the sequence, and the bytes after
    // it are judged alone, so the three bytes of a surrogate or an overlong form give three. Some
    // literals are split in two because a hex escape takes in all hex digits after it: "\xffb"
    // would be one escape.
    const utf8_case cases[] = {
        {"ascii", "aZ", U"aZ"},
        {"three_bytes", "\xe3\x81\x82", U"\u3042"},
        {"four_bytes", "\xf0\x9f\x98\x80", U"\U0001F600"},
        {"stray_continuation", "\x80\xbf", {R, R}},
        {"invalid_lead", "a\xff" "b", {U'a', R, U'b'}},
        {"cut_short_inside", "\xe3\x81" "a", {R, U'a'}},
        {"cut_short_at_end", "a\xf0\x9f\x98", {U'a', R}},
        {"overlong_slash", "\xc0\xaf", {R, R}},
        {"overlong_three", "\xe0\x80\xaf", {R, R, R}},
        {"surrogate", "\xed\xa0\x80", {R, R, R}},
        {"past_unicode", "\xf4\x90\x80\x80", {R, R, R, R}},
        {"last_code_point", "\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_utf8(c.bytes), c.cps);
        // The length must agree with the decoder on malformed input too, or counts made without
        // decoding would drift from the quads.
        EXPECT_EQ(utf8_length(c.bytes), c.cps.size());
    }
    EXPECT_EQ(encode_utf8(U"[月夜:つきよ]\U0001F600"), "[月夜:つきよ]\xf0\x9f\x98\x80");
}

TEST(text_layout, unshowable_characters_get_a_visible_box) {
    text_fixture f(language::japanese);
    ASSERT_TRUE(f.ok) << f.err;
    // invalid bytes, a character the game's texts never use, an emoji the faces lack
    obj_ref o = f.label("a\xff鬱\xf0\x9f\x98\x80");
    const text_label& lb = *o->label;
    ASSERT_EQ(lb.vertices.size(), 4u * 6);
    for (int i = 1; i < 4; ++i) {
        const glyph_vertex* v = &lb.vertices[static_cast<size_t>(i) * 6];
        EXPECT_GE(v[0].page, 0) << i;
        EXPECT_GT(v[2].position.x - v[0].position.x, 0) << i;
    }
    EXPECT_TRUE(f.rt.text.find_glyph(U'鬱').missing);
}

TEST(text_layout, without_atlases_every_character_still_has_its_quad) {
    runtime rt;  // nothing loaded
    obj_ref o = rt.objects.create("label");
    o->label = std::make_unique<text_label>();
    // Six characters: two letters, a space, a Han character, a line feed and one invalid byte.
    // With no metrics to go by, the quads must still be there, without a page, and at finite
    // positions, so code that counts six vertices per character keeps working.
    o->label->text = "ab 直\n\xff";
    rt.text.rebuild(*o.get());
    ASSERT_EQ(o->label->vertices.size(), 6u * 6);
    for (const glyph_vertex& v : o->label->vertices) {
        EXPECT_EQ(v.page, -1);
        EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y));
    }
}

// ---- the frame ----------------------------------------------------------------------------------

struct recording_modifier : label_modifier {
    // Counts its calls, which stand for rebuilds of the label, and notes how many vertices it was
    // given. It also recolours the first vertex so that the test can see whether changes made here
    // remain in the label. Empty text gives an empty list, hence the check.
    size_t seen = 0;
    int calls = 0;
    void modify_vertices(game_object&, std::vector<glyph_vertex>& verts) override {
        ++calls;
        seen = verts.size();
        if (!verts.empty()) verts[0].color = Color{1, 0, 0, 1};
    }
};

TEST(text_runtime, the_frame_rebuilds_dirty_labels_of_active_objects) {
    text_fixture f;
    ASSERT_TRUE(f.ok) << f.err;
    runtime& rt = f.rt;
    obj_ref parent = rt.objects.create("panel");
    obj_ref o = rt.objects.create("label", parent);
    o->label = std::make_unique<text_label>();
    text_label& lb = *o->label;
    lb.enabled = true;
    lb.text = "abc";
    recording_modifier mod;
    // The label is handed only the address, so the modifier has to live through each frame that
    // may rebuild the label.
    lb.modifier = &mod;

    rt.frame(1.0f / 60);
    EXPECT_EQ(lb.vertices.size(), 18u);
    EXPECT_FALSE(lb.dirty);
    EXPECT_EQ(mod.calls, 1);
    EXPECT_EQ(mod.seen, 18u);
    EXPECT_EQ(lb.vertices[0].color, (Color{1, 0, 0, 1})) << "the modifier's changes stay";

    rt.frame(1.0f / 60);
    EXPECT_EQ(mod.calls, 1) << "a clean label is not rebuilt";

    // Switching off the parent is enough to hide the label. The change of text leaves the label
    // dirty while it is hidden, and the first frame after the parent is active again does the
    // rebuild: four characters, 24 vertices.
    parent->active = false;
    lb.set_text("abcd");
    rt.frame(1.0f / 60);
    EXPECT_EQ(mod.calls, 1) << "a hidden label waits";
    parent->active = true;
    rt.frame(1.0f / 60);
    EXPECT_EQ(mod.calls, 2);
    EXPECT_EQ(lb.vertices.size(), 24u);

    lb.enabled = false;
    lb.set_color(Color{0, 0, 1, 1});
    rt.frame(1.0f / 60);
    EXPECT_EQ(mod.calls, 2) << "a disabled label waits";
}

// ---- labels in templates -------------------------------------------------------------------------

TEST(text_template, a_template_may_carry_a_label) {
    runtime rt;
    std::string err;
    ASSERT_TRUE(rt.templates.add("pf_caption", R"({"label": {"text": "[月夜:つきよ]", "color": [1, 0.5, 0, 0.5],
        "font_size": 18, "align": "lower_right", "rect": [300, 40], "order": 3}})", err)) << err;
    // The new label starts dirty, so a frame will lay it out without anyone having to touch it
    // first. Its order entry in the JSON becomes the sorting order.
    obj_ref o = rt.templates.instantiate(rt.objects, "pf_caption", {});
    ASSERT_TRUE(o && o->label);
    const text_label& lb = *o->label;
    EXPECT_TRUE(lb.enabled);
    EXPECT_TRUE(lb.dirty);
    EXPECT_EQ(lb.text, "[月夜:つきよ]");
    EXPECT_EQ(lb.color, (Color{1, 0.5f, 0, 0.5f}));
    EXPECT_EQ(lb.font_size, 18);
    EXPECT_EQ(lb.align, text_align::lower_right);
    EXPECT_EQ(lb.rect_size, (Vector2{300, 40}));
    EXPECT_EQ(lb.sorting_order, 3);
    // two instances do not share their label
    obj_ref o2 = rt.templates.instantiate(rt.objects, "pf_caption", {});
    o2->label->set_text("x");
    EXPECT_EQ(o->label->text, "[月夜:つきよ]");

    struct bad_case {
        const char* json;
        const char* mentions;
    };
    // Each refusal must name both the template and the entry at fault. The cases are an unknown
    // alignment, a font size of 0, a box with one number instead of two, and values of the wrong
    // type for the text and for the label itself.
    const bad_case cases[] = {
        {R"({"label": {"align": "centre"}})", "align"},
        {R"({"label": {"font_size": 0}})", "font_size"},
        {R"({"label": {"rect": [300]}})", "rect"},
        {R"({"label": {"text": 5}})", "text"},
        {R"({"label": "hello"})", "label"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Cleared so that the words looked for below must come from this call and not from the
        // case before.
        err.clear();
        EXPECT_FALSE(rt.templates.add("pf_bad", c.json, err));
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_NE(err.find("pf_bad"), std::string::npos) << err;
    }
}

// ---- the baker ----------------------------------------------------------------------------------

TEST(text_baker, reads_string_literals_and_nothing_else) {
    // The quote inside the character literal and the separator in 1'000 must not open a string, or
    // what follows would be read inside out. Escapes are decoded, so \x41 comes back as A, while
    // the raw literal keeps its backslash and n as two characters. Neighbouring literals are
    // returned apart, and an include path in quotes counts as one too.
    const char* src = R"SRC(
// "comment one" is no text
/* "comment two" */
#include "dir/header.h"
const char* a = "plain \"quoted\" \u3042\x41\n";
const char* b = R"x(raw "inner" \n)x";
char q = '"';  int n = 1'000; const char* c = "after separator";
auto d = u8"u8 text"; auto e = L"wide"; char32_t f = U'x'; auto g = "a" "b";
)SRC";
    std::vector<std::string> got = fontbake::string_literals(src);
    std::vector<std::string> want = {"dir/header.h",   "plain \"quoted\" \xe3\x81\x82" "A\n", "raw \"inner\" \\n",
                                     "after separator", "u8 text", "wide", "a", "b"};
    EXPECT_EQ(got, want);

    std::set<char32_t> chars;
    // A line that begins with # adds nothing, and line ends are not taken as characters, so two
    // remain of this input.
    fontbake::add_extra_chars("# 直 is only a comment\n骨一\r\n\n", chars);
    EXPECT_EQ(chars, (std::set<char32_t>{U'骨', U'一'}));
}

// Read in binary so that two files can be compared byte for byte. A file that cannot be opened
// reads as empty, which then differs from a counterpart that has content.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(text_baker, bakes_the_characters_of_the_sources_and_the_same_bytes_twice) {
    test::temp_folder dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.path + "/src/title");
    std::ofstream(dir.path + "/src/title/caption.cpp")
        << "// 鬱 stays out: it is in a comment\n"
           "auto t = g.string_localize(\"[月夜:つきよ]\", \"Moon\", \"月夜\", \"月夜\", \"달밤\", \"Lune\");\n";
    std::ofstream(dir.path + "/extra.txt") << "# none\n";
    // Runs the real baker as a separate program and answers its exit status, 0 for success. Only
    // its normal output is discarded, so its error messages still reach the test log.
    auto bake = [&](const std::string& out) {
        std::string cmd = std::string("'") + KELPORA_FONTBAKE + "' --font '" + KELPORA_TEXT_FONT + "' --src '" +
                          dir.path + "/src' --extra '" + dir.path + "/extra.txt' --out '" + out + "' >/dev/null";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(bake(dir.path + "/one"), 0);
    ASSERT_EQ(bake(dir.path + "/two"), 0);

    text_system ts;
    std::string err;
    ASSERT_TRUE(ts.load(dir.path + "/one", err)) << err;
    // The brackets, the colon and the kana reading are in the string as well, so the Japanese
    // atlas must hold them along with the Latin letters.
    for (char32_t c : std::u32string(U"月夜つきよMoonLune[]:"))
        EXPECT_NE(ts.atlas(font_group::ja)->find(c), nullptr) << static_cast<uint32_t>(c);
    EXPECT_EQ(ts.atlas(font_group::ja)->find(U'鬱'), nullptr);
    // each language's atlas holds only the scripts that language is written in
    struct script_case {
        font_group group;
        char32_t c;
        bool held;
    };
    const script_case scripts[] = {
        {font_group::ja, U'달', false},      {font_group::ko, U'달', true},      {font_group::ko, U'月', false},
        {font_group::ko, U'つ', false},      {font_group::zh_hant, U'月', true}, {font_group::zh_hant, U'つ', false},
        {font_group::zh_hans, U'달', false}, {font_group::ko, U'L', true},       {font_group::zh_hans, U'[', true},
    };
    for (const script_case& k : scripts)
        EXPECT_EQ(ts.atlas(k.group)->find(k.c) != nullptr, k.held)
            << static_cast<int>(k.group) << " " << static_cast<uint32_t>(k.c);
    EXPECT_EQ(ts.atlas(font_group::latin)->find(U'달'), nullptr);
    EXPECT_NE(ts.atlas(font_group::latin)->find(U'L'), nullptr);

    // the regional atlases at their own pixels per em, latin at its own; every glyph's size in
    // ems is its box in the page at that atlas's pixels per em
    std::string cmd = std::string("'") + KELPORA_FONTBAKE + "' --font '" + KELPORA_TEXT_FONT + "' --src '" + dir.path +
                      "/src' --out '" + dir.path + "/coarse' --em 30 --em-cjk 40 --spread-cjk 4 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    text_system coarse;
    ASSERT_TRUE(coarse.load(dir.path + "/coarse", err)) << err;
    for (font_group g : {font_group::ja, font_group::ko, font_group::latin}) {
        SCOPED_TRACE(font_group_name(g));
        const font_atlas* a = coarse.atlas(g);
        const bool regional = g != font_group::latin;
        EXPECT_EQ(a->em_px, regional ? 40 : 30);
        EXPECT_EQ(a->spread_px, regional ? 4 : 3);
        for (const glyph_metrics& m : a->glyphs) {
            if (m.page < 0) continue;
            const font_page& p = coarse.pages()[m.page];
            // Both sides are the box in pixels, once from its size in ems and once from its share
            // of the page. A box 44 pixels wide at 40 pixels per em must be published as 1.1 ems.
            EXPECT_NEAR(m.size.x * a->em_px, (m.uv1.x - m.uv0.x) * p.width, 1e-3) << static_cast<uint32_t>(m.cp);
            EXPECT_NEAR(m.size.y * a->em_px, (m.uv1.y - m.uv0.y) * p.height, 1e-3) << static_cast<uint32_t>(m.cp);
            EXPECT_EQ(p.em_px, a->em_px);
        }
    }
    // the same character is drawn at the same size whatever the atlas's pixels per em
    const glyph_metrics* fine_moon = ts.atlas(font_group::ja)->find(U'月');
    const glyph_metrics* coarse_moon = coarse.atlas(font_group::ja)->find(U'月');
    ASSERT_TRUE(fine_moon && coarse_moon);
    EXPECT_NEAR(fine_moon->advance, coarse_moon->advance, 1e-4);
    const font_atlas* fine = ts.atlas(font_group::ja);
    // The margins differ in ems between the two bakes, so both are taken off before the widths are
    // compared: in the coarse one 2 * 4 / 40 = 0.2 em. The 0.05 em allowed is 2 pixels at 40 per
    // em. The leading 2.f keeps 4 / 40 from being an integer division that gives 0.
    EXPECT_NEAR(fine_moon->size.x - 2.f * fine->spread_px / fine->em_px, coarse_moon->size.x - 2.f * 4 / 40, 0.05);

    int files = 0;
    // Files are paired by name across the two bakes, so names as well as contents have to repeat
    // from run to run.
    for (auto& e : fs::directory_iterator(dir.path + "/one")) {
        std::string name = e.path().filename().string();
        EXPECT_EQ(read_all(e.path().string()), read_all(dir.path + "/two/" + name)) << name;
        ++files;
    }
    EXPECT_GE(files, 10);  // five metrics files and at least a page each
}

}  // namespace
}  // namespace kw
