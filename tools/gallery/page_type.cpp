// The gallery's page of type: the densest characters of each CJK atlas at every size a label of
// the game is given, as the regional atlases were baked before (48 atlas pixels per em) and as
// they are now, with the full-width stops set after a character; and the title logo in each
// language on the title's sea.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/gl/gl_renderer.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "tools/gallery/gallery.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

// The narrowest screen the layout serves is 1000 pixels across the 640-unit field.
constexpr float PX_PER_UNIT = 1000.f / 640.f;
constexpr int BEFORE_EM_PX = 48;  // the regional atlases' pixels per em until now
constexpr int DENSEST = 10;       // characters shown for each script
constexpr Color INK{0.110f, 0.114f, 0.149f, 1};    // sumi
constexpr Color PAPER{0.902f, 0.847f, 0.733f, 1};  // the how-to page's paper
constexpr Color SEA{0.184f, 0.373f, 0.561f, 1};    // the title's Prussian blue

struct script_page {
    language lang;
    font_group group;
    const char* name;
};
constexpr script_page SCRIPTS[] = {
    {language::japanese, font_group::ja, "ja"},
    {language::chinese_traditional, font_group::zh_hant, "zh-Hant"},
    {language::chinese_simplified, font_group::zh_hans, "zh-Hans"},
    {language::korean, font_group::ko, "ko"},
};

bool of_script(font_group g, char32_t c) {
    const bool hangul = c >= 0xAC00 && c <= 0xD7A3;
    const bool han = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
    return g == font_group::ko ? hangul : han;
}

// Every font size a scene or template gives a label, in world units, smallest first.
std::vector<float> label_sizes(const std::string& asset_dir) {
    std::set<float> sizes;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
        if (j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (it.key() == "font_size" && it->is_number()) sizes.insert(it->get<float>());
                walk(*it);
            }
        } else if (j.is_array()) {
            for (const auto& e : j) walk(e);
        }
    };
    for (const char* sub : {"scenes", "templates"}) {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(fs::path(asset_dir) / sub, ec)) {
            if (e.path().extension() != ".json") continue;
            std::ifstream in(e.path());
            walk(nlohmann::json::parse(in, nullptr, false));
        }
    }
    return {sizes.begin(), sizes.end()};
}

// The characters of the group's own script whose glyphs hold the most ink, read from its pages.
std::u32string densest(const text_system& ts, font_group g) {
    const font_atlas* a = ts.atlas(g);
    if (!a) return {};
    std::vector<std::vector<uint8_t>> pages;
    std::vector<int> widths, heights;
    for (const font_page& p : ts.pages()) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        std::string err;
        if (!load_font_page_pixels(p.path, px, w, h, err)) px.clear();
        pages.push_back(std::move(px));
        widths.push_back(w), heights.push_back(h);
    }
    std::vector<std::pair<double, char32_t>> ink;
    for (const glyph_metrics& m : a->glyphs) {
        if (m.page < 0 || !of_script(g, m.cp) || pages[m.page].empty()) continue;
        const int w = widths[m.page], h = heights[m.page];
        const int x0 = static_cast<int>(m.uv0.x * w), x1 = static_cast<int>(m.uv1.x * w);
        const int y0 = static_cast<int>(m.uv0.y * h), y1 = static_cast<int>(m.uv1.y * h);
        long inside = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) inside += pages[m.page][static_cast<size_t>(y) * w + x] >= 128;
        ink.push_back({static_cast<double>(inside) / (double(a->em_px) * a->em_px), m.cp});
    }
    std::sort(ink.begin(), ink.end(), [](auto& l, auto& r) { return l.first != r.first ? l.first > r.first : l.second < r.second; });
    std::u32string out;
    for (size_t i = 0; i < ink.size() && i < DENSEST; ++i) out += ink[i].second;
    return out;
}

// A line of the stops after characters of the script, in its own words.
const char* stops_sample(font_group g) {
    switch (g) {
        case font_group::ja: return "波、波。「波」。";
        case font_group::zh_hant: return "數，獎勵。「波」、";
        case font_group::zh_hans: return "数，奖励。「波」、";
        default: return "파도. 파도, 파도!";
    }
}

void text_label_at(runtime& rt, obj_ref parent, float x, float y, const std::string& text, float size, Color c,
                   float width) {
    obj_ref o = rt.objects.create("line", parent);
    o->local_position = {x, y, 0};
    o->label = std::make_unique<text_label>();
    o->label->enabled = true;
    o->label->text = text;
    o->label->color = c;
    o->label->font_size = size;
    o->label->rect_size = {width, size * 1.6f};
    o->label->align = text_align::middle_left;  // with no width: the line starts at x
}

// One picture of a script: every size, the densest characters and the stops, at the pixels of the
// narrowest phone.
bool draw_script(gl_renderer& gl, const std::string& out_dir, runtime& rt, const script_page& sp, const std::u32string& dense,
                 const std::vector<float>& sizes, const std::string& file, std::string& err) {
    rt.objects.destroy_all();
    rt.text.set_language(sp.lang);
    // one line a size, never wrapped: as wide as the largest size's line
    const float W = 140 + (static_cast<float>(dense.size()) + 10) * sizes.back() * PX_PER_UNIT;
    float H = 40;
    for (float s : sizes) H += s * PX_PER_UNIT * 1.6f + 8;
    obj_ref root = rt.objects.create("sheet");
    float y = H / 2 - 20;
    const std::string caption_text = encode_utf8(dense) + "  " + stops_sample(sp.group);
    for (float s : sizes) {
        const float px = s * PX_PER_UNIT;
        y -= px * 0.8f;
        text_label_at(rt, root, -W / 2 + 90, y, caption_text, px, INK, 0);
        char size_text[16];
        std::snprintf(size_text, sizeof size_text, "%g", s);
        text_label_at(rt, root, -W / 2 + 45, y, size_text, 16, INK, 70);
        y -= px * 0.8f + 8;
    }
    return gallery_draw_to_png(gl, rt, static_cast<int>(W), static_cast<int>(H), PAPER, out_dir + "/" + file, err);
}

// The regional atlases as they were: the same baker at 48 pixels per em, of the characters shown.
bool bake_before(const std::string& chars, const std::string& dir, std::string& err) {
    fs::create_directories(dir + "/src");
    std::ofstream(dir + "/src/shown.cpp") << "auto shown = \"" << chars << "\";\n";
    std::ofstream(dir + "/extra.txt") << "# none\n";
    const std::string cmd = std::string("'") + KELPORA_FONTBAKE + "' --font '" + KELPORA_TEXT_FONT + "' --src '" + dir +
                            "/src' --extra '" + dir + "/extra.txt' --out '" + dir + "/fonts' --em-cjk " +
                            std::to_string(BEFORE_EM_PX) + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        err = "the font baker failed for the gallery's earlier atlases: " + cmd;
        return false;
    }
    return true;
}

bool draw_logos(gl_renderer& gl, const std::string& out_dir, runtime& rt, const std::string& file, std::string& err) {
    rt.objects.destroy_all();
    const sprite_sheet* sh = rt.sprites.sheet("image/kelpora_image2");
    if (!sh) {
        err = "image/kelpora_image2 is not loaded";
        return false;
    }
    obj_ref root = rt.objects.create("sheet");
    const float W = 1300, H = 720;
    const char* names[] = {"logo_jp", "logo_en"};
    for (int k = 0; k < 2; ++k) {
        for (int small = 0; small < 2; ++small) {
            for (const sprite& s : sh->sprites) {
                if (s.name != names[k]) continue;
                obj_ref o = rt.objects.create(s.name, root);
                o->renderer.enabled = true;
                o->renderer.image = &s;
                // at the title's size, and at a quarter of it: it must still read
                const float scale = small ? 0.25f : 1.f;
                o->local_scale = {scale, scale, 1};
                o->local_position = small ? Vector3{-W / 2 + 330 + 660 * k, -H / 2 + 60, 0}
                                          : Vector3{-W / 2 + 330 + 660 * k, 60, 0};
            }
        }
    }
    return gallery_draw_to_png(gl, rt, static_cast<int>(W), static_cast<int>(H), SEA, out_dir + "/" + file, err);
}

}  // namespace

bool page_type(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
               std::vector<gallery_section>& sections, std::string& err) {
    gallery_section sec{"Type: the densest characters at every label size, before and now; the title logo", {}};
    auto rt = std::make_unique<runtime>();
    if (!rt->load_assets(asset_dir, err)) return false;
    const std::vector<float> sizes = label_sizes(asset_dir);
    if (sizes.empty()) {
        err = asset_dir + ": no scene or template gives a label a font size";
        return false;
    }
    std::u32string dense[std::size(SCRIPTS)];
    std::string all;
    for (size_t i = 0; i < std::size(SCRIPTS); ++i) {
        dense[i] = densest(rt->text, SCRIPTS[i].group);
        all += encode_utf8(dense[i]) + stops_sample(SCRIPTS[i].group);
    }
    char tmpl[] = "/tmp/kelpora-gallery-type-XXXXXX";
    const char* tmp = ::mkdtemp(tmpl);
    if (!tmp) {
        err = "cannot make a temporary folder";
        return false;
    }
    text_system before;
    bool ok = bake_before(all, tmp, err) && before.load(std::string(tmp) + "/fonts", err);
    // the earlier atlases first, then the game's own: the renderer holds one set of pages
    if (ok) std::swap(before, rt->text);
    for (int pass = 0; ok && pass < 2; ++pass) {
        if (pass == 1) std::swap(before, rt->text);
        ok = gl.load_fonts(rt->text, err);
        for (size_t i = 0; ok && i < std::size(SCRIPTS); ++i) {
            const std::string file = std::string("page_type_") + SCRIPTS[i].name + (pass == 0 ? "_before" : "_now") + ".png";
            ok = draw_script(gl, out_dir, *rt, SCRIPTS[i], dense[i], sizes, file, err);
            const font_atlas* a = rt->text.atlas(SCRIPTS[i].group);
            if (ok)
                sec.shots.push_back({file, std::string(SCRIPTS[i].name) + (pass == 0 ? ", before: " : ", now: ") +
                                                  std::to_string(a ? a->em_px : 0) + " atlas px per em, " +
                                                  "on the narrowest phone (1000 px across the field)"});
        }
    }
    if (ok && (ok = draw_logos(gl, out_dir, *rt, "page_type_logos.png", err)))
        sec.shots.push_back({"page_type_logos.png", "the title logo: Japanese, Latin (every other language); below at 25 %"});
    std::error_code ec;
    fs::remove_all(tmp, ec);
    if (ok) sections.push_back(std::move(sec));
    return ok;
}

}  // namespace kw
