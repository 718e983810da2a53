// The font baker: the characters of the game's texts, drawn from the regional faces of a Noto CJK
// collection into single-channel distance-field atlases, one per language group, with their metrics.
//
//   kelpora_fontbake --font NotoSerifCJK-Bold.ttc --src src [--src more] [--extra chars.txt] --out DIR
//                    [--em 48] [--spread 3] [--em-cjk 64] [--spread-cjk 4] [--scale 4]
//
// --em and --spread are the latin atlas's; --em-cjk and --spread-cjk the four regional atlases'.
// A Han character such as 靈 or 龜 stacks a dozen strokes and gaps into an em: at the pixels per
// em a Latin letter needs, its gaps are narrower than a pixel of the field and close up, so the
// regional atlases get more pixels per em. The field reaches a sixteenth of an em past the edge
// (3 pixels at 48, 4 at 64): enough to smooth the edge over a screen pixel down to the smallest
// label, and every pixel of field less is bytes a phone does not download.
//
// Writes DIR/<group>.json and DIR/<group>_<page>.png for ja, zh-Hant, zh-Hans, ko and latin, each
// with its own language's texts (a literal's language is its place among the six of a text) and
// what every language may show. The output depends only on the inputs: same sources and font,
// same bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "platform/text.h"
#include "tools/fontbake/scan_literals.h"
#include "tools/fontbake/sdf.h"

namespace fs = std::filesystem;
using namespace kw::fontbake;

namespace {

struct options {
    std::string font, out, extra;
    std::vector<std::string> src;
    int em = 48, spread = 3, scale = 4;
    int em_cjk = 64, spread_cjk = 4;
    int page_max = 2048;
};

// Which scripts a group's texts are written in, beyond Latin and the shared CJK punctuation:
// a Japanese device never shows Hangul, a Korean one never kana or Han characters, a Chinese one
// neither kana nor Hangul.
enum script_mask : unsigned { HAN = 1, KANA = 2, HANGUL = 4 };

struct group_def {
    const char* name;
    const char* region;  // the face's family name ends with it
    bool regional;       // holds the CJK blocks too; latin holds only those below them
    unsigned scripts;    // of the regional groups: the scripts their language uses
    // The face whose full stop, comma and enumeration comma the group takes, or nullptr for its
    // own: the traditional Chinese face centres them in the em, which in our short centred lines
    // reads as a stop standing alone after a gap; the game sets them low by the character before,
    // as the simplified Chinese and Japanese faces do.
    const char* stops_region;
    // The language whose texts the group holds; latin holds English's and French's.
    text_language language;
};
constexpr group_def GROUPS[] = {
    {"ja", "JP", true, HAN | KANA, nullptr, text_language::ja},
    {"zh-Hant", "TC", true, HAN, "SC", text_language::zh_hant},
    {"zh-Hans", "SC", true, HAN, nullptr, text_language::zh_hans},
    {"ko", "KR", true, HANGUL, nullptr, text_language::ko},
    {"latin", "JP", false, 0, nullptr, text_language::en},
};
// The stops a group may take from another face.
bool is_low_stop(char32_t c) { return c == 0x3001 || c == 0x3002 || c == 0xFF0C || c == 0xFF0E; }

bool in_hangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF);
}
bool in_kana(char32_t c) { return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F); }
bool in_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}
// A character of a script the group's language is not written in.
bool foreign_script(const group_def& def, char32_t c) {
    if (in_hangul(c)) return !(def.scripts & HANGUL);
    if (in_kana(c)) return !(def.scripts & KANA);
    if (in_han(c)) return !(def.scripts & HAN);
    return false;
}

bool hangul(char32_t c) { return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F); }

// Latin texts need everything below the CJK blocks; the rest they read from the Japanese atlas.
bool in_latin(char32_t c) { return c < 0x2E80 && !hangul(c); }

// The characters of the game's texts, by the language they are written in. A group holds its own
// language's texts and what every language may show: printable ASCII, the extra-characters list
// (what the game composes at run time) and the literals that are in no six-language list. A
// Japanese device never draws a character that only the Chinese texts use: it would only be bytes
// a phone downloads and no player sees.
struct text_sets {
    std::set<char32_t> common;
    std::set<char32_t> by_language[TEXT_LANGUAGES];
    std::set<char32_t> all;  // everything, for the log
};

bool has_script(std::string_view utf8, bool (*in)(char32_t)) {
    for (size_t i = 0; i < utf8.size();)
        if (in(kw::utf8_next(utf8, i))) return true;
    return false;
}

// Files a literal's characters under its language. A literal in no six-language list is taken by
// its script: kana make it Japanese, Hangul Korean; any other goes to every group (a Han
// character there may be any of the three Han languages'). Answers whether it was such a loose
// literal with CJK in it.
bool add_literal(const source_literal& lit, text_sets& sets) {
    add_code_points(lit.text, sets.all);
    text_language lang = lit.language;
    const bool loose = lang == text_language::none;
    if (loose) {
        if (has_script(lit.text, in_kana)) lang = text_language::ja;
        else if (has_script(lit.text, in_hangul)) lang = text_language::ko;
    }
    add_code_points(lit.text, lang == text_language::none ? sets.common : sets.by_language[static_cast<int>(lang)]);
    return loose && (has_script(lit.text, in_kana) || has_script(lit.text, in_hangul) || has_script(lit.text, in_han));
}

// What a group bakes (the foreign scripts are left out when it is baked). A Latin-script text
// draws from latin, and what latin lacks from the Japanese atlas: an English or French text's
// CJK characters (a full-width mark) go there.
std::set<char32_t> group_chars(const group_def& def, const text_sets& sets) {
    std::set<char32_t> out = sets.common;
    auto take = [&](text_language l, bool latin_part) {
        for (char32_t c : sets.by_language[static_cast<int>(l)])
            if (in_latin(c) == latin_part) out.insert(c);
    };
    if (def.regional) {
        out.insert(sets.by_language[static_cast<int>(def.language)].begin(),
                   sets.by_language[static_cast<int>(def.language)].end());
        if (def.language == text_language::ja) take(text_language::en, false), take(text_language::fr, false);
    } else {
        take(text_language::en, true);
        take(text_language::fr, true);
    }
    return out;
}

struct baked_glyph {
    char32_t cp = 0;  // 0 for the missing-glyph box
    double advance = 0;  // em
    sdf_glyph sdf;
    int page = -1, x = 0, y = 0;
};

struct baked_group {
    std::string face;
    std::vector<baked_glyph> glyphs;  // ascending code points
    baked_glyph notdef;
    std::vector<char32_t> missing;  // characters the face does not have
    double line_height = 0, ascender = 0, descender = 0;
    int page_w = 0, page_h = 0, pages = 0;
    std::vector<std::vector<uint8_t>> page_pixels;
    std::string error;
};

bool read_file(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    if (std::strcmp(buf, "-0") == 0) return "0";
    return buf;
}

int find_face(FT_Library lib, const std::string& path, const char* region, std::string& family) {
    FT_Face f;
    if (FT_New_Face(lib, path.c_str(), -1, &f)) return -1;
    long n = f->num_faces;
    FT_Done_Face(f);
    std::string suffix = std::string(" ") + region;
    for (long i = 0; i < n; ++i) {
        if (FT_New_Face(lib, path.c_str(), i, &f)) continue;
        std::string fam = f->family_name ? f->family_name : "";
        FT_Done_Face(f);
        if (fam.size() >= suffix.size() && fam.compare(fam.size() - suffix.size(), suffix.size(), suffix) == 0) {
            family = fam;
            return static_cast<int>(i);
        }
    }
    // a font with one face and no regions (a plain Latin font) serves every group
    if (n == 1 && FT_New_Face(lib, path.c_str(), 0, &f) == 0) {
        family = f->family_name ? f->family_name : "";
        FT_Done_Face(f);
        return 0;
    }
    return -1;
}

bool bake_glyph(FT_Face face, FT_UInt index, const options& o, baked_glyph& g) {
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    g.advance = static_cast<double>(face->glyph->advance.x) / 64.0 / (o.em * o.scale);
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours > 0) {
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return false;
        const FT_Bitmap& b = face->glyph->bitmap;
        coverage_bitmap hi;
        hi.width = static_cast<int>(b.width);
        hi.rows = static_cast<int>(b.rows);
        hi.pitch = b.pitch;
        hi.pixels = b.buffer;
        hi.left = face->glyph->bitmap_left;
        hi.top = face->glyph->bitmap_top;
        if (hi.pitch > 0 && hi.width > 0 && hi.rows > 0) g.sdf = make_sdf(hi, o.scale, o.spread);
    }
    return true;
}

// Shelf packing, tallest first, into the smallest page that takes everything; beyond the largest
// page, as many of the largest as needed.
void pack(baked_group& bg, const options& o) {
    std::vector<baked_glyph*> items;
    for (auto& g : bg.glyphs)
        if (g.sdf.width > 0) items.push_back(&g);
    if (bg.notdef.sdf.width > 0) items.push_back(&bg.notdef);
    std::sort(items.begin(), items.end(), [](const baked_glyph* a, const baked_glyph* b) {
        if (a->sdf.height != b->sdf.height) return a->sdf.height > b->sdf.height;
        if (a->sdf.width != b->sdf.width) return a->sdf.width > b->sdf.width;
        return a->cp < b->cp;
    });
    constexpr int MARGIN = 2;  // the top-left corner stays empty: blanks sample it
    constexpr int GAP = 1;
    auto try_pack = [&](int w, int h, bool multi) {
        int page = 0, x = MARGIN, y = MARGIN, shelf = 0;
        for (baked_glyph* g : items) {
            if (g->sdf.width + MARGIN > w || g->sdf.height + MARGIN > h) return -1;
            if (x + g->sdf.width > w) {
                x = MARGIN;
                y += shelf + GAP;
                shelf = 0;
            }
            if (y + g->sdf.height > h) {
                if (!multi) return -1;
                ++page;
                x = y = MARGIN;
                shelf = 0;
            }
            g->page = page, g->x = x, g->y = y;
            x += g->sdf.width + GAP;
            shelf = std::max(shelf, g->sdf.height);
        }
        return page + 1;
    };
    int pages = -1;
    for (int w = 64; w <= o.page_max && pages < 0; w *= 2)
        for (int h : {w / 2, w})
            if (h >= 64 && (pages = try_pack(w, h, false)) > 0) {
                bg.page_w = w, bg.page_h = h;
                break;
            }
    if (pages < 0) {
        bg.page_w = bg.page_h = o.page_max;
        pages = try_pack(o.page_max, o.page_max, true);
    }
    if (items.empty()) pages = 0;
    bg.pages = std::max(pages, 0);
    bg.page_pixels.assign(bg.pages, std::vector<uint8_t>(static_cast<size_t>(bg.page_w) * bg.page_h, 0));
    for (baked_glyph* g : items) {
        auto& px = bg.page_pixels[g->page];
        for (int r = 0; r < g->sdf.height; ++r)
            std::memcpy(&px[static_cast<size_t>(g->y + r) * bg.page_w + g->x],
                        &g->sdf.pixels[static_cast<size_t>(r) * g->sdf.width], g->sdf.width);
    }
}

// The group's own pixels per em and spread.
options group_options(const group_def& def, const options& o) {
    options g = o;
    if (def.regional) g.em = o.em_cjk, g.spread = o.spread_cjk;
    return g;
}

void bake_group(const group_def& def, const options& o_all, const std::set<char32_t>& chars, baked_group& bg) {
    const options o = group_options(def, o_all);
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        bg.error = "FreeType does not start";
        return;
    }
    int index = find_face(lib, o.font, def.region, bg.face);
    FT_Face face;
    if (index < 0 || FT_New_Face(lib, o.font.c_str(), index, &face)) {
        bg.error = o.font + ": no face for the region " + def.region;
        FT_Done_FreeType(lib);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(o.em * o.scale));
    FT_Face stops = nullptr;
    if (def.stops_region) {
        std::string fam;
        int si = find_face(lib, o.font, def.stops_region, fam);
        if (si < 0 || FT_New_Face(lib, o.font.c_str(), si, &stops)) stops = nullptr;
        else FT_Set_Pixel_Sizes(stops, 0, static_cast<FT_UInt>(o.em * o.scale));
    }
    double upem = face->units_per_EM;
    bg.line_height = face->height / upem;
    bg.ascender = face->ascender / upem;
    bg.descender = face->descender / upem;
    for (char32_t cp : chars) {
        if (!def.regional && !in_latin(cp)) continue;
        if (def.regional && foreign_script(def, cp)) continue;
        FT_Face from = stops && is_low_stop(cp) && FT_Get_Char_Index(stops, cp) ? stops : face;
        FT_UInt gi = FT_Get_Char_Index(from, cp);
        if (gi == 0) {
            bg.missing.push_back(cp);
            continue;
        }
        baked_glyph g;
        g.cp = cp;
        if (!bake_glyph(from, gi, o, g)) {
            bg.missing.push_back(cp);
            continue;
        }
        bg.glyphs.push_back(std::move(g));
    }
    bake_glyph(face, 0, o, bg.notdef);
    if (stops) FT_Done_Face(stops);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    pack(bg, o);
}

std::string glyph_json(const baked_glyph& g, const baked_group& bg, const options& o) {
    const double em = o.em;
    std::string s = "{";
    if (g.cp) s += "\"cp\": " + std::to_string(static_cast<uint32_t>(g.cp)) + ", ";
    s += "\"advance\": " + num(g.advance);
    if (g.sdf.width > 0) {
        s += ", \"bearing\": [" + num(g.sdf.left / em) + ", " + num(g.sdf.top / em) + "]";
        s += ", \"size\": [" + num(g.sdf.width / em) + ", " + num(g.sdf.height / em) + "]";
        s += ", \"uv\": [" + num(double(g.x) / bg.page_w) + ", " + num(double(g.y) / bg.page_h) + ", " +
             num(double(g.x + g.sdf.width) / bg.page_w) + ", " + num(double(g.y + g.sdf.height) / bg.page_h) + "]";
        s += ", \"page\": " + std::to_string(g.page);
    }
    return s + "}";
}

bool write_group(const group_def& def, const baked_group& bg, const options& o_all, std::string& err) {
    const options o = group_options(def, o_all);
    // pages of an earlier bake that this one no longer has
    std::error_code ec;
    std::string prefix = std::string(def.name) + "_";
    for (auto& e : fs::directory_iterator(o.out, ec)) {
        std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0 && e.path().extension() == ".png") fs::remove(e.path(), ec);
    }
    std::string json = "{\n";
    json += "  \"group\": \"" + std::string(def.name) + "\",\n";
    json += "  \"face\": \"" + bg.face + "\",\n";
    json += "  \"em_px\": " + std::to_string(o.em) + ",\n";
    json += "  \"spread_px\": " + std::to_string(o.spread) + ",\n";
    json += "  \"line_height\": " + num(bg.line_height) + ",\n";
    json += "  \"ascender\": " + num(bg.ascender) + ",\n";
    json += "  \"descender\": " + num(bg.descender) + ",\n";
    json += "  \"page_width\": " + std::to_string(bg.page_w) + ",\n";
    json += "  \"page_height\": " + std::to_string(bg.page_h) + ",\n";
    json += "  \"pages\": [";
    for (int p = 0; p < bg.pages; ++p) {
        std::string file = prefix + std::to_string(p) + ".png";
        json += (p ? ", \"" : "\"") + file + "\"";
        // each page appears whole or not at all: an interrupted bake never leaves half a picture
        // behind that a later build would take for finished
        std::string path = (fs::path(o.out) / file).string();
        std::string tmp = path + ".tmp";
        if (!stbi_write_png(tmp.c_str(), bg.page_w, bg.page_h, 1, bg.page_pixels[p].data(), bg.page_w)) {
            err = path + ": cannot be written";
            return false;
        }
        fs::rename(tmp, path, ec);
        if (ec) {
            err = path + ": " + ec.message();
            return false;
        }
    }
    json += "],\n";
    json += "  \"notdef\": " + glyph_json(bg.notdef, bg, o) + ",\n";
    json += "  \"glyphs\": [\n";
    for (size_t i = 0; i < bg.glyphs.size(); ++i)
        json += "    " + glyph_json(bg.glyphs[i], bg, o) + (i + 1 < bg.glyphs.size() ? ",\n" : "\n");
    json += "  ]\n}\n";
    std::string path = (fs::path(o.out) / (std::string(def.name) + ".json")).string();
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << json;
        if (!out.flush()) {
            err = path + ": cannot be written";
            return false;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        err = path + ": " + ec.message();
        return false;
    }
    return true;
}

bool parse_args(int argc, char** argv, options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        auto number = [&](int& v) {
            std::string s;
            if (!value(s)) return false;
            try {
                v = std::stoi(s);
            } catch (...) {
                return false;
            }
            return v > 0;
        };
        std::string s;
        bool ok = a == "--font"     ? value(o.font)
                  : a == "--out"    ? value(o.out)
                  : a == "--extra"  ? value(o.extra)
                  : a == "--src"    ? (value(s) ? (o.src.push_back(s), true) : false)
                  : a == "--em"     ? number(o.em)
                  : a == "--spread" ? number(o.spread)
                  : a == "--scale"  ? number(o.scale)
                  : a == "--em-cjk" ? number(o.em_cjk)
                  : a == "--spread-cjk" ? number(o.spread_cjk)
                                    : false;
        if (!ok) {
            std::fprintf(stderr, "fontbake: bad argument \"%s\"\n", a.c_str());
            return false;
        }
    }
    if (o.font.empty() || o.out.empty() || o.src.empty()) {
        std::fprintf(stderr, "usage: kelpora_fontbake --font FILE --src DIR [--src DIR] [--extra FILE] --out DIR\n"
                             "                        [--em PX] [--spread PX] [--em-cjk PX] [--spread-cjk PX] [--scale N]\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse_args(argc, argv, o)) return 2;

    text_sets sets;
    for (char32_t c = 0x20; c < 0x7F; ++c) sets.common.insert(c);
    int files = 0;
    std::vector<std::string> loose;  // CJK literals outside a six-language list, for the log
    for (const auto& dir : o.src) {
        std::vector<fs::path> list;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir, ec)) {
            auto ext = e.path().extension();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) list.push_back(e.path());
        }
        if (ec) {
            std::fprintf(stderr, "fontbake: %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
        std::sort(list.begin(), list.end());
        for (auto& p : list) {
            std::string text;
            if (!read_file(p, text)) {
                std::fprintf(stderr, "fontbake: %s: cannot be read\n", p.string().c_str());
                return 1;
            }
            for (const auto& lit : language_literals(text))
                if (add_literal(lit, sets)) loose.push_back(p.string() + ":" + std::to_string(lit.line));
            ++files;
        }
    }
    if (!o.extra.empty()) {
        std::string text;
        if (!read_file(o.extra, text)) {
            std::fprintf(stderr, "fontbake: %s: cannot be read\n", o.extra.c_str());
            return 1;
        }
        add_extra_chars(text, sets.common);
    }
    std::vector<std::set<char32_t>> chars;
    for (const group_def& def : GROUPS) chars.push_back(group_chars(def, sets));

    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) {
        std::fprintf(stderr, "fontbake: %s: %s\n", o.out.c_str(), ec.message().c_str());
        return 1;
    }

    constexpr size_t N = std::size(GROUPS);
    std::vector<baked_group> baked(N);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < N; ++i)
        workers.emplace_back(bake_group, std::cref(GROUPS[i]), std::cref(o), std::cref(chars[i]), std::ref(baked[i]));
    for (auto& t : workers) t.join();

    for (size_t i = 0; i < N; ++i) {
        const baked_group& bg = baked[i];
        std::string err = bg.error;
        if (err.empty()) write_group(GROUPS[i], bg, o, err);
        if (!err.empty()) {
            std::fprintf(stderr, "fontbake: %s\n", err.c_str());
            return 1;
        }
        std::printf("fontbake: %-7s %4zu glyphs from %s, %d page(s) of %dx%d\n", GROUPS[i].name, bg.glyphs.size(),
                    bg.face.c_str(), bg.pages, bg.page_w, bg.page_h);
        if (!bg.missing.empty()) {
            std::string list;
            for (size_t k = 0; k < bg.missing.size() && k < 20; ++k) {
                char buf[16];
                std::snprintf(buf, sizeof buf, " U+%04X", static_cast<unsigned>(bg.missing[k]));
                list += buf;
            }
            std::printf("fontbake: %-7s %zu character(s) not in the face (shown as a box):%s%s\n", GROUPS[i].name,
                        bg.missing.size(), list.c_str(), bg.missing.size() > 20 ? " ..." : "");
        }
    }
    sets.all.insert(sets.common.begin(), sets.common.end());
    std::printf("fontbake: %zu characters from %d source files\n", sets.all.size(), files);
    if (!loose.empty()) {
        std::string where;
        for (size_t k = 0; k < loose.size() && k < 8; ++k) where += " " + loose[k];
        std::printf("fontbake: %zu CJK literal(s) in no six-language list, baked by their script:%s%s\n", loose.size(),
                    where.c_str(), loose.size() > 8 ? " ..." : "");
    }
    return 0;
}
