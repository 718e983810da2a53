// The baked atlases' metrics and the layout of text labels into glyph quads.
#include "platform/text.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/file_read.h"
#include "platform/load_time.h"
#include "platform/object.h"

// stb compiled static into this file: other parts of the build carry their own copy
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace kw {

namespace {

// Loads the glyph metrics of each font group from JSON and turns label texts into six vertices per
// character. update_labels walks the active objects and lays out the enabled labels that are
// dirty, or all of them when the language has changed. A layout decodes the text, picks a glyph
// and an advance for each character, splits the result into lines and then places the quads. cps_,
// glyphs_, advances_ and lines_ are working buffers shared by these steps and refilled for each
// label, so one layout must end before the next begins. Widths are in ems until they are
// multiplied by the font size.
constexpr int TAB_SPACES = 4;
// A character no atlas can show when nothing at all is loaded: a blank of about a Latin letter.
constexpr float BARE_ADVANCE = 0.6f;

bool is_line_break(char32_t c) { return c == U'\n'; }
// Tab and line feed lie in this range too, so code that treats them differently has to test for
// them first, as rebuild does with the tab.
bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }
// Where Latin text may break: after these, which hang past the line's end instead of wrapping.
bool is_blank(char32_t c) {
    // U+00A0, the no-break space, is not in the list, so it offers no place to break.
    return c == U' ' || c == U'\t' || c == 0x3000 || (c >= 0x2000 && c <= 0x200B) || c == 0x205F;
}

// Characters of the scripts that break between any two characters.
bool breaks_anywhere(char32_t c) {
    // Hangul syllables (from U+AC00) are in none of these ranges, so Korean text breaks at its
    // blanks, like Latin text.
    return (c >= 0x2E80 && c <= 0x2FDF) ||  // radicals
           (c >= 0x3000 && c <= 0x303F) ||  // CJK punctuation
           (c >= 0x3040 && c <= 0x30FF) ||  // kana
           (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFF00 && c <= 0xFF60) ||  // full-width forms
           (c >= 0xFF61 && c <= 0xFF9F) ||  // half-width kana
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Line-breaking rules of Japanese and Chinese: these never open a line...
bool no_line_start(char32_t c) {
    static constexpr char32_t list[] = U"、。，．・：；？！ー）」』】〕〉》〙〗〟’”ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々〻"
                                       U"…‥〜～゛゜ヽヾゝゞ,.!?:;)]}%";
    // The - 1 leaves out the zero that ends the literal; with it, U+0000 would count as a listed
    // character. The lists below do the same.
    return std::char_traits<char32_t>::find(list, std::size(list) - 1, c) != nullptr;
}
// ...and these never close one.
bool no_line_end(char32_t c) {
    static constexpr char32_t list[] = U"（「『【〔〈《〘〖〝‘“([{";
    return std::char_traits<char32_t>::find(list, std::size(list) - 1, c) != nullptr;
}

// Full-width closing marks whose ink sits in the left half of their em: the right half is blank.
// Before another closing mark or an opening bracket, and at a line's end, that blank half is
// dropped, as Japanese and Chinese typesetting sets "。」" and "、「" in one and a half ems.
bool closing_half_blank(char32_t c) {
    // Full-width ！ and ？ are not in the list and keep their whole em.
    static constexpr char32_t list[] = U"、。，．）」』】〕〉》〙〗";
    return std::char_traits<char32_t>::find(list, std::size(list) - 1, c) != nullptr;
}
// Full-width opening brackets, whose ink sits in the right half.
bool opening_bracket(char32_t c) {
    static constexpr char32_t list[] = U"（「『【〔〈《〘〖";
    return std::char_traits<char32_t>::find(list, std::size(list) - 1, c) != nullptr;
}

KW_LOAD_TIME_BEGIN
bool read_vec2(const nlohmann::json& j, const char* key, Vector2& out) {
    // A missing key is fine and leaves `out` unchanged; false means that the key is there but
    // malformed.
    if (!j.contains(key)) return true;
    const auto& a = j[key];
    if (!a.is_array() || a.size() != 2 || !a[0].is_number() || !a[1].is_number()) return false;
    out = {a[0].get<float>(), a[1].get<float>()};
    return true;
}

// Reads one glyph. Page numbers in the file count from 0 within its own atlas, while pages_ holds
// the pages of all groups in one list, so first_page is added to them.
bool read_glyph(const nlohmann::json& j, int first_page, int page_count, glyph_metrics& g) {
    if (!j.is_object()) return false;
    // value() gives the default for a missing key but throws when the type is wrong; load catches
    // that and adds the file's path.
    g.advance = j.value("advance", 0.f);
    if (!read_vec2(j, "bearing", g.bearing) || !read_vec2(j, "size", g.size)) return false;
    // No page, or a negative one, means a glyph without a picture, such as a space, which has only
    // an advance.
    int page = j.value("page", -1);
    if (page >= page_count) return false;
    if (j.contains("uv")) {
        const auto& uv = j["uv"];
        if (!uv.is_array() || uv.size() != 4) return false;
        for (const auto& e : uv)
            if (!e.is_number()) return false;
        // uv0 goes with the upper left corner of the quad and uv1 with the lower right one, which
        // is how rebuild uses them.
        g.uv0 = {uv[0].get<float>(), uv[1].get<float>()};
        g.uv1 = {uv[2].get<float>(), uv[3].get<float>()};
    }
    // With 3 pages already loaded from earlier groups, page 1 of this file becomes page 4.
    g.page = page < 0 ? -1 : first_page + page;
    return !(g.size.x < 0 || g.size.y < 0);
}
KW_LOAD_TIME_END

}  // namespace

// ---- UTF-8 ------------------------------------------------------------------------------------

void decode_utf8(std::string_view s, std::u32string& out) {
    // The caller's string is reused, so rebuild can decode each label into the same buffer. The
    // loop ends because utf8_next moves i forward.
    out.clear();
    size_t i = 0;
    while (i < s.size()) out.push_back(utf8_next(s, i));
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    decode_utf8(s, out);
    return out;
}

std::string encode_utf8(std::u32string_view s) {
    std::string out;
    // Kana and the common ideographs take three bytes each. This is only an estimate; the string
    // still grows if four-byte characters need more.
    out.reserve(s.size() * 3);
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

// Counts characters the way decode_utf8 splits them, without building the string. A label's vertex
// count is six times this number.
size_t utf8_length(std::string_view s) {
    size_t n = 0, i = 0;
    while (i < s.size()) {
        utf8_next(s, i);
        ++n;
    }
    return n;
}

// ---- Atlases ----------------------------------------------------------------------------------

const char* font_group_name(font_group g) {
    // These names are also the stems of the atlas files, so changing one changes the file that
    // load looks for: zh_hans reads "zh-Hans.json".
    switch (g) {
        case font_group::ja: return "ja";
        case font_group::zh_hant: return "zh-Hant";
        case font_group::zh_hans: return "zh-Hans";
        case font_group::ko: return "ko";
        case font_group::latin: return "latin";
    }
    return "latin";
}

font_group font_group_for(language lang) {
    switch (lang) {
        case language::japanese: return font_group::ja;
        case language::chinese_traditional: return font_group::zh_hant;
        case language::chinese_simplified: return font_group::zh_hans;
        case language::korean: return font_group::ko;
        default: return font_group::latin;
    }
}

const glyph_metrics* font_atlas::find(char32_t cp) const {
    // A binary search, which needs the glyphs in ascending order of cp; load_atlas sorts them for
    // this.
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), cp,
                               [](const glyph_metrics& g, char32_t c) { return g.cp < c; });
    return it != glyphs.end() && it->cp == cp ? &*it : nullptr;
}

bool load_font_page_pixels(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height,
                           std::string& err) {
    int n = 0;
    // The final 1 asks for a single channel whatever the file holds, so the result has exactly one
    // byte per pixel. n receives the file's own channel count.
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &n, 1);
    if (!data) {
        const char* why = stbi_failure_reason();
        err = path + ": cannot be read as PNG (" + (why ? why : "unknown reason") + ")";
        return false;
    }
    // The cast makes the multiplication run in size_t instead of int. The pixels are copied
    // because stb's buffer is freed right after.
    pixels.assign(data, data + static_cast<size_t>(width) * height);
    stbi_image_free(data);
    return true;
}

KW_LOAD_TIME_BEGIN
bool text_system::load(const std::string& fonts_dir, std::string& err) {
    namespace fs = std::filesystem;
    // Used at the start and again after a failure, so a failed load leaves no atlas at all instead
    // of some of them.
    auto reset = [&] {
        pages_.clear();
        for (int gi = 0; gi < FONT_GROUPS; ++gi) {
            have_[gi] = false;
            atlases_[gi] = font_atlas{};
        }
    };
    reset();
    for (int gi = 0; gi < FONT_GROUPS; ++gi) {
        auto group = static_cast<font_group>(gi);
        fs::path path = fs::path(fonts_dir) / (std::string(font_group_name(group)) + ".json");
        std::string text;
        // A group without a readable file is skipped without an error, and find_glyph takes its
        // characters from other groups. With no files at all load still succeeds, and loaded()
        // answers false.
        if (!read_whole_file(path.string(), text)) continue;
        std::string problem;
        try {
            problem = load_atlas(nlohmann::json::parse(text), group, fonts_dir);
        } catch (const nlohmann::json::exception& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            err = path.string() + ": " + problem;
            reset();
            return false;
        }
    }
    return true;
}

// Answers an empty string on success and otherwise what is wrong. The atlas is built in a local
// and stored at the end, but pages are appended to pages_ along the way; after a failure it is
// load's reset that removes them.
std::string text_system::load_atlas(const nlohmann::json& j, font_group group, const std::string& fonts_dir) {
    namespace fs = std::filesystem;
    if (!j.is_object() || !j.contains("glyphs") || !j["glyphs"].is_array()) return "needs a \"glyphs\" list";
    font_atlas a;
    a.group = group;
    a.face = j.value("face", std::string());
    a.em_px = j.value("em_px", 0);
    a.spread_px = j.value("spread_px", 0.f);
    // Passing the member itself as the default keeps the value font_atlas starts with when the key
    // is missing.
    a.line_height = j.value("line_height", a.line_height);
    a.ascender = j.value("ascender", a.ascender);
    a.descender = j.value("descender", a.descender);
    if (!(a.line_height > 0) || a.em_px <= 0) return "needs a positive \"line_height\" and \"em_px\"";
    int page_w = j.value("page_width", 0), page_h = j.value("page_height", 0);
    // Must be read before this file's pages are added, since it is the offset of the first of
    // them.
    int first_page = static_cast<int>(pages_.size());
    int page_count = 0;
    if (j.contains("pages")) {
        if (!j["pages"].is_array()) return "\"pages\" must be a list of file names";
        for (const auto& p : j["pages"]) {
            if (!p.is_string()) return "\"pages\" must be a list of file names";
            pages_.push_back({(fs::path(fonts_dir) / p.get<std::string>()).string(), group, page_w, page_h, a.em_px,
                              a.spread_px});
            ++page_count;
        }
    }
    for (const auto& e : j["glyphs"]) {
        glyph_metrics g;
        // A negative or fractional code point is not an unsigned number and is refused.
        if (!e.is_object() || !e.contains("cp") || !e["cp"].is_number_unsigned())
            return "every glyph needs a code point \"cp\"";
        g.cp = e["cp"].get<char32_t>();
        if (!read_glyph(e, first_page, page_count, g))
            return "glyph " + std::to_string(static_cast<uint32_t>(g.cp)) + " is malformed";
        a.glyphs.push_back(g);
    }
    std::sort(a.glyphs.begin(), a.glyphs.end(), [](const glyph_metrics& x, const glyph_metrics& y) { return x.cp < y.cp; });
    if (j.contains("notdef")) {
        if (!read_glyph(j["notdef"], first_page, page_count, a.notdef)) return "\"notdef\" is malformed";
        a.has_notdef = true;
    }
    const int gi = static_cast<int>(group);
    atlases_[gi] = std::move(a);
    have_[gi] = true;
    return {};
}
KW_LOAD_TIME_END

bool text_system::loaded() const {
    for (bool h : have_)
        if (h) return true;
    return false;
}

const font_atlas* text_system::atlas(font_group g) const {
    // Null for a group whose file was not loaded, so callers must test the result.
    int i = static_cast<int>(g);
    return i >= 0 && i < FONT_GROUPS && have_[i] ? &atlases_[i] : nullptr;
}

void text_system::set_language(language lang) { lang_ = lang; }

// Tries the language's own group first, then the others in a fixed order. The order matters
// because Japanese, Chinese and Korean fonts draw many shared ideographs differently. The
// language's group comes up twice in the list, which only repeats a search that found nothing.
text_system::glyph_choice text_system::find_glyph(char32_t cp) const {
    const font_group own = font_group_for(lang_);
    const font_group order[] = {own, font_group::latin, font_group::ja, font_group::zh_hans, font_group::zh_hant,
                                font_group::ko};
    for (font_group g : order)
        if (const font_atlas* a = atlas(g))
            if (const glyph_metrics* m = a->find(cp)) return {a, m, false};
    // Reached only when no atlas has the character. The first atlas with a "notdef" glyph or a
    // question mark supplies the substitute, and the flag true marks it as one.
    for (font_group g : order)
        if (const font_atlas* a = atlas(g)) {
            if (a->has_notdef) return {a, &a->notdef, true};
            if (const glyph_metrics* q = a->find(U'?')) return {a, q, true};
        }
    return {nullptr, nullptr, true};
}

// ---- Layout -----------------------------------------------------------------------------------

void text_system::break_lines(float max_width) {
    // Fills each line as far as it goes. `start` is the line's first character, `pen` its width so
    // far, and `brk` the index where the next line could begin, or -1 when no break has been
    // passed.
    lines_.clear();
    const int n = static_cast<int>(cps_.size());
    auto push = [&](int first, int end) {
        // Only the measured width leaves out the trailing blanks and controls. The line keeps its
        // full range up to `end`, so those characters still get their quads.
        int e = end;
        while (e > first && (is_blank(cps_[e - 1]) || is_line_break(cps_[e - 1]) || is_control(cps_[e - 1]))) --e;
        float w = 0;
        for (int k = first; k < e; ++k) w += advances_[k];
        // a closing mark ending the line is as wide as its ink half for the alignment
        if (e > first && closing_half_blank(cps_[e - 1])) w -= advances_[e - 1] * 0.5f;
        lines_.push_back({first, end, w});
    };
    int start = 0, brk = -1;
    float pen = 0;
    for (int i = 0; i < n; ++i) {
        char32_t c = cps_[i];
        if (is_line_break(c)) {
            // The line feed belongs to the line it ends. "a\n" gives the ranges 0 to 2 and 2 to 2,
            // the second being an empty last line.
            push(start, i + 1);
            start = i + 1, pen = 0, brk = -1;
            continue;
        }
        // Blanks add to the width but are never tested against the limit.
        if (is_blank(c)) {  // a blank hangs at the line's end; the next word may start a new line
            pen += advances_[i];
            brk = i + 1;
            continue;
        }
        char32_t prev = i > start ? cps_[i - 1] : 0;
        // With three characters one em wide and a limit of 2, "日本。" may break before 本 but not
        // before 。, so when 。 does not fit, 本 moves down with it.
        if (i > start && (breaks_anywhere(prev) || breaks_anywhere(c)) && !is_blank(prev) && !no_line_start(c) &&
            !no_line_end(prev))
            brk = i;
        // The small factor keeps a line that exactly fills the box from wrapping through rounding.
        // i > start leaves at least one character on each line, without which a box narrower than
        // a character would loop forever.
        if (max_width > 0 && i > start && pen + advances_[i] > max_width * 1.0001f) {
            // at the last place a break is allowed, or, in a word wider than the box, right here
            int at = brk > start ? brk : i;
            push(start, at);
            start = at, pen = 0, brk = -1;
            // The loop's ++i then resumes at the new line's first character, and what follows the
            // break is measured again from 0. With advances of 1 and a limit of 4, "ab cd"
            // overflows at d, breaks at index 3 and measures c and d anew.
            i = at - 1;
            continue;
        }
        pen += advances_[i];
    }
    // Runs for an empty text too, so lines_ always has at least one line.
    push(start, n);
}

void text_system::rebuild(game_object& obj) {
    if (!obj.label) return;
    text_label& lb = *obj.label;
    ++rebuilds;
    // Cleared before the work starts, so a change flagged while the modifier runs is not lost.
    lb.dirty = false;
    decode_utf8(lb.text, cps_);
    const size_t n = cps_.size();
    glyphs_.assign(n, glyph_choice{});
    advances_.assign(n, 0.f);

    const font_atlas* own = atlas(font_group_for(lang_));
    // Without an atlas for the language, the first loaded group supplies the line metrics and the
    // width of a space.
    if (!own)
        for (int gi = 0; gi < FONT_GROUPS && !own; ++gi) own = atlas(static_cast<font_group>(gi));
    float space_advance = 0.25f;
    if (own)
        if (const glyph_metrics* sp = own->find(U' ')) space_advance = sp->advance;

    for (size_t i = 0; i < n; ++i) {
        char32_t c = cps_[i];
        if (c == U'\t') {
            // A fixed width, not a tab stop: with the fallback space of 0.25 em a tab is 1 em wide
            // wherever it stands.
            advances_[i] = space_advance * TAB_SPACES;
        } else if (is_control(c)) {
            advances_[i] = 0;  // line breaks and other controls take no room
        } else {
            glyphs_[i] = find_glyph(c);
            advances_[i] = glyphs_[i].glyph ? glyphs_[i].glyph->advance : BARE_ADVANCE;
        }
    }
    // Has to come before break_lines, which measures the lines with these advances.
    for (size_t i = 0; i + 1 < n; ++i)
        if (closing_half_blank(cps_[i]) && (closing_half_blank(cps_[i + 1]) || opening_bracket(cps_[i + 1])))
            advances_[i] *= 0.5f;

    const float fs = lb.font_size > 0 ? lb.font_size : 0.f;
    // The box is converted to ems, like the advances: 300 wide at size 20 is 15 ems. A size of 0
    // passes 0, which avoids the division and turns wrapping off.
    break_lines(fs > 0 ? lb.rect_size.x / fs : 0.f);

    const float line_h = (own ? own->line_height : 1.437f) * fs;
    const float ascender = (own ? own->ascender : 1.151f) * fs;
    const float descender = (own ? own->descender : -0.286f) * fs;
    const float block_h = line_h * static_cast<float>(lines_.size());
    const float half_w = lb.rect_size.x * 0.5f, half_h = lb.rect_size.y * 0.5f;
    // The origin is the centre of the box and y points up. For a height of 100 and two lines of
    // 20, the text's top is at 50 for upper, -10 for lower and 20 for middle alignment.
    float top;
    switch (lb.align) {
        case text_align::upper_left:
        case text_align::upper_center:
        case text_align::upper_right: top = half_h; break;
        case text_align::lower_left:
        case text_align::lower_center:
        case text_align::lower_right: top = -half_h + block_h; break;
        default: top = block_h * 0.5f; break;
    }

    // The lines cover the characters from 0 to n without gaps, so the loops below overwrite all
    // the old vertices.
    lb.vertices.resize(n * 6);
    const Color col = lb.color;
    for (size_t li = 0; li < lines_.size(); ++li) {
        const line& ln = lines_[li];
        const float w = ln.width * fs;
        float x;
        switch (lb.align) {
            case text_align::upper_left:
            case text_align::middle_left:
            case text_align::lower_left: x = -half_w; break;
            case text_align::upper_right:
            case text_align::middle_right:
            case text_align::lower_right: x = half_w - w; break;
            default: x = -w * 0.5f; break;
        }
        const float baseline = top - ascender - line_h * static_cast<float>(li);
        for (int i = ln.first; i < ln.end; ++i) {
            const glyph_metrics* g = glyphs_[i].glyph;
            const float adv = advances_[i] * fs;
            float x0, y0, x1, y1;
            Vector2 uv0{}, uv1{};
            int page = -1;
            if (g && g->page >= 0 && g->size.x > 0 && g->size.y > 0) {
                // The bearing leads from the pen on the baseline to the glyph's upper left corner,
                // which is why the height is subtracted to reach the bottom.
                x0 = x + g->bearing.x * fs;
                y0 = baseline + g->bearing.y * fs;
                x1 = x0 + g->size.x * fs;
                y1 = y0 - g->size.y * fs;
                uv0 = g->uv0, uv1 = g->uv1, page = g->page;
            } else {
                // blanks, controls and unshowable characters still get their quad (nothing to draw
                // in it), so that the n-th six vertices always belong to the n-th character
                x0 = x, x1 = x + adv;
                y0 = baseline + ascender, y1 = baseline + descender;
            }
            glyph_vertex* v = &lb.vertices[static_cast<size_t>(i) * 6];
            // Two triangles, upper left, upper right, lower right and then lower right, lower
            // left, upper left; two corners are stored twice.
            v[0] = {{x0, y0}, {uv0.x, uv0.y}, col, page};
            v[1] = {{x1, y0}, {uv1.x, uv0.y}, col, page};
            v[2] = {{x1, y1}, {uv1.x, uv1.y}, col, page};
            v[3] = v[2];
            v[4] = {{x0, y1}, {uv0.x, uv1.y}, col, page};
            v[5] = v[0];
            x += adv;
        }
    }
    // Comes last, since the modifier receives the finished vertices of the whole label and may
    // change them.
    if (lb.modifier) lb.modifier->modify_vertices(obj, lb.vertices);
}

void text_system::visit(world& w, const obj_ref& o, bool all) {
    game_object* g = o.get();
    // An inactive object ends the walk for its whole subtree.
    if (!g || !g->active) return;
    if (g->label && g->label->enabled && (g->label->dirty || all)) rebuild(*g);
    w.for_each_child(o, [&](obj_ref c) { visit(w, c, all); });
}

void text_system::update_labels(world& w, language lang) {
    // The first call lays out everything, because no language has been seen yet to compare with.
    bool all = !lang_seen_ || lang != lang_;
    lang_seen_ = true;
    // Must be set before the walk, because rebuild and find_glyph read lang_ to choose the atlas.
    lang_ = lang;
    w.for_each_root([&](obj_ref r) { visit(w, r, all); });
}

}  // namespace kw
