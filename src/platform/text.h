// The text layout: the baked glyph atlases (one per language group, in the regional glyph forms
// of Noto Serif CJK) and the building of a label's glyph vertices from its text, with line
// breaks, word wrap, per-character wrap for Chinese and Japanese, and alignment in its box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/device.h"
#include "platform/render_state.h"

namespace kw {

class world;
struct game_object;
struct obj_ref;

// ---- UTF-8 ------------------------------------------------------------------------------------
// Texts are UTF-8; the layout and the furigana count code points. A byte that does not start a
// well-formed sequence (or a sequence cut short, an overlong form, a surrogate, a value past
// U+10FFFF) reads as one U+FFFD and the reading goes on at the next byte that could start one.

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// The code point at s[i]; advances i past it.
inline char32_t utf8_next(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int n;
    char32_t cp, min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return REPLACEMENT_CHAR;
    }
    size_t k = i + 1;
    for (int c = 0; c < n; ++c, ++k) {
        if (k >= s.size() || (byte(k) & 0xC0) != 0x80) {
            i = k;  // the cut-short sequence is one replacement; the next byte starts afresh
            return REPLACEMENT_CHAR;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
        // overlong forms and surrogates are refused at the second byte, as decoders do
        if (c == 0 && ((cp << (6 * (n - 1))) < min || (n == 2 && cp >= 0x360 && cp <= 0x37F) ||
                       (n == 3 && (cp << 12) > 0x10FFFF))) {
            i = k;
            return REPLACEMENT_CHAR;
        }
    }
    i = k;
    return cp;
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT_CHAR;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes into out (cleared first; its storage is kept).
void decode_utf8(std::string_view s, std::u32string& out);
std::u32string decode_utf8(std::string_view s);
std::string encode_utf8(std::u32string_view s);
// Code points of the text: the number of characters the layout gives six vertices each.
size_t utf8_length(std::string_view s);

// ---- Baked atlases ------------------------------------------------------------------------------

// The language groups of the atlases. The four regional ones hold every character of the game's
// texts in their region's forms; latin holds the characters below the CJK blocks (from the
// Japanese face) and leaves the CJK characters to the Japanese atlas.
enum class font_group : int { ja, zh_hant, zh_hans, ko, latin };
inline constexpr int FONT_GROUPS = 5;
// "ja", "zh-Hant", "zh-Hans", "ko", "latin": the atlas files are named after them.
const char* font_group_name(font_group g);
// The device language's group: Japanese, traditional and simplified Chinese and Korean have their
// own; every other language reads the latin atlas.
font_group font_group_for(language lang);

// One baked glyph; lengths in em (multiply by a label's font size for world units).
struct glyph_metrics {
    char32_t cp = 0;
    float advance = 0;
    Vector2 bearing{};  // the quad's left edge right of the pen, its top edge above the baseline
    Vector2 size{};     // the quad, distance-field margin included; zero for blanks
    Vector2 uv0{}, uv1{};  // top-left and bottom-right corners in the page, v = 0 at the top row
    int page = -1;         // index in the text system's page list; -1: nothing to draw
};

struct font_atlas {
    font_group group = font_group::latin;
    std::string face;  // family name of the face it was baked from
    int em_px = 0;     // atlas pixels per em
    float spread_px = 0;  // atlas pixels from the glyph's edge (0.5) to 0 or 1
    float line_height = 1.437f, ascender = 1.151f, descender = -0.286f;  // em
    std::vector<glyph_metrics> glyphs;  // ascending code points
    glyph_metrics notdef;               // the face's missing-glyph box
    bool has_notdef = false;

    const glyph_metrics* find(char32_t cp) const;
};

// A page of an atlas as the renderers load it: a single-channel PNG of distance values.
struct font_page {
    std::string path;
    font_group group = font_group::latin;
    int width = 0, height = 0;
    int em_px = 0;
    float spread_px = 0;
};

// Reads a page's pixels (one byte each, top row first). False with a message when it fails.
bool load_font_page_pixels(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height,
                           std::string& err);

class text_system {
public:
    // Reads <dir>/<group>.json for every group. A group whose file is missing is left out (its
    // texts fall back to the other atlases); a file that is there but broken fails the load.
    bool load(const std::string& fonts_dir, std::string& err);
    bool loaded() const;
    const font_atlas* atlas(font_group g) const;
    // Every page of every loaded atlas; glyph_vertex::page and glyph_metrics::page index it.
    const std::vector<font_page>& pages() const { return pages_; }

    // The language whose glyph forms the labels use.
    language current_language() const { return lang_; }
    void set_language(language lang);

    // The glyph shown for a code point: the language's atlas, then latin, then the Japanese one,
    // then any other; a character no atlas has shows its atlas's missing-glyph box.
    struct glyph_choice {
        const font_atlas* atlas = nullptr;
        const glyph_metrics* glyph = nullptr;
        bool missing = false;  // no atlas has it: glyph is a missing-glyph box
    };
    glyph_choice find_glyph(char32_t cp) const;

    // Lays out the object's label (if it has one) into its vertices, clears its dirty flag and
    // hands the vertices to its modifier.
    void rebuild(game_object& obj);
    // Once per frame: rebuilds every dirty, enabled label of an object active in the hierarchy;
    // a change of language rebuilds them all.
    void update_labels(world& w, language lang);

    // Rebuilds since the start, for tests.
    uint64_t rebuilds = 0;

private:
    struct line {
        int first, end;  // characters [first, end)
        float width;     // em, trailing blanks and the line break left out
    };
    // Reads one metrics file into its group; answers what is wrong with it, or nothing.
    std::string load_atlas(const nlohmann::json& j, font_group group, const std::string& fonts_dir);
    void break_lines(float max_width_em);
    void visit(world& w, const obj_ref& o, bool all);

    font_atlas atlases_[FONT_GROUPS];
    bool have_[FONT_GROUPS] = {};
    std::vector<font_page> pages_;
    language lang_ = language::english;
    bool lang_seen_ = false;

    // scratch of the layout, kept between rebuilds
    std::u32string cps_;
    std::vector<glyph_choice> glyphs_;
    std::vector<float> advances_;
    std::vector<line> lines_;
};

}  // namespace kw
