// The art baker, the baked sprites in the runtime, the frame's draw order and batches, the GL
// renderer against golden screenshots, the sound mixer and the desktop input.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/gl/png_file.h"
#include "platform/gl/render_list.h"
#include "platform/runtime.h"
#include "tests/alloc_counter.h"
#include "tests/test_app.h"
#include "tools/atlas/atlas.h"

#ifdef KELPORA_HAVE_DESKTOP
#include "frontends/desktop/play.h"
#include "frontends/shot/shot.h"
#include "platform/audio_mix.h"
#include "platform/desktop/gl_window.h"
#include "platform/desktop/window_icon.h"
#include "platform/fingers.h"
#include "platform/gl/gl_renderer.h"
#endif

namespace kw {
namespace {

namespace fs = std::filesystem;
using test::temp_folder;

// The stream is opened in binary mode so the bytes come back unchanged. A file that cannot be
// opened yields an empty string, not an error; where the result goes to the JSON parser, that
// shows up as a parse exception.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The old contents are truncated, which the table tests need: they write each case to the same
// path and must not see the tail of a longer earlier case. An output stream does not create
// folders, so the folder has to exist before the call.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Searches the folders of PATH in order for an executable rsvg-convert. An unset PATH counts as an
// empty one and gives false. Empty entries, which a shell would read as the current folder, are
// skipped.
bool rsvg_available() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && ::access((d + "/rsvg-convert").c_str(), X_OK) == 0) return true;
    return false;
}

// ---- packing and pixels -----------------------------------------------------------------------

TEST(render_atlas, packing_keeps_rectangles_apart_and_on_their_pages) {
    // page_max is the largest page the packer may make, all_fit the value it should return, and
    // pages the number of pages it should leave behind, which is 0 when nothing could be placed.
    struct pack_case {
        const char* what;
        std::vector<std::pair<int, int>> sizes;
        atlas::page_size page_max;
        bool all_fit;
        int pages;
    };
    // With 2 pixels of padding on every side a 120 square takes 124. Two fit across 256 (248) and
    // two down, so one page holds four and the fifth opens a second page. At 256 x 512 there is
    // room for four rows, and one page is enough.
    const std::vector<std::pair<int, int>> five = {{120, 120}, {120, 120}, {120, 120}, {120, 120}, {120, 120}};
    // The limits are met to the pixel: 252 + 2 * 2 = 256 fits and 253 + 4 = 257 does not. The tall
    // pages show that width and height are checked apart: 500 + 4 exceeds the width of 256, while
    // 508 + 4 = 512 just fits the height. An empty list succeeds without making a page.
    const pack_case cases[] = {
        {"small ones share a page", {{10, 10}, {20, 5}, {7, 30}, {10, 10}, {64, 12}}, {256, 256}, true, 1},
        {"one exactly as large as a page with its padding", {{252, 252}}, {256, 256}, true, 1},
        {"larger than a page", {{253, 10}}, {256, 256}, false, 0},
        {"too many for one page", five, {256, 256}, true, 2},
        {"a tall page holds them all", five, {256, 512}, true, 1},
        {"as wide as a tall page's height is too wide", {{500, 10}}, {256, 512}, false, 0},
        {"as tall as a tall page", {{10, 508}}, {256, 512}, true, 1},
        {"empty", {}, {256, 256}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<atlas::pack_rect> rects;
        // Only the sizes go in. The packer writes page, x and y back into these same entries,
        // which stay in the order of c.sizes, so the indices in the failure messages match the
        // table.
        for (auto [w, h] : c.sizes) rects.push_back({w, h});
        std::vector<atlas::page_size> pages;
        EXPECT_EQ(atlas::pack(rects, c.page_max, 2, pages), c.all_fit);
        EXPECT_EQ(static_cast<int>(pages.size()), c.pages);
        for (size_t i = 0; i < rects.size(); ++i) {
            const auto& a = rects[i];
            // A negative page marks a rectangle that found no place; it has no position to check.
            if (a.page < 0) continue;
            // This has to be fatal because the next line uses the page number as an index.
            ASSERT_LT(a.page, static_cast<int>(pages.size()));
            const auto& p = pages[a.page];
            // Clearing the lowest set bit of a power of two leaves zero: 256 & 255 is 0, while 257
            // & 256 is 256.
            EXPECT_TRUE((p.w & (p.w - 1)) == 0 && (p.h & (p.h - 1)) == 0) << "pages are powers of two";
            // x and y are the corner of the drawing itself, with its padding outside. The first
            // drawing on a page can therefore start no nearer to the edge than 2, and the same 2
            // pixels must remain at the far side.
            EXPECT_GE(a.x - 2, 0);
            EXPECT_GE(a.y - 2, 0);
            EXPECT_LE(a.x + a.w + 2, p.w);
            EXPECT_LE(a.y + a.h + 2, p.h);
            // Comparing with the earlier rectangles alone visits each pair once and leaves out a
            // rectangle with itself.
            for (size_t k = 0; k < i; ++k) {
                const auto& b = rects[k];
                if (b.page != a.page) continue;
                // Two neighbours each bring 2 pixels of padding, so 4 must lie between them along
                // at least one axis. A drawing at x 2 with a width of 10 ends at 12, and one to
                // its right may begin at 16 but not at 15.
                bool apart = a.x + a.w + 4 <= b.x || b.x + b.w + 4 <= a.x || a.y + a.h + 4 <= b.y || b.y + b.h + 4 <= a.y;
                EXPECT_TRUE(apart) << "rectangles " << k << " and " << i << " are closer than their padding";
            }
        }
    }
}

TEST(render_atlas, extruded_edges_and_premultiplied_colour) {
    rgba_image src;
    src.resize(2, 2);
    // Row by row: half transparent, opaque, fully clear blue, white. Premultiplying the first
    // gives 200 * 128 / 255 = 100.4, 100 * 128 / 255 = 50.2 and 50 * 128 / 255 = 25.1, hence the
    // 100, 50 and 25 below, with alpha left at 128.
    const uint8_t px[4][4] = {{200, 100, 50, 128}, {10, 20, 30, 255}, {0, 0, 255, 0}, {255, 255, 255, 255}};
    // i % 2 is the column and i / 2 the row, so the clear blue pixel, number 2, lands at (0, 1),
    // where the test looks for its blue to be gone.
    for (int i = 0; i < 4; ++i) std::copy(px[i], px[i] + 4, src.at(i % 2, i / 2));
    atlas::premultiply(src);
    EXPECT_EQ(src.at(0, 0)[0], 100);
    EXPECT_EQ(src.at(0, 0)[1], 50);
    EXPECT_EQ(src.at(0, 0)[2], 25);
    EXPECT_EQ(src.at(0, 0)[3], 128);
    EXPECT_EQ(src.at(0, 1)[2], 0) << "a clear pixel carries no colour";

    rgba_image page;
    // 6 is the sprite's 2 pixels plus a border of 2 on both sides, so the sprite placed at (2, 2)
    // and its border fill the page exactly and every page pixel has an expected value.
    page.resize(6, 6);
    atlas::blit_extruded(src, page, 2, 2, 2);
    // every border pixel repeats the nearest edge pixel of the sprite
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Page columns 0 to 2 map to sprite column 0 and columns 3 to 5 to column 1; the rows
            // work the same way. This covers the corners too: (0, 0) gives -2 on both axes,
            // clamped to the sprite's pixel (0, 0).
            int sx = std::clamp(x - 2, 0, 1), sy = std::clamp(y - 2, 0, 1);
            EXPECT_TRUE(std::equal(page.at(x, y), page.at(x, y) + 4, src.at(sx, sy))) << x << "," << y;
        }
}

TEST(render_atlas, a_transparent_border_is_cut_but_for_one_pixel) {
    // trim holds how many columns or rows go from the left, top, right and bottom, in that order;
    // out_w and out_h are the sizes that remain.
    struct trim_case {
        const char* what;
        int w, h;
        std::vector<std::pair<int, int>> opaque;  // pixels with alpha
        atlas::trim_box trim;
        int out_w, out_h;
    };
    // In the first case the dot at (4, 3) keeps columns 3 to 5 and rows 2 to 4. Of 10 columns 3 go
    // on the left and 4 on the right, and of 8 rows 2 go at the top and 3 at the bottom, leaving 3
    // x 3. Where the dots touch an edge there is no pixel to keep beyond it, so that side is cut
    // by 0.
    const trim_case cases[] = {
        {"a dot in the middle keeps a pixel around it", 10, 8, {{4, 3}}, {3, 2, 4, 3}, 3, 3},
        {"touching the left and top edges", 6, 6, {{0, 0}, {2, 1}}, {0, 0, 2, 3}, 4, 3},
        {"filling the picture", 3, 2, {{0, 0}, {2, 1}}, {0, 0, 0, 0}, 3, 2},
        {"one transparent column on the right: nothing to cut there", 4, 1, {{0, 0}, {2, 0}}, {0, 0, 0, 0}, 4, 1},
        {"wholly transparent: kept whole", 5, 5, {}, {0, 0, 0, 0}, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rgba_image img;
        img.resize(c.w, c.h);
        for (auto [x, y] : c.opaque) {
            uint8_t* p = img.at(x, y);
            // Red and green record the pixel's own column and row, so after the cut each pixel can
            // be recognised wherever it went. The remaining pixels stay as resize left them, and
            // the expected cuts need those to be clear.
            p[0] = static_cast<uint8_t>(10 + x), p[1] = static_cast<uint8_t>(20 + y), p[3] = 200;
        }
        // The image is cut in place and the return value tells by how much, so img has its new
        // size from here on.
        const atlas::trim_box t = atlas::trim_transparent(img);
        EXPECT_EQ(t.left, c.trim.left);
        EXPECT_EQ(t.top, c.trim.top);
        EXPECT_EQ(t.right, c.trim.right);
        EXPECT_EQ(t.bottom, c.trim.bottom);
        // A wrong size must end the test here, since the loop below reads pixels at places worked
        // out from the cut.
        ASSERT_EQ(img.width, c.out_w);
        ASSERT_EQ(img.height, c.out_h);
        // every drawn pixel is still there, moved by the cut
        for (auto [x, y] : c.opaque) {
            const uint8_t* p = img.at(x - t.left, y - t.top);
            EXPECT_EQ(p[0], 10 + x);
            EXPECT_EQ(p[1], 20 + y);
            EXPECT_EQ(p[3], 200);
        }
    }
}

TEST(render_atlas, drawing_sizes_and_pivots_from_the_svg) {
    temp_folder dir;
    struct svg_case {
        const char* svg;
        bool ok;
        float w, h, px, py;
        const char* error_part;
    };
    // The four viewBox numbers may be parted by spaces, commas or both, and its last two give the
    // size, whatever the origin is. Without a viewBox the width and height attributes serve, with
    // or without px. The pivot is the centre unless data-pivot gives another. A size of zero, a
    // pivot that is not numbers, an unclosed tag and a root other than svg are refused.
    const svg_case cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 60 40"/>)", true, 60, 40, 0.5f, 0.5f, ""},
        {R"(<svg viewBox="-10,-10, 120.5 , 30"/>)", true, 120.5f, 30, 0.5f, 0.5f, ""},
        {R"(<svg width="16px" height="24"/>)", true, 16, 24, 0.5f, 0.5f, ""},
        {R"(<?xml version="1.0"?><svg viewBox="0 0 10 10" data-pivot="0.25 0"/>)", true, 10, 10, 0.25f, 0, ""},
        {R"(<svg/>)", false, 0, 0, 0, 0, "viewBox"},
        {R"(<svg viewBox="0 0 0 10"/>)", false, 0, 0, 0, 0, "viewBox"},
        {R"(<svg viewBox="0 0 10 10" data-pivot="middle"/>)", false, 0, 0, 0, 0, "data-pivot"},
        {R"(<svg viewBox="0 0 10 10">)", false, 0, 0, 0, 0, "XML"},
        {R"(<html/>)", false, 0, 0, 0, 0, "<svg>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.svg);
        std::string p = dir.path + "/d.svg";
        write_text(p, c.svg);
        // Box and message are made anew for each case, so a field the reader fails to set cannot
        // pass with the value of the case before.
        atlas::svg_box box;
        std::string err;
        ASSERT_EQ(atlas::read_svg_box(p, box, err), c.ok) << err;
        if (c.ok) {
            EXPECT_FLOAT_EQ(box.w, c.w);
            EXPECT_FLOAT_EQ(box.h, c.h);
            EXPECT_FLOAT_EQ(box.pivot_x, c.px);
            EXPECT_FLOAT_EQ(box.pivot_y, c.py);
        } else {
            EXPECT_NE(err.find(c.error_part), std::string::npos) << err;
            EXPECT_NE(err.find(p), std::string::npos) << "the error names the drawing: " << err;
        }
    }
}

TEST(render_atlas, bakes_the_test_drawings) {
    if (!rsvg_available()) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    temp_folder out;
    // a page left by an earlier, larger bake must go
    write_text(out.path + "/page7.png", "stale");
    atlas::bake_options opt;
    opt.art_dir = KELPORA_TEST_ART;
    opt.out_dir = out.path;
    std::ostringstream log;
    std::string err;
    // The checks after this read what the bake wrote, so a failed bake ends the test here with its
    // own message.
    ASSERT_TRUE(atlas::bake(opt, log, err)) << err;
    EXPECT_FALSE(fs::exists(out.path + "/page7.png"));
    EXPECT_FALSE(fs::exists(out.path + "/work"));

    auto j = nlohmann::json::parse(read_text(out.path + "/sprites.json"));
    // The pixel lookups below read from this one page without looking at a sprite's page number,
    // so they rely on everything having fitted on it.
    ASSERT_EQ(j["pages"].size(), 1u);
    rgba_image page;
    ASSERT_TRUE(load_png(out.path + "/" + j["pages"][0]["file"].get<std::string>(), page, err)) << err;
    EXPECT_EQ(page.width, j["pages"][0]["width"].get<int>());

    struct expect_sprite {
        const char* name;
        const char* sheet;
        float w, h, px, py;
    };
    const expect_sprite want[] = {{"test_flag", "image/kelpora_image1", 60, 40, 0.5f, 0.5f},
                                  {"test_disc", "image/kelpora_image2", 40, 40, 0.5f, 0},
                                  {"image/test_square", "", 16, 16, 0.5f, 0.5f}};
    // The exact count also shows that the mesh texture is not listed among the sprites; it has its
    // own list, checked at the end.
    ASSERT_EQ(j["sprites"].size(), std::size(want));
    for (const auto& w : want) {
        SCOPED_TRACE(w.name);
        auto it = std::find_if(j["sprites"].begin(), j["sprites"].end(), [&](auto& e) { return e["name"] == w.name; });
        // The iterator is dereferenced next, so a missing name has to stop the test here.
        ASSERT_NE(it, j["sprites"].end());
        const auto& e = *it;
        EXPECT_EQ(e["sheet"], w.sheet);
        EXPECT_FLOAT_EQ(e["size"][0].get<float>(), w.w);
        EXPECT_FLOAT_EQ(e["size"][1].get<float>(), w.h);
        EXPECT_FLOAT_EQ(e["pivot"][0].get<float>(), w.px);
        EXPECT_FLOAT_EQ(e["pivot"][1].get<float>(), w.py);
        // twice the design size in pixels
        float u0 = e["uv"][0], v0 = e["uv"][1], u1 = e["uv"][2], v1 = e["uv"][3];
        EXPECT_NEAR((u1 - u0) * page.width, w.w * 2, 0.01);
        EXPECT_NEAR((v1 - v0) * page.height, w.h * 2, 0.01);
    }
    // fx and fy are fractions of the drawing from its left and top edges, carried through the uv
    // rectangle to a page pixel. The name is not checked for being found, so this may be used only
    // for sprites the loop above has confirmed. The fractions fit the whole drawing because the
    // sizes above showed that nothing was trimmed.
    auto pixel_of = [&](const char* name, float fx, float fy) {
        auto& e = *std::find_if(j["sprites"].begin(), j["sprites"].end(), [&](auto& s) { return s["name"] == name; });
        float u = e["uv"][0].get<float>() + fx * (e["uv"][2].get<float>() - e["uv"][0].get<float>());
        float v = e["uv"][1].get<float>() + fy * (e["uv"][3].get<float>() - e["uv"][1].get<float>());
        return page.at(static_cast<int>(u * page.width), static_cast<int>(v * page.height));
    };
    const uint8_t* red = pixel_of("test_flag", 0.25f, 0.6f);  // vermilion #c8442b, opaque
    EXPECT_NEAR(red[0], 0xc8, 2);
    EXPECT_NEAR(red[1], 0x44, 2);
    EXPECT_NEAR(red[2], 0x2b, 2);
    EXPECT_EQ(red[3], 255);
    const uint8_t* bar = pixel_of("test_flag", 0.75f, 0.05f);  // the sumi bar along the top row
    EXPECT_NEAR(bar[0], 0x1c, 2);
    const uint8_t* half = pixel_of("test_disc", 0.5f, 0.5f);  // #2f5f8f at half opacity, premultiplied
    // Premultiplied, the colour channels are halved along with the alpha: blue 0x8f is 143 and
    // becomes about 71, green 0x5f is 95 and becomes about 47. The tolerance takes up the rounding
    // of both steps.
    EXPECT_NEAR(half[3], 128, 2);
    EXPECT_NEAR(half[2], 0x8f / 2, 3);
    EXPECT_NEAR(half[1], 0x5f / 2, 3);

    // the mesh texture lies on the page as well
    ASSERT_EQ(j["textures"].size(), 1u);
    const auto& t = j["textures"][0];
    EXPECT_EQ(t["name"], "test_wave");
    EXPECT_EQ(t["page"], 0);
    // The same lookup as pixel_of, but through the uv of the mesh texture.
    auto tex_px = [&](float fx, float fy) {
        float u = t["uv"][0].get<float>() + fx * (t["uv"][2].get<float>() - t["uv"][0].get<float>());
        float v = t["uv"][1].get<float>() + fy * (t["uv"][3].get<float>() - t["uv"][1].get<float>());
        return page.at(static_cast<int>(u * page.width), static_cast<int>(v * page.height));
    };
    EXPECT_NEAR(tex_px(0.5f, 0.98f)[0], 0x16, 8) << "deep blue at the foot";
    EXPECT_NEAR(tex_px(0.5f, 0.05f)[0], 0xf3, 3) << "foam along the top";
    EXPECT_NEAR((t["uv"][2].get<float>() - t["uv"][0].get<float>()) * page.width, 64, 0.01);
}

TEST(render_atlas, no_art_bakes_an_empty_atlas_and_a_broken_drawing_is_named) {
    temp_folder art, out;
    atlas::bake_options opt;
    // This folder does not exist. The bake still has to succeed and write a sprites.json with
    // empty lists.
    opt.art_dir = art.path + "/none";
    opt.out_dir = out.path;
    std::ostringstream log;
    std::string err;
    ASSERT_TRUE(atlas::bake(opt, log, err)) << err;
    auto j = nlohmann::json::parse(read_text(out.path + "/sprites.json"));
    EXPECT_TRUE(j["pages"].empty());
    EXPECT_TRUE(j["sprites"].empty());

    fs::create_directories(art.path + "/kelpora_image1");
    write_text(art.path + "/kelpora_image1/bad.svg", "<svg>");
    // The output folder stays the same on purpose, so the failing run has an earlier good result
    // that it could damage.
    opt.art_dir = art.path;
    EXPECT_FALSE(atlas::bake(opt, log, err));
    EXPECT_NE(err.find("bad.svg"), std::string::npos) << err;
    // the earlier bake is still whole
    EXPECT_NO_THROW(nlohmann::json::parse(read_text(out.path + "/sprites.json")));
}

// ---- the baked sprites in the runtime ---------------------------------------------------------

struct render_baked_sprites : ::testing::Test {
    runtime rt;
    std::string err;
    // The manifest comes first because it creates the sprites by name; the bake then fills in
    // their sizes and pages. A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(rt.sprites.load_manifest(std::string(KELPORA_TEST_ART) + "/manifest.json", err)) << err; }
};

TEST_F(render_baked_sprites, baked_sizes_reach_the_manifest_sprites) {
    ASSERT_TRUE(rt.load_baked_sprites(std::string(KELPORA_TEST_BAKED) + "/atlas/sprites.json", err)) << err;
    const sprite* flag = rt.sprites.in_sheet("image/kelpora_image1", "test_flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->size, Vector2(60, 40));
    // texture is the index of the atlas page, and the test drawings share page 0. A sprite without
    // a drawing has -1 instead.
    EXPECT_EQ(flag->texture, 0);
    EXPECT_LT(flag->u0, flag->u1);
    const sprite* disc = rt.sprites.in_sheet("image/kelpora_image2", "test_disc");
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->pivot, Vector2(0.5f, 0));
    const sprite* square = rt.sprites.resource("image/test_square");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->size, Vector2(16, 16));
    // listed by the game but not drawn yet: still there, drawn as nothing
    const sprite* missing = rt.sprites.in_sheet("image/kelpora_image1", "test_missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->size, Vector2(0, 0));
    EXPECT_EQ(missing->texture, -1);
}

TEST_F(render_baked_sprites, absent_or_broken_baked_files) {
    temp_folder dir;
    EXPECT_TRUE(rt.load_baked_sprites(dir.path + "/nothing.json", err)) << "no bake yet is not an error";
    // Loading nothing has to leave the manifest's sprites in place and still undrawn, so the
    // pointer is valid and the page is -1.
    EXPECT_EQ(rt.sprites.in_sheet("image/kelpora_image1", "test_flag")->texture, -1);

    struct broken_case {
        const char* json;
        const char* error_part;
    };
    // In order: not JSON, no sprite list, a page number with no page behind it, and a size with
    // one number instead of two. Then come the trims: 6 + 4 columns out of 10 leave nothing, a
    // trim without the pixel size has nothing to be measured against, and a negative trim is
    // refused.
    const broken_case cases[] = {
        {"{", "sprites.json"},
        {R"({"pages": []})", "\"sprites\""},
        {R"({"pages": [], "sprites": [{"name": "test_flag", "sheet": "image/kelpora_image1", "size": [1, 1],
             "pivot": [0.5, 0.5], "page": 0, "uv": [0, 0, 1, 1]}]})", "test_flag"},
        {R"({"pages": [{}], "sprites": [{"name": "test_flag", "sheet": "image/kelpora_image1", "size": [1],
             "pivot": [0.5, 0.5], "page": 0, "uv": [0, 0, 1, 1]}]})", "test_flag"},
        {R"({"pages": [{}], "sprites": [{"name": "test_flag", "sheet": "image/kelpora_image1", "size": [1, 1],
             "pivot": [0.5, 0.5], "page": 0, "uv": [0, 0, 1, 1], "pixels": [10, 10], "trim": [6, 0, 4, 0]}]})",
         "bad trim"},
        {R"({"pages": [{}], "sprites": [{"name": "test_flag", "sheet": "image/kelpora_image1", "size": [1, 1],
             "pivot": [0.5, 0.5], "page": 0, "uv": [0, 0, 1, 1], "trim": [1, 1, 1, 1]}]})", "bad trim"},
        {R"({"pages": [{}], "sprites": [{"name": "test_flag", "sheet": "image/kelpora_image1", "size": [1, 1],
             "pivot": [0.5, 0.5], "page": 0, "uv": [0, 0, 1, 1], "pixels": [10, 10], "trim": [-1, 0, 0, 0]}]})",
         "bad trim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string p = dir.path + "/sprites.json";
        write_text(p, c.json);
        // The message string is shared by all cases, and several expect the same words, so an old
        // message left in it could satisfy the check.
        err.clear();
        EXPECT_FALSE(rt.load_baked_sprites(p, err));
        EXPECT_NE(err.find(c.error_part), std::string::npos) << err;
    }
}

TEST(render_baked, the_app_starts_with_the_builds_own_bake) {
    // The app starts from the build's own files rather than the test drawings, so the test checks
    // that names are known and leaves their sizes and pages alone.
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // every sprite the game names is there whether or not it has been drawn
    for (const char* n : {"num0", "medal4", "cha5"}) EXPECT_NE(t.rt->sprites.in_sheet("image/kelpora_image1", n), nullptr) << n;
    EXPECT_NE(t.rt->sprites.resource("image/dummy"), nullptr);
}

// ---- the frame's draw order and batches -------------------------------------------------------

// A runtime with the test drawings, and objects whose sprites are told apart by their x.
struct render_list_frame : ::testing::Test {
    runtime rt;
    std::string err;
    const sprite* flag = nullptr;
    const sprite* disc = nullptr;
    // Holds where the mesh textures lie on the atlas pages. It is read from the same sprites.json
    // as the sprites.
    baked_textures textures;
    render_list list;

    void SetUp() override {
        ASSERT_TRUE(rt.sprites.load_manifest(std::string(KELPORA_TEST_ART) + "/manifest.json", err)) << err;
        ASSERT_TRUE(rt.load_baked_sprites(std::string(KELPORA_TEST_BAKED) + "/atlas/sprites.json", err)) << err;
        ASSERT_TRUE(textures.load(std::string(KELPORA_TEST_BAKED) + "/atlas/sprites.json", err)) << err;
        // There is exactly one mesh texture, test_wave, and the tests below rely on finding it at
        // rects[0].
        ASSERT_EQ(textures.rects.size(), 1u);
        flag = rt.sprites.in_sheet("image/kelpora_image1", "test_flag");
        disc = rt.sprites.in_sheet("image/kelpora_image2", "test_disc");
        ASSERT_TRUE(flag && flag->texture == 0);
    }
    // Makes an enabled flag sprite at height 0. Objects created one after the other under the same
    // parent follow each other in tree order, which decides between equal depths and sorting
    // orders.
    obj_ref add(const char* name, float x, float z, int order, obj_ref parent = {}) {
        obj_ref o = rt.objects.create(name, parent);
        o->local_position = {x, 0, z};
        o->renderer.enabled = true;
        o->renderer.image = flag;
        o->renderer.sorting_order = order;
        return o;
    }
    // The centre x of every quad drawn, in draw order.
    std::vector<float> drawn_x() {
        list.build(rt, textures);
        std::vector<float> xs;
        const auto& v = list.vertices();
        // A quad is four vertices, and numbers 0 and 2 are opposite corners, so their mean is the
        // centre. A flag at x 1 spans -29 to 31, which gives 1 again; rounding removes the float
        // error. Both drawings have their pivot in the middle horizontally, so the centre is the
        // object's x. Frames with meshes cannot be read this way.
        for (size_t i = 0; i + 3 < v.size(); i += 4) xs.push_back(std::round((v[i].x + v[i + 2].x) * 0.5f));
        return xs;
    }
};

TEST_F(render_list_frame, draw_order_by_depth_then_sorting_order_then_tree_order) {
    struct order_case {
        const char* what;
        std::vector<std::tuple<float, float, int>> objects;  // x, z, sorting order, in tree order
        std::vector<float> drawn;                            // x in draw order
    };
    // Bands come before depth and depth before sorting order. In the third case objects 3 and 1
    // are play field, so they go first by depth, and then 2 and 4 follow as the front band
    // although 1 is nearer than both. The -0 case catches a sort on the raw bits of the depth,
    // which would part two equal depths and draw 1 before 2.
    const order_case cases[] = {
        {"farther (larger z) first", {{1, 0, 0}, {2, 100, 0}, {3, -500, 0}}, {2, 1, 3}},
        {"depth before sorting order", {{1, 0, 0}, {2, 10, 9999}}, {2, 1}},
        {"the front band lies over the play field whatever its depth",
         {{1, -400, 0}, {2, 900, FRONT_ORDER}, {3, 900, 0}, {4, 800, FRONT_ORDER + 1}}, {3, 1, 2, 4}},
        {"the overlay lies over the front band", {{1, -900, FRONT_ORDER}, {2, 900, OVERLAY_ORDER}}, {1, 2}},
        {"the overlay orders after everything", {{1, -900, 0}, {2, 900, 30000}}, {1, 2}},
        {"same depth: smaller sorting order first", {{1, 0, 5}, {2, 0, -3}, {3, 0, 0}}, {2, 3, 1}},
        {"same depth and order: tree order", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {1, 2, 3}},
        {"depths of both signs", {{1, -10, 0}, {2, 10, 0}, {3, -20, 0}, {4, 0.5f, 0}}, {2, 4, 1, 3}},
        {"-0 is the depth of +0", {{1, -0.f, 5}, {2, 0, 1}}, {2, 1}},
        {"sorting orders far apart", {{1, 0, 31999}, {2, 0, -32000}, {3, 0, 0}}, {2, 3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the case before left behind would be drawn too, so each case starts from an
        // empty tree.
        rt.objects.destroy_all();
        for (auto [x, z, order] : c.objects) add("s", x, z, order);
        EXPECT_EQ(drawn_x(), c.drawn);
    }
}

TEST_F(render_list_frame, what_is_not_drawn) {
    obj_ref parent = rt.objects.create("parent");
    add("child", 1, 0, 0, parent);
    add("shown", 2, 0, 0);
    obj_ref off = add("disabled", 3, 0, 0);
    off->renderer.enabled = false;
    obj_ref undrawn = add("no drawing", 4, 0, 0);
    undrawn->renderer.image = rt.sprites.in_sheet("image/kelpora_image1", "test_missing");
    // The object is enabled but has no sprite at all, unlike the one above, whose sprite exists
    // without a drawing. Both have to be passed over.
    add("no sprite", 5, 0, 0)->renderer.image = nullptr;
    EXPECT_EQ(drawn_x(), (std::vector<float>{1, 2}));
    parent->active = false;  // an inactive object hides what lies below it
    EXPECT_EQ(drawn_x(), (std::vector<float>{2}));
}

TEST_F(render_list_frame, the_interface_comes_after_the_play_field) {
    obj_ref canvas_b = rt.objects.create("canvas b");
    // The canvas with the higher order is created first, so tree order alone would give the wrong
    // result.
    rt.objects.add_component<ui_canvas>(canvas_b)->sorting_order = 2;
    obj_ref canvas_a = rt.objects.create("canvas a");
    rt.objects.add_component<ui_canvas>(canvas_a)->sorting_order = 1;
    obj_ref img = rt.objects.create("image", canvas_b);
    img->local_position = {10, 0, 0};
    img->image.enabled = true;
    img->image.image = flag;
    add("far ui sprite", 11, 900, 0, canvas_b);
    // Within a canvas neither the near depth nor the order of 32000 lifts the sprite out of it:
    // canvas a as a whole comes before canvas b. The same order on an object outside the canvases
    // does reach the overlay, as the fade below shows.
    add("in front of the play field", 20, -900, 32000, canvas_a);
    add("play", 1, 500, 0);
    // The play sprite was created last yet comes first, then canvas a with 20, then canvas b with
    // its image at 10 and its sprite at 11.
    EXPECT_EQ(drawn_x(), (std::vector<float>{1, 20, 10, 11}));
    ASSERT_FALSE(list.batches().empty());
    EXPECT_EQ(list.batches().front().pass, render_pass::play);
    EXPECT_EQ(list.batches().back().pass, render_pass::ui);

    // the fade's order puts it over the interface as well
    add("fade", 30, -500, 32000);
    EXPECT_EQ(drawn_x(), (std::vector<float>{1, 20, 10, 11, 30}));
    EXPECT_EQ(list.batches().back().pass, render_pass::overlay);
    EXPECT_EQ(list.stats().ui_images, 1);
}

TEST_F(render_list_frame, what_lies_outside_the_view_is_left_out) {
    list.play_view = {-100, -100, 100, 100};
    list.ui_view = {-50, -50, 50, 50};
    struct sprite_case {
        const char* what;
        float x, y, turn;  // the disc is 40 x 40 with its pivot at the bottom centre
        bool drawn;
    };
    // The disc reaches 20 to either side of its x and 40 above its y. At x 121 its left edge is at
    // 101, outside, and at 119 it is at 99. At y -141 its top is at -101. Turned by 45 degrees,
    // its top left corner (-20, 40) goes to about (-42, 14), so at x 125 it reaches in to about
    // 83, but at 160 only to about 118.
    const sprite_case cases[] = {
        {"inside", 0, 0, 0, true},
        {"its left edge past the right side", 121, 0, 0, false},
        {"its left edge just inside", 119, 0, 0, true},
        {"its right edge past the left side", -121, 0, 0, false},
        {"its top below the bottom", 0, -141, 0, false},
        {"its top just inside", 0, -139, 0, true},
        {"its foot above the top", 0, 101, 0, false},
        {"turned so that a corner reaches in", 125, 0, 45, true},
        {"turned and still outside", 160, 0, 45, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt.objects.destroy_all();
        obj_ref o = add("disc", c.x, 0, 0);
        o->renderer.image = disc;
        o->local_position.y = c.y;
        o->local_rotation = {0, 0, c.turn};
        list.build(rt, textures);
        // A sprite that is left out adds no vertices at all and is counted once in culled.
        EXPECT_EQ(list.vertices().size(), c.drawn ? 4u : 0u);
        EXPECT_EQ(list.stats().culled, c.drawn ? 0 : 1);
    }

    // a mesh keeps the triangles that reach the view, each still naming its own corners
    rt.objects.destroy_all();
    material mat{"m", "test_wave", WHITE};
    obj_ref wave = rt.objects.create("wave");
    wave->local_position = {-150, 0, 0};
    wave->mesh = std::make_unique<mesh_renderer>();
    mesh_renderer& m = *wave->mesh;
    m.mat = &mat;
    // Moved by -150, the three triangles span x -150 to -110, -50 to -10 and 150 to 190. With a
    // view from -100 to 100 only the middle one can be seen, which makes three indices left and
    // two triangles culled.
    m.vertices = {{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {100, 0, 0}, {140, 0, 0}, {140, 40, 0}, {300, 0, 0}, {340, 0, 0}, {340, 40, 0}};
    m.uv.assign(m.vertices.size(), {0.5f, 0.5f});
    m.triangles = {0, 1, 2, 3, 4, 5, 6, 7, 8};  // left of the view, across its left side, right of it
    list.build(rt, textures);
    ASSERT_EQ(list.batches().size(), 1u);
    ASSERT_EQ(list.batches()[0].index_count, 3);
    EXPECT_EQ(list.stats().culled, 2);
    const auto& v = list.vertices();
    const auto& idx = list.indices();
    // Indices count from the batch's base_vertex, not from the start of the vertex list, so the
    // base has to be added to reach the corner. Dropping triangles must not leave the remaining
    // one pointing at the wrong vertices.
    const int base = list.batches()[0].base_vertex;
    EXPECT_FLOAT_EQ(v[base + idx[0]].x, -50);
    EXPECT_FLOAT_EQ(v[base + idx[1]].x, -10);
    EXPECT_FLOAT_EQ(v[base + idx[2]].y, 40);
    wave->local_position.x = 500;
    list.build(rt, textures);
    EXPECT_TRUE(list.batches().empty()) << "a mesh wholly outside draws nothing";
    EXPECT_TRUE(list.vertices().empty());

    // the interface has a view of its own: the play camera's place does not move it
    rt.objects.destroy_all();
    obj_ref canvas = rt.objects.create("canvas");
    rt.objects.add_component<ui_canvas>(canvas);
    // The interface view reaches 50, so the disc at 30 (10 to 50) stays and the one at 80 (60 to
    // 100) goes. The play sprite, also at 80, lies within the play view's 100 and is drawn, hence
    // 80 and then 30.
    for (float x : {30.f, 80.f}) {
        obj_ref img = rt.objects.create("image", canvas);
        img->local_position = {x, 0, 0};
        img->image.enabled = true;
        img->image.image = disc;
    }
    add("play", 80, 0, 0)->renderer.image = disc;
    EXPECT_EQ(drawn_x(), (std::vector<float>{80, 30}));
}

TEST_F(render_list_frame, a_trimmed_sprite_draws_only_its_part_in_its_place) {
    // a 40 x 40 drawing with its pivot at the bottom centre whose page holds only x 0.25..1 and
    // y 0.1..0.5 of it (the rest was a transparent border)
    sprite cut = *disc;
    // The trim is given in fractions of the whole drawing, with y counted from the bottom: 0.1 of
    // 40 puts the lower edge 4 above the pivot and 0.5 puts the upper edge 20 above it.
    cut.trim_x0 = 0.25f, cut.trim_x1 = 1;
    cut.trim_y0 = 0.1f, cut.trim_y1 = 0.5f;
    obj_ref o = rt.objects.create("cut");
    o->local_position = {100, 50, 0};
    o->renderer.enabled = true;
    o->renderer.image = &cut;
    list.build(rt, textures);
    ASSERT_EQ(list.vertices().size(), 4u);
    const auto* v = list.vertices().data();
    EXPECT_FLOAT_EQ(v[0].x, 100 - 20 + 10);  // left edge of the drawing at -20, cut by 0.25 of 40
    EXPECT_FLOAT_EQ(v[0].y, 50 + 4);
    EXPECT_FLOAT_EQ(v[2].x, 100 + 20);
    EXPECT_FLOAT_EQ(v[2].y, 50 + 20);
    // The page holds just the kept part, so the smaller quad uses the whole uv rectangle. The uv
    // must not be cut a second time.
    EXPECT_FLOAT_EQ(v[0].u, cut.u0);
    EXPECT_FLOAT_EQ(v[0].v, cut.v1);
    EXPECT_FLOAT_EQ(v[2].u, cut.u1);
    EXPECT_FLOAT_EQ(v[2].v, cut.v0);

    // mirrored about the pivot, the part lies on the other side
    o->renderer.flip_x = true;
    list.build(rt, textures);
    EXPECT_FLOAT_EQ(list.vertices()[0].x, 100 + 20 - 10);
    EXPECT_FLOAT_EQ(list.vertices()[2].x, 100 - 20);
    EXPECT_FLOAT_EQ(list.vertices()[0].u, cut.u0);
}

TEST_F(render_list_frame, quad_corners_pivot_flip_and_colour) {
    obj_ref o = rt.objects.create("disc");
    o->local_position = {100, 50, 0};
    o->local_scale = {2, 2, 1};
    // The turn is applied after the scale and about the pivot, and the object's position is added
    // last.
    o->local_rotation = {0, 0, 90};
    o->renderer.enabled = true;
    o->renderer.image = disc;  // 40 x 40, pivot at the bottom centre
    o->renderer.color = {1, 0.5f, 0, 0.5f};
    list.build(rt, textures);
    const auto& v = list.vertices();
    ASSERT_EQ(v.size(), 4u);
    // bottom-left (-20, 0) scaled to (-40, 0), turned 90 degrees to (0, -40), moved
    EXPECT_NEAR(v[0].x, 100, 1e-3);
    EXPECT_NEAR(v[0].y, 10, 1e-3);
    // top-right (20, 40) -> (40, 80) -> (-80, 40)
    EXPECT_NEAR(v[2].x, 20, 1e-3);
    EXPECT_NEAR(v[2].y, 90, 1e-3);
    EXPECT_FLOAT_EQ(v[0].u, disc->u0);
    EXPECT_FLOAT_EQ(v[0].v, disc->v1) << "the bottom corner samples the bottom row";
    // Vertex colours are premultiplied bytes: red is 1 * 0.5 * 255 = 127.5, rounded to 128, green
    // is 0.5 * 0.5 * 255 = 63.75, rounded to 64, and alpha is 128.
    EXPECT_EQ(v[0].r, 128);
    EXPECT_EQ(v[0].g, 64);
    EXPECT_EQ(v[0].b, 0);
    EXPECT_EQ(v[0].a, 128);

    o->local_rotation = {};
    o->local_scale = {1, 1, 1};
    o->renderer.flip_x = true;
    o->renderer.flip_y = true;
    list.build(rt, textures);
    // mirrored about the pivot: the bottom-left corner's texel now lies at the top right
    EXPECT_NEAR(list.vertices()[0].x, 120, 1e-3);
    // The pivot sits on the bottom edge, so mirroring leaves that edge at y 50 and moves the
    // corner from x 80 to 120. The top edge, 40 above the pivot, goes to 40 below it, which is the
    // 10 checked for vertex 2.
    EXPECT_NEAR(list.vertices()[0].y, 50, 1e-3);
    EXPECT_FLOAT_EQ(list.vertices()[0].u, disc->u0);
    EXPECT_NEAR(list.vertices()[2].y, 10, 1e-3);
}

TEST_F(render_list_frame, neighbours_sharing_a_texture_share_a_batch) {
    // All the sprites lie on the same page, so 100 quads of two triangles join into one batch of
    // 100 * 6 = 600 indices.
    for (int i = 0; i < 100; ++i) add("s", float(i), 0, 0);
    list.build(rt, textures);
    EXPECT_EQ(list.batches().size(), 1u);
    EXPECT_EQ(list.batches()[0].index_count, 600);

    material mat{"m", "test_wave", WHITE};
    obj_ref wave = rt.objects.create("wave");
    wave->mesh = std::make_unique<mesh_renderer>();
    wave->mesh->vertices = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    wave->mesh->uv = {{0, 0}, {1, 0}, {1, 1}};
    wave->mesh->triangles = {0, 1, 2};
    wave->mesh->mat = &mat;
    // Order 1 places the mesh between the sprites of order 0 and the last one of order 2, so a
    // mesh with a different texture has to split the run in two.
    wave->mesh->sorting_order = 1;  // after the sprites
    add("after", 200, 0, 2);
    list.build(rt, textures);
    ASSERT_EQ(list.batches().size(), 1u) << "the wave's texture lies on the sprites' page";
    EXPECT_EQ(list.stats().meshes, 1);
    // The mesh refers to the material by address, so the change shows in the next build without
    // touching the mesh. With no texture name it uses the plain white texture, which cannot share
    // a batch with the atlas page.
    mat.texture = "";
    list.build(rt, textures);
    ASSERT_EQ(list.batches().size(), 3u) << "sprites, the untextured mesh, sprites again";
    EXPECT_EQ(list.batches()[1].texture, render_texture::WHITE);
}

TEST_F(render_list_frame, mesh_texture_coordinates_and_bad_triangles) {
    material own{"m", "test_wave", {1, 1, 1, 1}};
    // This texture is named like a sprite resource, not like a mesh texture, so its page and uv
    // have to come from the sprite.
    material atlas_tex{"m2", "image/test_square", {1, 0, 0, 1}};
    material plain{"m3", "", {0, 0, 1, 1}};
    obj_ref wave = rt.objects.create("wave");
    wave->mesh = std::make_unique<mesh_renderer>();
    mesh_renderer& m = *wave->mesh;
    m.vertices = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Read in threes: 0 1 2 is good, 0 2 7 names vertex 7 of 4, 0 2 3 is good, and 1 2 is
    // incomplete. Two triangles remain, which are the 6 indices expected below.
    m.triangles = {0, 1, 2, 0, 2, 7, 0, 2, 3, 1, 2};  // one names a vertex that is not there; a stray pair

    m.mat = &own;
    list.build(rt, textures);
    EXPECT_EQ(list.batches()[0].index_count, 6) << "the bad triangle and the stray indices are left out";
    const auto& r = textures.rects[0];
    EXPECT_EQ(list.batches()[0].texture, r.page);
    EXPECT_FLOAT_EQ(list.vertices()[0].u, r.u0);
    EXPECT_FLOAT_EQ(list.vertices()[0].v, r.v1) << "the foot (v 0) is the texture's bottom row";
    EXPECT_FLOAT_EQ(list.vertices()[2].u, r.u1);
    EXPECT_FLOAT_EQ(list.vertices()[2].v, r.v0);

    m.mat = &atlas_tex;
    list.build(rt, textures);
    const sprite* sq = rt.sprites.resource("image/test_square");
    EXPECT_EQ(list.batches()[0].texture, sq->texture);
    EXPECT_FLOAT_EQ(list.vertices()[0].u, sq->u0);
    EXPECT_FLOAT_EQ(list.vertices()[0].v, sq->v1);
    EXPECT_FLOAT_EQ(list.vertices()[2].u, sq->u1);
    EXPECT_FLOAT_EQ(list.vertices()[2].v, sq->v0);
    // The material's tint goes into the vertex colours, here full red without green; the plain
    // material below is checked by its blue.
    EXPECT_EQ(list.vertices()[0].r, 255);
    EXPECT_EQ(list.vertices()[0].g, 0);

    m.mat = &plain;
    list.build(rt, textures);
    EXPECT_EQ(list.batches()[0].texture, render_texture::WHITE);
    EXPECT_EQ(list.vertices()[0].b, 255);
}

TEST_F(render_list_frame, skeleton_slots_draw_their_attachments) {
    skeleton_data data;
    data.name = "test";
    data.bones.push_back({"root", -1, {0, 0}, 0, {1, 1}});
    // Bones name their parent by index, with -1 for the root. The arm is attached 10 units along
    // the root and turned by 90 degrees, so what hangs from it along its own x goes upwards.
    data.bones.push_back({"arm", 0, {10, 0}, 90, {1, 1}});
    skeleton_slot back{"back", 0, 0, WHITE, {}};
    back.attachments.push_back({"flag", flag, {0, 0}, 0, {1, 1}});
    skeleton_slot front{"front", 1, 0, {1, 1, 1, 0.5f}, {}};
    front.attachments.push_back({"disc", disc, {5, 0}, 0, {1, 1}});
    // Attachment index -1 means that the slot shows nothing, so it may have an empty list. It
    // comes last and must add no quad.
    skeleton_slot empty{"empty", 0, -1, WHITE, {}};
    data.slots = {back, front, empty};
    obj_ref o = rt.objects.create("figure");
    o->local_position = {100, 0, 0};
    o->local_scale = {2, 2, 1};
    // The object's scale of 2 and its position of 100 apply to the whole posed figure, which is
    // why the expected values below are doubled before 100 is added to x.
    o->skeleton = std::make_unique<skeleton_player>(&data);
    list.build(rt, textures);
    EXPECT_EQ(list.stats().skeletons, 1);
    const auto& v = list.vertices();
    ASSERT_EQ(v.size(), 8u) << "two slots show a picture, the third none";
    // the back slot's flag is centred on the root: 60 x 40 at scale 2
    EXPECT_NEAR(v[0].x, 100 - 60, 1e-3);
    EXPECT_NEAR(v[0].y, -40, 1e-3);
    // the disc hangs 5 units along the arm, which points up from (10, 0); its pivot is at the
    // bottom, so its bottom-left corner (-20, 0) turns to (0, -20) and lands at (10, 5 - 20)
    EXPECT_NEAR(v[4].x, 100 + 2 * 10, 1e-3);
    EXPECT_NEAR(v[4].y, 2 * (5 - 20), 1e-3);
    // The front slot's colour has an alpha of 0.5, and 127.5 rounds to 128.
    EXPECT_EQ(v[4].a, 128);
}

TEST_F(render_list_frame, steady_frames_allocate_nothing) {
    // Three depths and five sorting orders are mixed across the sprites, so the measured build has
    // to sort and does not merely walk a list already in order.
    for (int i = 0; i < 50; ++i) add("s", float(i), float(i % 3), i % 5);
    material mat{"m", "test_wave", WHITE};
    obj_ref wave = rt.objects.create("wave");
    wave->mesh = std::make_unique<mesh_renderer>();
    // A grid of 30 columns and 5 rows: i % 30 is the column and i / 30 the row. The uv runs from 0
    // to 1 over 29 steps across and 4 steps up.
    for (int i = 0; i < 150; ++i) {
        wave->mesh->vertices.push_back({float(i % 30) * 10, float(i / 30) * 10, 0});
        wave->mesh->uv.push_back({float(i % 30) / 29, float(i / 30) / 4});
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 29; ++c) {
            int a = r * 30 + c;
            // a is the lower left corner of a cell and a + 30 the one above it, as a row has 30
            // vertices. Each cell makes two triangles that share the diagonal from a to a + 31.
            for (int k : {a, a + 1, a + 31, a, a + 31, a + 30}) wave->mesh->triangles.push_back(k);
        }
    wave->mesh->mat = &mat;
    // The first builds may allocate while the list grows to the size of this scene. The counter
    // starts after them, so it sees just what a repeated frame costs.
    list.build(rt, textures);
    list.build(rt, textures);
    test::alloc_scope scope;
    list.build(rt, textures);
    EXPECT_EQ(scope.count(), 0u);
    // Shows that the measured build really drew the sprites and did not avoid allocating by doing
    // nothing.
    EXPECT_EQ(list.stats().sprites, 50);
}

#ifdef KELPORA_HAVE_DESKTOP

// ---- the GL renderer against golden screenshots ------------------------------------------------

// Mesa's drivers keep some allocations until the process ends and are unloaded when the context
// goes; pinning every library loaded with the context keeps them named, so that the leak checker
// of the sanitizer build can tell their allocations from ours (see the suppressions below).
void pin_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            // RTLD_NOLOAD finds a library that is already loaded and loads nothing new, and
            // RTLD_NODELETE keeps it in memory after its last close. The returned handle is not
            // needed. The empty name, which the main program has, is skipped; returning 0 goes on
            // to the next library.
            if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// Rewriting is asked for by the command-line flag or by the environment variable, which has to be
// exactly 1; another value such as true leaves the goldens alone.
bool update_goldens() {
    for (const std::string& a : ::testing::internal::GetArgvs())
        if (a == "--update-goldens") return true;
    const char* e = std::getenv("KELPORA_UPDATE_GOLDENS");
    return e && std::string(e) == "1";
}

class render_gl : public ::testing::Test {
protected:
    // Window, renderer and the reason for a failed start belong to the whole suite, since a
    // context is opened once. The runtime below is made new for each test, but what a test changes
    // in the renderer stays for the next one.
    static gl_window* win;
    static gl_renderer* gl;
    static std::string why_not;

    static void SetUpTestSuite() {
        win = new gl_window;
        const gl_window_options o = gl_window_options::off_screen();
        gl = new gl_renderer;
        // The order matters: the window's context must exist before the renderer can look up its
        // functions, and the renderer must be ready before it takes the atlas. The chain stops at
        // the first step that fails, and why_not keeps that step's reason.
        if (!win->open(o, why_not) || !gl->init(&gl_window::get_proc, win->is_es(), why_not) ||
            !gl->load_baked(KELPORA_TEST_BAKED, why_not)) {
            delete gl;
            // A null renderer is the sign by which SetUp skips every test of the suite, so a
            // machine without GL reports skips and not failures.
            gl = nullptr;
        }
        // This has to happen while the context is open, because the drivers may be unloaded when
        // it goes.
        pin_loaded_libraries();
    }
    static void TearDownTestSuite() {
        // The renderer gives up its GL objects while the window's context still exists, so it goes
        // before the window. Deleting a null renderer after a failed start does nothing.
        if (gl) gl->shutdown();
        delete gl;
        gl = nullptr;
        delete win;
        win = nullptr;
    }
    void SetUp() override {
        if (!gl) GTEST_SKIP() << "no GL context: " << why_not;
        ASSERT_TRUE(rt.sprites.load_manifest(std::string(KELPORA_TEST_ART) + "/manifest.json", err)) << err;
        ASSERT_TRUE(rt.load_baked_sprites(std::string(KELPORA_TEST_BAKED) + "/atlas/sprites.json", err)) << err;
        flag = rt.sprites.in_sheet("image/kelpora_image1", "test_flag");
        disc = rt.sprites.in_sheet("image/kelpora_image2", "test_disc");
        square = rt.sprites.resource("image/test_square");
    }

    // Draws the runtime's current frame into an off-screen target and returns its pixels. They are
    // read before the target is unbound, as it is the bound target that is read. The check of
    // make_target is not fatal because gtest's ASSERT macros need a function that returns nothing.
    rgba_image render(int w, int h) {
        std::string e;
        EXPECT_TRUE(gl->make_target(w, h, e)) << e;
        gl->bind_target();
        gl->draw(rt, w, h, {0, 0, w, h});
        rgba_image img;
        gl->read_pixels(w, h, img);
        gl->unbind_target();
        return img;
    }

    obj_ref sprite_at(const sprite* s, Vector3 pos, float scale, int order = 0, obj_ref parent = {}) {
        obj_ref o = rt.objects.create("s", parent);
        o->local_position = pos;
        o->local_scale = {scale, scale, 1};
        o->renderer.enabled = true;
        o->renderer.image = s;
        o->renderer.sorting_order = order;
        return o;
    }

    // The test scene: sprites with tint, flip, alpha and orders, a textured wave mesh, an
    // interface image, a hidden object and a faint full-screen fade in front.
    void build_scene() {
        // In a picture 568 pixels high this makes one pixel 2 world units, which keeps the
        // positions in the checks easy to work out.
        rt.main_camera.half_height = 568;
        rt.main_camera.background = {0.855f, 0.773f, 0.617f, 1};
        sprite_at(flag, {-150, 300, 0}, 3);
        obj_ref b = sprite_at(flag, {-100, 260, 0}, 3, 1);
        b->renderer.flip_x = true;
        b->renderer.color = {0.5f, 0.8f, 1, 1};
        obj_ref c = sprite_at(flag, {150, 300, 0}, 3);
        c->renderer.flip_y = true;
        c->renderer.color = {1, 1, 1, 0.5f};
        sprite_at(disc, {0, 100, 0}, 4, 5);
        sprite_at(disc, {60, 100, 10}, 4, 100);  // farther: behind the other disc despite its order
        obj_ref turned = sprite_at(flag, {150, 100, 0}, 2);
        turned->local_rotation = {0, 0, 30};
        sprite_at(flag, {0, -50, 0}, 4)->active = false;

        // The material is a member because the mesh keeps its address, and the drawing happens
        // after this function has returned.
        wave_mat = material{"wave", "test_wave", WHITE};
        obj_ref wave = rt.objects.create("wave");
        wave->local_position = {0, -300, 50};
        wave->mesh = std::make_unique<mesh_renderer>();
        mesh_renderer& m = *wave->mesh;
        for (int r = 0; r < 5; ++r)
            for (int c2 = 0; c2 < 30; ++c2) {
                float u = c2 / 29.f, v = r / 4.f;
                // The crest runs one sine wave between 60 and 180 over the width, while the foot
                // stays at -120. Each column spreads its five vertices evenly between the two, so
                // v is 0 at the foot and 1 at the crest.
                float top = 120 + 60 * std::sin(u * 6.283f);
                m.vertices.push_back({-300 + 600 * u, -120 + (top + 120) * v, 0});
                m.uv.push_back({u, v});
            }
        for (int r = 0; r < 4; ++r)
            for (int c2 = 0; c2 < 29; ++c2) {
                int a = r * 30 + c2;
                for (int k : {a, a + 1, a + 31, a, a + 31, a + 30}) m.triangles.push_back(k);
            }
        m.mat = &wave_mat;

        obj_ref canvas = rt.objects.create("canvas");
        rt.objects.add_component<ui_canvas>(canvas);
        obj_ref img = rt.objects.create("ui flag", canvas);
        img->local_position = {0, -480, 0};
        img->local_scale = {2, 2, 1};
        img->image.enabled = true;
        img->image.image = flag;

        obj_ref mask = sprite_at(square, {0, 0, -500}, 1, 32000);
        // The 16 unit square becomes 1280 x 2272 units, well beyond the 640 x 1136 that the camera
        // shows. It still covers the picture when the camera test moves the view and widens it.
        mask->local_scale = {80, 142, 1};
        mask->renderer.color = {1, 1, 1, 0.15f};
    }

    // Compares with the golden (or rewrites it): a pixel differs when a channel is off by more
    // than 24 of 255; at most 0.5 % of the pixels may differ.
    void check_golden(const rgba_image& img, const std::string& name) {
        std::string path = std::string(KELPORA_GOLDEN_DIR) + "/" + name + ".png";
        std::string e;
        // In update mode the picture is written and nothing is compared, so such a run says
        // nothing about whether the frame is right.
        if (update_goldens()) {
            ASSERT_TRUE(write_png(path, img, e)) << e;
            std::cout << "rewrote " << path << "\n";
            return;
        }
        rgba_image want;
        ASSERT_TRUE(load_png(path, want, e)) << e << " (run kelpora_gl_tests --update-goldens to make it)";
        // The sizes must agree before the loop, which reads both pictures with the same index.
        ASSERT_EQ(want.width, img.width);
        ASSERT_EQ(want.height, img.height);
        size_t bad = 0;
        for (size_t i = 0; i < img.pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(img.pixels[i + c]) - int(want.pixels[i + c])) > 24) {
                    ++bad;
                    // One channel out of range is enough, and leaving here counts the pixel once.
                    // Alpha is not compared.
                    break;
                }
        size_t total = img.pixels.size() / 4;
        // Half a percent in whole numbers: 320 x 568 is 181760 pixels, so 908 may differ and 909
        // fail.
        if (bad * 200 > total) {
            std::string actual = (fs::temp_directory_path() / (name + ".actual.png")).string();
            write_png(actual, img, e);
            ADD_FAILURE() << bad << " of " << total << " pixels differ from " << path << "; this frame is in " << actual;
        }
    }

    // The pixel under a world point, for a w x h picture of the camera.
    const uint8_t* at_world(const rgba_image& img, float x, float y) {
        // The picture's top row is row 0. With the test scene's camera and a 320 x 568 picture,
        // the world point (-220, 280) is pixel (50, 144): 160 - 220 / 2 across and 284 - 280 / 2
        // down.
        Vector2 p = rt.main_camera.world_to_screen({x, y}, img.width, img.height);
        return img.at(static_cast<int>(p.x), static_cast<int>(p.y));
    }

    runtime rt;
    std::string err;
    const sprite *flag = nullptr, *disc = nullptr, *square = nullptr;
    material wave_mat;
};
gl_window* render_gl::win = nullptr;
gl_renderer* render_gl::gl = nullptr;
std::string render_gl::why_not;

void expect_rgb(const uint8_t* p, float r, float g, float b, const char* what) {
    // The colours are given from 0 to 1 and may be off by 6 of 255, which leaves room for rounding
    // in blending and in the driver. Alpha is not looked at.
    EXPECT_NEAR(p[0], r * 255, 6) << what;
    EXPECT_NEAR(p[1], g * 255, 6) << what;
    EXPECT_NEAR(p[2], b * 255, 6) << what;
}

TEST_F(render_gl, the_test_scene) {
    build_scene();
    rgba_image img = render(320, 568);
    EXPECT_LE(gl->draw_calls(), 4) << "atlas sprites, the wave's texture, sprites, the interface";
    // every colour below lies under the faint white fade: c * 0.85 + 0.15
    auto faded = [](float c) { return c * 0.85f + 0.15f; };
    expect_rgb(img.at(3, 3), faded(0.855f), faded(0.773f), faded(0.617f), "the camera's background");
    // The first flag, 180 x 120 at this scale, covers x -240 to -60 and y 240 to 360. The second
    // begins at x -190, so this point shows the first flag alone.
    expect_rgb(at_world(img, -220, 280), faded(0xc8 / 255.f), faded(0x44 / 255.f), faded(0x2b / 255.f),
               "vermilion left half of the first flag");
    // the second flag lies over the first (higher order), mirrored: vermilion on its right, tinted
    expect_rgb(at_world(img, -85, 215), faded(0xc8 / 255.f * 0.5f), faded(0x44 / 255.f * 0.8f), faded(0x2b / 255.f),
               "mirrored, tinted second flag");
    // The second flag covers x -190 to -10 and y 200 to 320, and both points checked on it lie
    // below y 240, where the first flag ends. This one is 30 of 180 units from its left edge,
    // which mirrored is the right half of the drawing.
    expect_rgb(at_world(img, -160, 230), faded(0xf3 / 255.f * 0.5f), faded(0xee / 255.f * 0.8f), faded(0xdd / 255.f),
               "its foam half on the left");
    // the third is upside down (its sumi bar at the bottom) and half transparent
    auto half_over_bg = [&](float c, float bg) { return faded(c * 0.5f + bg * 0.5f); };
    expect_rgb(at_world(img, 100, 250), half_over_bg(0x1c / 255.f, 0.855f), half_over_bg(0x1d / 255.f, 0.773f),
               half_over_bg(0x26 / 255.f, 0.617f), "flipped bar at the bottom, half transparent");
    // nothing of the hidden flag at the centre
    expect_rgb(at_world(img, 0, -50), faded(0.855f), faded(0.773f), faded(0.617f), "the inactive flag draws nothing");
    // the wave's foam band along its crest and deep blue at its foot
    const uint8_t* foot = at_world(img, -200, -415);
    EXPECT_LT(foot[0], 90);
    EXPECT_GT(foot[2], foot[0]);
    // the interface flag at the bottom
    expect_rgb(at_world(img, -30, -480), faded(0xc8 / 255.f), faded(0x44 / 255.f), faded(0x2b / 255.f), "interface image");
    check_golden(img, "render_scene");
}

// The browser's renderer takes the atlas pages as their files arrive: until then a page's sprites
// draw as nothing (the background shows through), then as they should. (WebGL samples a missing
// texture as opaque black; this GL does not, so the empty texture's part is seen in the browser.)
TEST_F(render_gl, a_page_not_yet_uploaded_draws_nothing_until_it_comes) {
    rt.main_camera.half_height = 568;
    rt.main_camera.background = {0.855f, 0.773f, 0.617f, 1};
    sprite_at(flag, {-150, 300, 0}, 3);
    // The last argument makes the renderer take the atlas description without its pages. The
    // renderer is shared by the suite, so the pages loaded earlier are gone until the loop below
    // brings every one of them back for the tests that follow.
    ASSERT_TRUE(gl->load_baked(KELPORA_TEST_BAKED, err, true)) << err;
    ASSERT_GT(gl->atlas_pages(), 0);
    for (int i = 0; i < gl->atlas_pages(); ++i) EXPECT_FALSE(gl->page_loaded(i)) << i;
    rgba_image waiting = render(320, 568);
    expect_rgb(at_world(waiting, -220, 280), 0.855f, 0.773f, 0.617f, "the background where the flag will be");
    for (int i = 0; i < gl->atlas_pages(); ++i) ASSERT_TRUE(gl->load_page(i, err)) << err;
    rgba_image arrived = render(320, 568);
    expect_rgb(at_world(arrived, -220, 280), 0xc8 / 255.f, 0x44 / 255.f, 0x2b / 255.f, "the flag's vermilion half");
    std::string e;
    // Pages count from 0, so the number of pages is the first index past the end. It has to be
    // refused with a message.
    EXPECT_FALSE(gl->load_page(gl->atlas_pages(), e));
    EXPECT_NE(e.find("no such page"), std::string::npos) << e;
}

// A label with another script's characters (a language's name in its own letters) draws from that
// script's glyph page; the renderer names a page it had to draw as nothing, so that the browser
// can fetch it, and names none once every page is in.
TEST_F(render_gl, a_glyph_page_not_uploaded_is_named_by_the_frame) {
    ASSERT_TRUE(rt.text.load(std::string(KELPORA_BAKED_DIR) + "/fonts", err)) << err;
    if (!rt.text.atlas(font_group::latin) || !rt.text.atlas(font_group::ja)) GTEST_SKIP() << "no latin and ja atlases";
    rt.text.set_language(language::english);
    // The shared renderer may hold glyph pages from another test, which would hide a missing one,
    // so this test uses a renderer of its own in the same context.
    gl_renderer fresh;  // its own glyph pages: none but latin's
    ASSERT_TRUE(fresh.init(&gl_window::get_proc, win->is_es(), err)) << err;
    const auto& pages = rt.text.pages();
    std::vector<uint8_t> pixels;
    int ja_page = -1;
    for (size_t i = 0; i < pages.size(); ++i) {
        // The part after the last slash. If there is no slash, find_last_of returns npos, which
        // plus 1 wraps to 0 and keeps the whole path.
        const std::string file = pages[i].path.substr(pages[i].path.find_last_of('/') + 1);
        // Remembers the first ja page and leaves it out of the upload. The check below expects
        // this page and no other to be missed, so the three characters used must all lie on it.
        if (file.rfind("ja_", 0) == 0 && ja_page < 0) ja_page = static_cast<int>(i);
        if (file.rfind("latin_", 0) != 0) continue;
        int w = 0, h = 0;
        ASSERT_TRUE(load_font_page_pixels(pages[i].path, pixels, w, h, err)) << err;
        // The page goes in under its index in the text system's list, and missing_font_pages
        // reports the same numbers.
        fresh.set_font_page(static_cast<int>(i), {w, h, pixels.data(), float(pages[i].em_px), pages[i].spread_px});
    }
    // The value stays at -1 if no such page was found, and it is used as an index further on.
    ASSERT_GE(ja_page, 0);
    obj_ref canvas = rt.objects.create("canvas");
    rt.objects.add_component<ui_canvas>(canvas);
    obj_ref o = rt.objects.create("label", canvas);
    o->label = std::make_unique<text_label>();
    o->label->enabled = true;
    o->label->text = "English";
    o->label->font_size = 40;
    // The label keeps the glyph quads of its last layout, so a change of text needs a rebuild
    // before the next frame shows it.
    rt.text.rebuild(*o.get());
    // An ASSERT in here leaves just the lambda, not the test, so the checks after each call still
    // run.
    auto frame = [&] {
        ASSERT_TRUE(fresh.make_target(160, 284, err)) << err;
        fresh.bind_target();
        fresh.draw(rt, 160, 284, {0, 0, 160, 284});
        fresh.unbind_target();
    };
    frame();
    EXPECT_TRUE(fresh.missing_font_pages().empty()) << "latin is in";
    o->label->text = "English \u65e5\u672c\u8a9e";  // 日本語
    rt.text.rebuild(*o.get());
    frame();
    EXPECT_EQ(fresh.missing_font_pages(), std::vector<int>{ja_page});
    const font_page& ja = pages[static_cast<size_t>(ja_page)];
    int w = 0, h = 0;
    ASSERT_TRUE(load_font_page_pixels(ja.path, pixels, w, h, err)) << err;
    fresh.set_font_page(ja_page, {w, h, pixels.data(), float(ja.em_px), ja.spread_px});
    frame();
    EXPECT_TRUE(fresh.missing_font_pages().empty()) << "the page came";
    // The renderer is shut down while the suite's window, and with it the context, is still open.
    fresh.shutdown();
}

TEST_F(render_gl, a_moved_camera_moves_the_play_field_but_not_the_interface) {
    build_scene();
    rt.main_camera.position = {100, -50, 0};
    rt.main_camera.half_height = 700;
    rgba_image img = render(180, 320);
    // the interface stays centred on the screen: its flag 30 units left of the centre, 480 below
    float k = 160.f / 700;
    const uint8_t* p = img.at(static_cast<int>(90 - 30 * k), static_cast<int>(160 + 480 * k));
    EXPECT_GT(p[0], p[2] + 60) << "vermilion of the interface image";
    // the play field follows the camera
    const uint8_t* q = at_world(img, -220, 280);
    EXPECT_GT(q[0], q[2] + 60) << "vermilion of the first flag";
    // With the camera moved, this world point falls at about (60, 258). The interface flag covers
    // roughly x 76 to 104 and y 261 to 279, so a flag that wrongly followed the camera would show
    // here.
    const uint8_t* off = at_world(img, -30, -480);
    EXPECT_LT(std::abs(int(off[0]) - int(off[2])), 80) << "where the interface flag would be if it followed the camera";
    check_golden(img, "render_camera");
}

TEST_F(render_gl, labels_with_the_distance_field_font) {
    ASSERT_TRUE(rt.text.load(std::string(KELPORA_BAKED_DIR) + "/fonts", err)) << err;
    if (!rt.text.loaded()) GTEST_SKIP() << "no glyph atlases were baked";
    rt.text.set_language(language::english);
    // The glyph pages go to the renderer after the text system has loaded them, and before the
    // frame is drawn.
    ASSERT_TRUE(gl->load_fonts(rt.text, err)) << err;
    rt.main_camera.half_height = 568;
    rt.main_camera.background = {0.902f, 0.847f, 0.733f, 1};  // paper
    struct label_case {
        const char* text;
        float y, size, scale;
        Color color;
    };
    const label_case labels[] = {{"Kelpora Wave", 360, 72, 1, {0.11f, 0.114f, 0.149f, 1}},
                                 {"SCORE 12345", 160, 40, 1, {0.784f, 0.267f, 0.169f, 1}},
                                 {"small 0123456789", 20, 16, 1, {0.086f, 0.227f, 0.388f, 1}},
                                 {"scaled up", -200, 24, 3, {0.086f, 0.227f, 0.388f, 0.6f}}};
    obj_ref canvas = rt.objects.create("canvas");
    rt.objects.add_component<ui_canvas>(canvas);
    for (const auto& l : labels) {
        obj_ref o = rt.objects.create("label", canvas);
        o->local_position = {0, l.y, 0};
        o->local_scale = {l.scale, l.scale, 1};
        o->label = std::make_unique<text_label>();
        o->label->enabled = true;
        o->label->text = l.text;
        o->label->font_size = l.size;
        o->label->color = l.color;
        rt.text.rebuild(*o.get());
    }
    rgba_image img = render(320, 568);
    // All four labels have the same name, and the first is found: Kelpora Wave has 12 characters
    // with its space, and each takes 6 vertices.
    EXPECT_EQ(rt.objects.find("label")->label->vertices.size(), 12u * 6);
    EXPECT_LE(gl->draw_calls(), 2) << "one glyph page, one batch";
    // ink inside the big title, paper between the lines
    int inked = 0;
    // The title is centred at y 360, which is row 284 - 180 = 104 at 2 units per pixel. Its ink
    // has a red of about 28 against the paper's 230, so values below 100 count as ink.
    for (int x = 0; x < 320; ++x) inked += img.at(x, static_cast<int>(284 - 360 * 0.5f))[0] < 100;
    EXPECT_GT(inked, 20) << "the title's letters cross its middle row";
    // Height 260 is row 154, halfway between the title at 360 and the score line at 160.
    expect_rgb(img.at(160, static_cast<int>(284 - 260 * 0.5f)), 0.902f, 0.847f, 0.733f, "paper between the lines");
    check_golden(img, "render_labels");
}

TEST_F(render_gl, letterboxed_viewport_and_empty_frame) {
    rt.main_camera.background = {0, 0, 1, 1};
    std::string e;
    ASSERT_TRUE(gl->make_target(200, 100, e)) << e;
    gl->bind_target();
    // A 9:16 picture 100 pixels high is about 56 wide, so it starts near x 72. Pixel 2 is in the
    // left bar and pixel 100 in the game's picture.
    gl->draw(rt, 200, 100, fit_viewport(200, 100, 9, 16));
    rgba_image img;
    gl->read_pixels(200, 100, img);
    gl->unbind_target();
    // There are no objects in the runtime, so both colours checked below come from clearing and
    // not from drawing.
    EXPECT_EQ(gl->draw_calls(), 0);
    expect_rgb(img.at(2, 50), 0, 0, 0, "the bar at the left is black");
    expect_rgb(img.at(100, 50), 0, 0, 1, "the game's picture in the middle");
}

TEST_F(render_gl, a_page_too_large_for_the_target_is_refused) {
    std::string e;
    EXPECT_FALSE(gl->make_target(gl->max_texture_size() + 1, 10, e));
    EXPECT_NE(e.find("beyond"), std::string::npos) << e;
}

const shot_command SHOT{"kelpora shot", true};

TEST(render_shot, writes_the_frame_after_the_ticks) {
    // a window of our own keeps the video system up through the shot, for the pinning
    gl_window held;
    gl_window_options o;
    o.offscreen = true;
    std::string why;
    // Failing to open this window is no error here; the shot then tries for itself and reports its
    // own reason.
    if (held.open(o, why)) pin_loaded_libraries();
    temp_folder dir;
    std::string png = dir.path + "/f.png";
    std::ostringstream out, errs;
    int rc = shot_main(SHOT, {"--ticks", "5", "--out", png, "--screen", "180x320", "--stage", "night"}, out, errs);
    // A missing GL is the one failure that skips the test. Any other nonzero code falls through to
    // the check below and fails.
    if (rc != 0 && errs.str().find("no OpenGL") != std::string::npos) GTEST_SKIP() << errs.str();
    ASSERT_EQ(rc, 0) << errs.str();
    rgba_image img;
    std::string e;
    ASSERT_TRUE(load_png(png, img, e)) << e;
    EXPECT_EQ(img.width, 180);
    EXPECT_EQ(img.height, 320);
    EXPECT_EQ(img.at(0, 0)[3], 255);
    EXPECT_NE(out.str().find("tick 5"), std::string::npos) << out.str();

    struct bad_case {
        std::vector<std::string> args;
        const char* error_part;
    };
    // Each set of arguments is refused with exit code 2 and a message that names the culprit: no
    // output file, no tick count, an option that belongs to the simulator, and a stage that does
    // not exist.
    const bad_case bad[] = {{{"--ticks", "5"}, "--out"},
                            {{"--out", png}, "--ticks"},
                            {{"--ticks", "5", "--out", png, "--trace", "-"}, "simulator"},
                            {{"--ticks", "5", "--out", png, "--stage", "mars"}, "--stage"}};
    for (const auto& c : bad) {
        std::ostringstream o2, e2;
        EXPECT_EQ(shot_main(SHOT, c.args, o2, e2), 2);
        EXPECT_NE(e2.str().find(c.error_part), std::string::npos) << e2.str();
    }
}

// The game's own command: --shot draws the frame off screen, with --ticks optional; without a
// display the window says so in one line.
TEST(render_shot, the_games_own_command_draws_a_shot_and_needs_a_display_for_its_window) {
    // a window of our own keeps the video system up through the shot, for the pinning
    gl_window held;
    gl_window_options held_options;
    held_options.offscreen = true;
    std::string why;
    if (held.open(held_options, why)) pin_loaded_libraries();
    temp_folder dir;
    const std::string png = dir.path + "/g.png";
    std::ostringstream out, errs;
    int rc = desktop_main({"--shot", png, "--screen", "180x320", "--stage", "kanagawa", "--ticks", "3"}, out, errs);
    if (rc != 0 && errs.str().find("no OpenGL") != std::string::npos) GTEST_SKIP() << errs.str();
    ASSERT_EQ(rc, 0) << errs.str();
    EXPECT_NE(out.str().find("kelpora-wave: " + png + " (180x320, tick 3"), std::string::npos) << out.str();
    rgba_image img;
    std::string e;
    ASSERT_TRUE(load_png(png, img, e)) << e;
    EXPECT_EQ(img.width, 180);

    // the window: the simulator's options are refused by name, before any display is looked for
    std::ostringstream o1, e1;
    // As the arguments are judged first, the result is the same on machines with and without a
    // display.
    EXPECT_EQ(desktop_main({"--ticks", "3"}, o1, e1), 2);
    EXPECT_EQ(e1.str(), "kelpora-wave: --ticks is an option of the simulator (./kelpora sim)\n");

    // set tells a variable that was empty from one that was not there, so that the first can be
    // put back and the second stays unset.
    struct saved_env {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}};
    for (saved_env& v : saved) {
        // The value is copied into the string before the variable is removed, because the pointer
        // from getenv need not outlive that.
        if (const char* now = std::getenv(v.name)) v.value = now, v.set = true;
        ::unsetenv(v.name);
    }
    std::ostringstream o2, e2;
    rc = desktop_main({"--stage", "night"}, o2, e2);
    // The environment is put back before the results are checked, so later tests find it as it was
    // even if a check here fails.
    for (const saved_env& v : saved)
        if (v.set) ::setenv(v.name, v.value.c_str(), 1);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(e2.str(), "kelpora-wave: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)\n");
    EXPECT_TRUE(o2.str().empty());
}

// ---- sound mixing -----------------------------------------------------------------------------

struct desktop_mix : ::testing::Test {
    runtime rt;
    // Made through rt while the fixture is being constructed, so rt has to stay declared above it.
    obj_ref owner = rt.objects.create("speaker");
    audio_clip clip;
    std::vector<float> out;

    // Adds a source to the current owner and starts it at once; play comes last, when the clip and
    // the settings are in place.
    audio_source* source(const audio_clip* c, float volume, float pitch, bool loop) {
        audio_source* s = rt.audio.add_source(rt.objects, owner);
        s->clip = c;
        s->volume = volume;
        s->pitch = pitch;
        s->loop = loop;
        s->play();
        return s;
    }
    void mix(size_t frames, int rate = 100) {
        // Two floats per frame, left and then right. They are filled with -9, which no mix here
        // can produce, so a sample the mixer failed to write stands out.
        out.assign(frames * 2, -9);
        mix_sources(rt.audio, out.data(), frames, rate);
    }
};

TEST_F(desktop_mix, volume_pitch_loop_and_end) {
    clip.sample_rate = 100;
    clip.channels = 1;
    clip.samples = {0.f, 0.1f, 0.2f, 0.3f};
    struct mix_case {
        const char* what;
        float volume, pitch;
        bool loop;
        int rate;
        std::vector<float> left;  // the first six frames
        bool playing_after;
    };
    // The clip is 4 frames long and its values name their positions. Pitch 2 reads positions 0 and
    // 2 and wraps at 4 back to 0. At an output rate of 200 each frame moves half a sample, so 0.05
    // lies between 0 and 0.1, and after six frames the cursor is at 3, with the clip still
    // playing.
    const mix_case cases[] = {
        {"as recorded, stops at its end", 1, 1, false, 100, {0, 0.1f, 0.2f, 0.3f, 0, 0}, false},
        {"half volume", 0.5f, 1, false, 100, {0, 0.05f, 0.1f, 0.15f, 0, 0}, false},
        {"pitch 2 plays twice as fast", 1, 2, true, 100, {0, 0.2f, 0, 0.2f, 0, 0.2f}, true},
        {"looped", 1, 1, true, 100, {0, 0.1f, 0.2f, 0.3f, 0, 0.1f}, true},
        {"an output at twice the rate interpolates", 1, 1, false, 200, {0, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        audio_source* s = source(&clip, c.volume, c.pitch, c.loop);
        mix(6, c.rate);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(out[2 * i], c.left[i], 1e-5) << "frame " << i;
            EXPECT_FLOAT_EQ(out[2 * i + 1], out[2 * i]) << "mono plays on both sides";
        }
        EXPECT_EQ(s->is_playing(), c.playing_after);
        // Destroying the owner takes its source along, so it does not sound in the next case. The
        // pointer s must not be used after this.
        rt.objects.destroy(owner);
        owner = rt.objects.create("speaker");
    }
}

TEST_F(desktop_mix, start_cuts_stop_silences_and_loud_sums_are_limited) {
    clip.sample_rate = 100;
    clip.channels = 2;
    clip.samples = {0.9f, -0.9f, 0.9f, -0.9f, 0.9f, -0.9f, 0.9f, -0.9f};
    audio_source* a = source(&clip, 1, 1, true);
    mix(3);
    // The cursor counts frames of the clip, not single samples: three output frames at the clip's
    // own rate move it by 3, although the clip is stereo.
    EXPECT_NEAR(a->cursor, 3, 1e-9) << "the output moves the cursor";
    a->play();  // a start cuts what played
    EXPECT_EQ(a->cursor, 0);
    source(&clip, 1, 1, true);
    // Both sources now play from the start, and the left channel adds up to 1.8. The result must
    // stay within 1 and still be louder than one source alone.
    mix(4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(out[2 * i], 1.f) << "two sources of 0.9 are limited, not wrapped";
        EXPECT_GT(out[2 * i], 0.9f);
        EXPECT_LT(out[2 * i + 1], -0.9f) << "the right channel stays its own";
    }
    for (audio_source* s : rt.audio.sources()) s->stop();
    mix(4);
    // The mixer has to write silence into the buffer itself, or the -9 it was filled with would
    // remain.
    for (float v : out) EXPECT_EQ(v, 0.f);
    audio_source* none = source(nullptr, 1, 1, false);
    mix(2);
    EXPECT_FALSE(none->is_playing()) << "a source without a clip plays an instant of silence";
}

// ---- desktop input ----------------------------------------------------------------------------

TEST(desktop_input, letterbox_keeps_the_games_shape) {
    struct fit_case {
        int fb_w, fb_h, aw, ah;
        gl_viewport want;
    };
    // The spare space is shared equally between both sides: (1920 - 1080) / 2 = 420 and (2400 -
    // 1920) / 2 = 240. A window without area gives an empty viewport and must not lead to a
    // division by zero.
    const fit_case cases[] = {
        {1080, 1920, 1080, 1920, {0, 0, 1080, 1920}},
        {1920, 1920, 1080, 1920, {420, 0, 1080, 1920}},   // too wide: bars at the sides
        {1080, 2400, 1080, 1920, {0, 240, 1080, 1920}},   // too tall: bars top and bottom
        {0, 0, 9, 16, {0, 0, 0, 0}},                       // a minimised window
    };
    for (const auto& c : cases) {
        gl_viewport v = fit_viewport(c.fb_w, c.fb_h, c.aw, c.ah);
        EXPECT_EQ(v.x, c.want.x);
        EXPECT_EQ(v.y, c.want.y);
        EXPECT_EQ(v.w, c.want.w);
        EXPECT_EQ(v.h, c.want.h);
    }
}

TEST(desktop_input, fingers_go_through_their_phases) {
    finger_tracker f;
    device_state dev;
    // One frame of the game: write hands over the current phases, and settle then moves them on
    // for the next frame. Settling first would lose the phase that the game has not seen yet.
    auto frame = [&] {
        f.write(dev);
        f.settle();
    };
    f.down(finger_tracker::MOUSE, {10, 20});
    // The finger goes up before any frame has seen it down. The release is held back by one frame,
    // so the game gets began and then ended, the latter at the release position.
    f.up(finger_tracker::MOUSE, {12, 20});  // a click within one frame
    frame();
    ASSERT_EQ(dev.touch_count, 1);
    EXPECT_EQ(dev.touches[0].phase, touch_phase::began) << "seen down first";
    frame();
    ASSERT_EQ(dev.touch_count, 1);
    EXPECT_EQ(dev.touches[0].phase, touch_phase::ended);
    EXPECT_EQ(dev.touches[0].position, Vector2(12, 20));
    frame();
    EXPECT_EQ(dev.touch_count, 0);

    f.down(7, {0, 0});
    f.down(8, {5, 5});
    frame();
    f.move(7, {1, 1});
    frame();
    ASSERT_EQ(dev.touch_count, 2);
    EXPECT_EQ(dev.touches[0].phase, touch_phase::moved);
    EXPECT_EQ(dev.touches[1].phase, touch_phase::stationary);
    f.up(7, {1, 1});
    // The first frame reports finger 7 as ended, and the second no longer has it. The finger left
    // over moves to touches[0] but keeps its number 1.
    frame();
    frame();
    ASSERT_EQ(dev.touch_count, 1);
    EXPECT_EQ(dev.touches[0].finger, 1) << "a finger keeps its number while it is down";
    f.down(9, {3, 3});
    f.cancel_all();
    frame();
    // Finger 9 came down and was cancelled before any frame saw it. The loop accepts either answer
    // for it, and asks only that whatever is reported is cancelled.
    for (int i = 0; i < dev.touch_count; ++i) EXPECT_EQ(dev.touches[i].phase, touch_phase::canceled);
    frame();
    EXPECT_EQ(dev.touch_count, 0);
}

TEST(desktop_input, the_icon_is_drawn) {
    rgba_image icon = make_icon(64);
    EXPECT_EQ(icon.at(0, 0)[3], 0) << "rounded corners are clear";
    // The two points suit an icon of 64 pixels; for another size they would fall on other parts of
    // the picture.
    const uint8_t* sun = icon.at(41, 22);
    EXPECT_EQ(sun[0], 0xc8);
    const uint8_t* sea = icon.at(32, 60);
    EXPECT_GT(sea[2], sea[0]);
}

#endif  // KELPORA_HAVE_DESKTOP

}  // namespace
}  // namespace kw

#ifdef KELPORA_HAVE_DESKTOP
// What Mesa's drivers (pinned above) hold until the end of the process is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    // The leak sanitizer calls this function by its exact name, which is why it has C linkage and
    // stands outside the namespace. Each line is a pattern, and a leak whose call stack touches a
    // matching library is not reported. That matching needs the library's name, which is what the
    // pinning preserves.
    return "leak:swrast_dri\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\nleak:libLLVM\n"
           "leak:libdrm\nleak:libEGL.so\nleak:libGLESv2\n";
}
#endif
