// The art baker's smaller bakes: a scale of pixels per world unit, big drawings at their own scale
// on pages of their own, and pages exactly as large as what they hold. Whatever the scale, a
// sprite keeps its size in world units.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_app.h"
#include "tools/atlas/atlas.h"

namespace kw {
namespace {

using test::temp_folder;

bool have_rsvg() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && ::access((d + "/rsvg-convert").c_str(), X_OK) == 0) return true;
    return false;
}

nlohmann::json read_json(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

TEST(atlas_scale, pixels_of_a_drawing_by_scale_and_size) {
    struct row {
        float scale, big_area, big_scale, w, h;
        int pw, ph;
        bool big;
    };
    const row rows[] = {
        {2, 0, 2, 60, 28, 120, 56, false},           // the desktop's former bake: twice the design
        {1.5f, 0, 2, 60, 28, 90, 42, false},         // rounded to whole pixels
        {1.5f, 0, 2, 0.2f, 0.2f, 1, 1, false},       // never below one pixel
        {1.5f, 500000, 1, 880, 1200, 880, 1200, true},   // a background: at the big scale
        {1.5f, 500000, 1, 600, 318, 900, 477, false},    // below the area: the ordinary scale
        {1.5f, 1056000, 0.5f, 880, 1200, 440, 600, true},  // exactly the area counts as big
        {1, 0, 0.5f, 880, 1200, 880, 1200, false},   // no area: no drawing is big
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.scale << " " << r.big_area << " " << r.w << "x" << r.h);
        atlas::bake_options opt;
        opt.scale = r.scale;
        opt.big_area = r.big_area;
        opt.big_scale = r.big_scale;
        int pw = 0, ph = 0;
        atlas::baked_pixels(opt, r.w, r.h, pw, ph);
        EXPECT_EQ(pw, r.pw);
        EXPECT_EQ(ph, r.ph);
        EXPECT_EQ(atlas::is_big(opt, r.w, r.h), r.big);
    }
}

TEST(atlas_scale, exact_pages_hold_just_what_is_on_them) {
    std::vector<atlas::pack_rect> rects = {{300, 200}, {120, 90}};
    std::vector<atlas::page_size> pow2, exact;
    ASSERT_TRUE(atlas::pack(rects, {1024, 1024}, 2, pow2));
    std::vector<atlas::pack_rect> again = {{300, 200}, {120, 90}};
    ASSERT_TRUE(atlas::pack(again, {1024, 1024}, 2, exact, false));
    ASSERT_EQ(pow2.size(), 1u);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(pow2[0].w, 512);
    EXPECT_EQ(pow2[0].h, 256);
    // both rectangles with their padding, side by side along the bottom row
    EXPECT_EQ(exact[0].w, 304 + 124);
    EXPECT_EQ(exact[0].h, 204);
    for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].x, again[i].x);
        EXPECT_EQ(rects[i].y, again[i].y);
    }
}

TEST(atlas_scale, a_bad_scale_is_refused_and_bakes_nothing) {
    struct row {
        float scale, big_area, big_scale;
    };
    const row rows[] = {{0, 0, 1}, {-1, 0, 1}, {NAN, 0, 1}, {9, 0, 1}, {1, 100, 0}, {1, -5, 1}, {1, NAN, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.scale << " " << r.big_area << " " << r.big_scale);
        temp_folder out;
        atlas::bake_options opt;
        opt.art_dir = KELPORA_TEST_ART;
        opt.out_dir = out.path;
        opt.scale = r.scale;
        opt.big_area = r.big_area;
        opt.big_scale = r.big_scale;
        std::ostringstream log;
        std::string err;
        EXPECT_FALSE(atlas::bake(opt, log, err));
        EXPECT_NE(err.find("atlas:"), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(out.path + "/sprites.json"));
    }
}

TEST(atlas_scale, a_smaller_bake_keeps_world_sizes_and_puts_big_drawings_apart) {
    if (!have_rsvg()) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    temp_folder out;
    atlas::bake_options opt;
    opt.art_dir = KELPORA_TEST_ART;
    opt.out_dir = out.path;
    opt.scale = 1;
    opt.big_area = 2000;  // the 60 x 40 flag only
    opt.big_scale = 0.5f;
    opt.exact_pages = true;
    std::ostringstream log;
    std::string err;
    ASSERT_TRUE(atlas::bake(opt, log, err)) << err;
    auto j = read_json(out.path + "/sprites.json");
    EXPECT_FLOAT_EQ(j["scale"].get<float>(), 1);
    ASSERT_EQ(j["pages"].size(), 2u);
    EXPECT_FALSE(j["pages"][0].value("big", false));
    EXPECT_TRUE(j["pages"][1].value("big", false));

    struct want {
        const char* name;
        float w, h;
        int pw, ph, page;
    };
    const want rows[] = {{"test_flag", 60, 40, 30, 20, 1}, {"test_disc", 40, 40, 40, 40, 0},
                         {"image/test_square", 16, 16, 16, 16, 0}};
    for (const want& w : rows) {
        SCOPED_TRACE(w.name);
        auto it = std::find_if(j["sprites"].begin(), j["sprites"].end(), [&](auto& e) { return e["name"] == w.name; });
        ASSERT_NE(it, j["sprites"].end());
        const auto& e = *it;
        EXPECT_FLOAT_EQ(e["size"][0].get<float>(), w.w) << "world units stay";
        EXPECT_FLOAT_EQ(e["size"][1].get<float>(), w.h);
        EXPECT_EQ(e["pixels"][0].get<int>(), w.pw);
        EXPECT_EQ(e["pixels"][1].get<int>(), w.ph);
        ASSERT_EQ(e["page"].get<int>(), w.page);
        const auto& page = j["pages"][w.page];
        EXPECT_NEAR((e["uv"][2].get<float>() - e["uv"][0].get<float>()) * page["width"].get<float>(), w.pw, 0.01);
        EXPECT_NEAR((e["uv"][3].get<float>() - e["uv"][1].get<float>()) * page["height"].get<float>(), w.ph, 0.01);
    }
    // the page of the flag alone: its 30 x 20 pixels and two of extruded edge all round
    EXPECT_EQ(j["pages"][1]["width"].get<int>(), 34);
    EXPECT_EQ(j["pages"][1]["height"].get<int>(), 24);
    rgba_image page;
    ASSERT_TRUE(load_png(out.path + "/" + j["pages"][1]["file"].get<std::string>(), page, err)) << err;
    EXPECT_EQ(page.width, 34);
    EXPECT_EQ(page.height, 24);
    // the flag's vermilion half is still there at a quarter of the pixels
    const uint8_t* red = page.at(2 + 7, 2 + 12);
    EXPECT_NEAR(red[0], 0xc8, 6);
    EXPECT_NEAR(red[1], 0x44, 6);
    EXPECT_EQ(red[3], 255);
}

TEST(atlas_scale, page_group_options_are_read_or_refused) {
    struct row {
        const char* text;
        bool ok;
        const char* name;
        size_t patterns;
    };
    const row rows[] = {
        {"title=image/title_pic_*,logo_*", true, "title", 2},
        {"play=*", true, "play", 1},
        {"night=image/back2,,", true, "night", 1},  // empty patterns are dropped
        {"=cha1", false, "", 0},
        {"title", false, "", 0},
        {"Title=cha1", false, "", 0},
        {"../x=cha1", false, "", 0},
        {"howto=", false, "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        atlas::bake_options::page_group g;
        std::string err;
        ASSERT_EQ(atlas::parse_page_group(r.text, g, err), r.ok) << err;
        if (!r.ok) {
            EXPECT_FALSE(err.empty());
            continue;
        }
        EXPECT_EQ(g.name, r.name);
        EXPECT_EQ(g.patterns.size(), r.patterns);
    }
    EXPECT_TRUE(atlas::matches_pattern("image/back*", "image/back3"));
    EXPECT_TRUE(atlas::matches_pattern("*", "wave_fuji1"));
    EXPECT_TRUE(atlas::matches_pattern("cha1", "cha1"));
    EXPECT_FALSE(atlas::matches_pattern("cha1", "cha10"));
    EXPECT_FALSE(atlas::matches_pattern("image/back*", "image/bac"));
}

// Groups put their drawings on pages of their own, named after the group, the unnamed rest first;
// a drawing matched by two groups goes to the first. Without groups the bake is as before.
TEST(atlas_scale, page_groups_put_their_drawings_on_their_own_pages) {
    if (!have_rsvg()) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    temp_folder out;
    atlas::bake_options opt;
    opt.art_dir = KELPORA_TEST_ART;
    opt.out_dir = out.path;
    opt.scale = 1;
    opt.exact_pages = true;
    opt.groups = {{"title", {"test_disc", "image/test_*"}}, {"stage", {"image/test_square", "test_flag"}}};
    std::ostringstream log;
    std::string err;
    ASSERT_TRUE(atlas::bake(opt, log, err)) << err;
    auto j = read_json(out.path + "/sprites.json");
    // unnamed: the wave texture; title: the disc and the square (its first match); stage: the flag
    ASSERT_EQ(j["pages"].size(), 3u);
    const char* files[] = {"page0.png", "page1-title.png", "page2-stage.png"};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(files[p]);
        EXPECT_EQ(j["pages"][p]["file"], files[p]);
        EXPECT_TRUE(std::filesystem::exists(out.path + "/" + files[p]));
        EXPECT_EQ(j["pages"][p].contains("group"), p > 0);
    }
    EXPECT_EQ(j["pages"][1]["group"], "title");
    auto page_of = [&](const char* name) {
        for (const char* list : {"sprites", "textures"})
            for (const auto& e : j[list])
                if (e["name"] == name) return e["page"].get<int>();
        return -1;
    };
    EXPECT_EQ(page_of("test_wave"), 0);
    EXPECT_EQ(page_of("test_disc"), 1);
    EXPECT_EQ(page_of("image/test_square"), 1);
    EXPECT_EQ(page_of("test_flag"), 2);

    temp_folder plain;
    opt.out_dir = plain.path;
    opt.groups.clear();
    ASSERT_TRUE(atlas::bake(opt, log, err)) << err;
    auto k = read_json(plain.path + "/sprites.json");
    ASSERT_EQ(k["pages"].size(), 1u);
    EXPECT_EQ(k["pages"][0]["file"], "page0.png");
    EXPECT_FALSE(k["pages"][0].contains("group"));
}

// The browser's bake (tools/web/web_bake.py) on a drawing of many colours and alphas, so that
// pngquant must really quantise it.
bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string run_captured(const std::string& cmd, int& status) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status = ::pclose(p);
    return out;
}

// A WebP page as dwebp decodes it: straight RGBA (a PAM file's pixels), or empty.
std::vector<uint8_t> decode_webp(const std::string& path, const std::string& pam, int& w, int& h) {
    int status = 0;
    run_captured("dwebp -quiet '" + path + "' -pam -o '" + pam + "'", status);
    std::ifstream in(pam, std::ios::binary);
    std::string line;
    w = h = 0;
    while (std::getline(in, line) && line != "ENDHDR") {
        if (line.rfind("WIDTH ", 0) == 0) w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT ", 0) == 0) h = std::stoi(line.substr(7));
    }
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    if (status != 0 || !in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()))) px.clear();
    return px;
}

TEST(atlas_scale, the_browser_bake_quantises_and_stays_premultiplied) {
    for (const char* tool : {"rsvg-convert", "python3", "pngquant", "zopflipng", "cwebp", "dwebp"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    temp_folder work;
    const std::string art = work.path + "/art", fonts = work.path + "/fonts", out = work.path + "/out";
    std::filesystem::create_directories(art + "/kelpora_image1");
    std::filesystem::create_directories(fonts);
    {
        std::ofstream svg(art + "/kelpora_image1/glow.svg");
        svg << R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 90">
<defs><radialGradient id="g"><stop offset="0" stop-color="#c8442b"/><stop offset="0.5" stop-color="#2f5f8f" stop-opacity="0.6"/>
<stop offset="1" stop-color="#f3e9d2" stop-opacity="0"/></radialGradient>
<linearGradient id="h" x1="0" x2="1"><stop offset="0" stop-color="#14213d"/><stop offset="1" stop-color="#e8c547" stop-opacity="0.3"/></linearGradient></defs>
<rect x="0" y="60" width="120" height="30" fill="url(#h)"/><circle cx="60" cy="40" r="40" fill="url(#g)"/></svg>)svg";
    }
    const std::string baked_fonts = std::string(KELPORA_BAKED_DIR) + "/fonts";
    if (!std::filesystem::exists(baked_fonts + "/latin_0.png")) GTEST_SKIP() << "no glyph atlases baked";
    for (const char* f : {"latin.json", "latin_0.png"})
        std::filesystem::copy_file(baked_fonts + "/" + f, fonts + "/" + f);
    const std::string cmd = std::string("python3 ") + KELPORA_ASSET_DIR + "/../tools/web/web_bake.py --atlas-tool " +
                            KELPORA_ATLAS_TOOL + " --art " + art + " --fonts " + fonts + " --out " + out +
                            " --scale 2 --big-area 0 --iterations 1 --jobs 2";
    int status = 0;
    std::string said = run_captured(cmd, status);
    ASSERT_EQ(status, 0) << said;

    auto j = read_json(out + "/atlas/sprites.json");
    ASSERT_EQ(j["sprites"].size(), 1u);
    EXPECT_FLOAT_EQ(j["sprites"][0]["size"][0].get<float>(), 120);
    EXPECT_EQ(j["sprites"][0]["pixels"][0].get<int>(), 240);
    std::string err;
    // the page as the baker drew it (premultiplied), to hold the browser's page against
    const std::string drawn = work.path + "/drawn";
    said = run_captured(std::string(KELPORA_ATLAS_TOOL) + " --art " + art + " --out " + drawn +
                            " --scale 2 --big-area 0 --exact-pages --group 'play=*'",
                        status);
    ASSERT_EQ(status, 0) << said;
    rgba_image ref;
    const std::string file = j["pages"][0]["file"].get<std::string>();
    ASSERT_EQ(file.substr(file.size() - 5), ".webp");
    ASSERT_TRUE(load_png(drawn + "/" + file.substr(0, file.size() - 5) + ".png", ref, err)) << err;
    // The browser's page holds straight colours, which the browser multiplies by their alpha as it
    // decodes: that must give back the baker's premultiplied page, up to the palette's error (a
    // page written premultiplied would come out darker at every soft edge), and a transparent
    // pixel carries no colour.
    int w = 0, h = 0;
    std::vector<uint8_t> page = decode_webp(out + "/atlas/" + file, work.path + "/page.pam", w, h);
    ASSERT_FALSE(page.empty());
    ASSERT_EQ(w, ref.width);
    ASSERT_EQ(h, ref.height);
    int partial = 0, coloured_clear = 0;
    double error = 0;
    for (size_t i = 0; i < page.size(); i += 4) {
        const int a = page[i + 3];
        partial += a > 0 && a < 255;
        coloured_clear += a == 0 && (page[i] | page[i + 1] | page[i + 2]) != 0;
        for (int c = 0; c < 3; ++c) error += std::abs((page[i + c] * a + 127) / 255 - int(ref.pixels[i + c]));
        error += std::abs(a - int(ref.pixels[i + 3]));
    }
    EXPECT_GT(partial, 1000) << "the fixture must have soft edges to quantise";
    EXPECT_EQ(coloured_clear, 0);
    EXPECT_LT(error / double(page.size()), 3.0) << "mean error a channel, levels";

    // the glyph atlas keeps 64 levels, each within half a level of what was baked; the browser's
    // page is WebP with the field in its alpha (what the text's alpha texture takes), and its
    // metrics name it
    rgba_image before;
    ASSERT_TRUE(load_png(fonts + "/latin_0.png", before, err)) << err;
    EXPECT_FALSE(std::filesystem::exists(out + "/fonts/latin_0.png"));
    int gw = 0, gh = 0;
    std::vector<uint8_t> after = decode_webp(out + "/fonts/latin_0.webp", work.path + "/glyphs.pam", gw, gh);
    ASSERT_EQ(after.size(), before.pixels.size());
    ASSERT_EQ(gw, before.width);
    std::vector<bool> level(256, false);
    int worst = 0;
    for (size_t i = 0; i < after.size(); i += 4) {
        level[after[i + 3]] = true;
        worst = std::max(worst, std::abs(int(after[i + 3]) - int(before.pixels[i])));
    }
    EXPECT_LE(std::count(level.begin(), level.end(), true), 64);
    EXPECT_LE(worst, 2);
    ASSERT_TRUE(std::filesystem::exists(out + "/fonts/latin.json"));
    EXPECT_EQ(read_json(out + "/fonts/latin.json")["pages"], nlohmann::json::array({"latin_0.webp"}));

    // nothing changed: the second run keeps the bake
    said = run_captured(cmd, status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find("up to date"), std::string::npos) << said;
}

}  // namespace
}  // namespace kw
