// The asset catalogue: the lookups that report what the code asks for and the assets lack, and
// the listing of what the game can load.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/gl/png_file.h"
#include "test_app.h"
#include "tools/assets/asset_catalogue.h"
#include "tools/gallery/gallery.h"

namespace kw {
namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::string* line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& l : lines)
        if (l.rfind(start, 0) == 0) return &l;
    return nullptr;
}

// The comma-separated items of a listing line's key=a,b,c field.
std::vector<std::string> field(const std::string& line, const std::string& key) {
    std::vector<std::string> items;
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return items;
    std::string v = line.substr(at + key.size() + 2);
    v = v.substr(0, v.find(' '));
    std::stringstream in(v);
    for (std::string item; std::getline(in, item, ',');) items.push_back(item);
    return items;
}

// Every lookup by name that the game makes reports a name it does not find, with its kind and,
// for sprites, animations and bones, where it looked.
TEST(AssetAudit, EveryKindOfLookupReportsWhatItDoesNotFind) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    runtime& rt = *t.rt;
    obj_ref archer = rt.templates.instantiate(rt.objects, "pf_archo", {}, nullptr);
    ASSERT_TRUE(archer.alive());
    skeleton_player& sk = *archer->skeleton;

    struct miss_case {
        const char* what;
        std::function<bool()> look;  // answers whether the lookup found something
        asset_kind kind;
        std::string where, name;
    };
    const std::vector<miss_case> cases = {
        {"resource", [&] { return rt.sprites.resource("image/no_such") != nullptr; }, asset_kind::resource, "",
         "image/no_such"},
        {"sheet sprite",
         [&] { return rt.sprites.in_sheet("image/kelpora_image1", "no_such") != nullptr; },
         asset_kind::sprite, "image/kelpora_image1", "no_such"},
        {"sheet", [&] { return rt.sprites.sheet("image/no_sheet") != nullptr; }, asset_kind::sheet, "",
         "image/no_sheet"},
        {"general's sheet 2", [&] { return t.gen().sprite_menu(2, "no_logo") != nullptr; }, asset_kind::sprite,
         "image/kelpora_image2", "no_logo"},
        {"template", [&] { return rt.templates.instantiate(rt.objects, "pf_no_such", {}, nullptr).alive(); },
         asset_kind::template_object, "", "pf_no_such"},
        {"animation", [&] { return sk.set_animation(0, "no_dance", true); }, asset_kind::animation, "archo",
         "no_dance"},
        {"bone",
         [&] {
             Vector3 p;
             return bone_world_position(rt.objects, archer, "no_bone", p);
         },
         asset_kind::bone, "archo", "no_bone"},
        {"material", [&] { return rt.materials.find("material_none") != nullptr; }, asset_kind::material, "",
         "material_none"},
        {"scene", [&] { return rt.scenes.load(rt, "no_scene").alive(); }, asset_kind::scene, "", "no_scene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asset_miss_recorder rec;
        rec.context = "here";
        EXPECT_FALSE(c.look());
        ASSERT_EQ(rec.misses().size(), 1u);
        const asset_request& m = rec.misses()[0];
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.where, c.where);
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.asked_in, "here");
        // asked again: still one
        c.look();
        EXPECT_EQ(rec.misses().size(), 1u);
    }
}

// Names that are there, an empty name (a picture the code fills in later) and probes under a
// quiet guard report nothing; without a recorder nothing is heard either.
TEST(AssetAudit, HitsEmptyNamesAndQuietProbesReportNothing) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    runtime& rt = *t.rt;
    asset_miss_recorder rec;
    EXPECT_NE(rt.sprites.resource("image/dummy"), nullptr);
    EXPECT_NE(rt.sprites.in_sheet("image/kelpora_image1", "num0"), nullptr);
    EXPECT_NE(t.gen().sprite_menu(2, "bouzu"), nullptr);
    EXPECT_NE(rt.materials.find("material_fuji1"), nullptr);
    obj_ref archer = rt.templates.instantiate(rt.objects, "pf_archo", {}, nullptr);
    ASSERT_TRUE(archer.alive());
    EXPECT_TRUE(archer->skeleton->set_animation(0, "main_wait", true));
    Vector3 p;
    EXPECT_TRUE(bone_world_position(rt.objects, archer, "mato", p));
    EXPECT_EQ(rt.sprites.in_sheet("image/kelpora_image1", ""), nullptr);
    EXPECT_EQ(t.gen().sprite_menu(1, ""), nullptr);
    {
        asset_miss_quiet probing;
        EXPECT_EQ(rt.sprites.resource("image/probe"), nullptr);
    }
    EXPECT_TRUE(rec.misses().empty()) << rec.misses()[0].describe();
}

TEST(AssetAudit, RemovedRecorderHearsNothingMore) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    std::vector<asset_request> heard;
    {
        asset_miss_recorder rec;
        t.rt->sprites.resource("image/first");
        heard = rec.misses();
    }
    t.rt->sprites.resource("image/after");  // must not reach the destroyed recorder
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].describe(), "resource image/first");
}

// The listing of a small manifest over the real bake: a sprite the bake has a drawing for shows
// its size, one it lacks is marked.
TEST(AssetListing, MarksSpritesWithoutDrawing) {
    test::temp_folder dir;
    const std::string manifest = dir.path + "/manifest.json";
    std::ofstream(manifest) << R"({"sheets": {"image/kelpora_image1": ["num0", "never_drawn"]},
                                   "resources": ["image/dummy", "image/not_drawn_either"]})";
    runtime rt;
    std::string err;
    ASSERT_TRUE(rt.sprites.load_manifest(manifest, err)) << err;
    ASSERT_TRUE(rt.load_baked_sprites(rt.baked_folder() + "/atlas/sprites.json", err)) << err;
    const auto lines = list_assets(rt, dir.path + "/no_sound");
    EXPECT_TRUE(has_line(lines, "sheet image/kelpora_image1 sprites=2"));
    EXPECT_TRUE(has_line(lines, "sprite image/kelpora_image1 num0 64x96"));
    EXPECT_TRUE(has_line(lines, "sprite image/kelpora_image1 never_drawn 0x0 no-drawing"));
    EXPECT_TRUE(has_line(lines, "resource image/dummy 1x1"));
    EXPECT_TRUE(has_line(lines, "resource image/not_drawn_either 0x0 no-drawing"));
    EXPECT_EQ(line_starting(lines, "sound "), nullptr);
}

// The game's own assets: templates list the animations and bones of their skeleton or their
// children, scenes and sounds are there.
TEST(AssetListing, TemplatesShowAnimationsBonesAndChildren) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    const auto lines = list_assets(*t.rt, std::string(KELPORA_ASSET_DIR) + "/sound");

    const std::string* archo = line_starting(lines, "template pf_archo ");
    ASSERT_NE(archo, nullptr);
    EXPECT_EQ(field(*archo, "skeleton"), std::vector<std::string>{"archo"});
    auto anims = field(*archo, "animations");
    std::sort(anims.begin(), anims.end());
    EXPECT_EQ(anims, (std::vector<std::string>{"after_hit", "main_wait", "mato_nashi", "mato_up"})) << *archo;
    const auto bones = field(*archo, "bones");
    EXPECT_NE(std::find(bones.begin(), bones.end(), "mato"), bones.end()) << *archo;
    EXPECT_EQ(bones.front(), "root");

    const std::string* number = line_starting(lines, "template pf_number");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(*number, "template pf_number children=num0,num1,num2,num3");

    EXPECT_TRUE(has_line(lines, "scene play"));
    EXPECT_TRUE(has_line(lines, "sound sound/bgm_wave"));
    EXPECT_TRUE(has_line(lines, "material material_night2 texture=wave_night2"));
    // one line per asset: nothing listed twice
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// A copy of the game's assets (without the drawings, which come from the bake) with a material
// that only the night stage's waves use and a sound effect's score taken away: the audit has to
// play the night stage to hear the first, and read the sound table for the second.
TEST(AssetAudit, PlayingTheStagesFindsWhatOnlyAStageAsksFor) {
    namespace fs = std::filesystem;
    test::temp_folder copy;
    for (const char* d : {"sprites", "templates", "skeletons", "materials", "scenes", "sound", "text"})
        fs::copy(std::string(KELPORA_ASSET_DIR) + "/" + d, copy.path + "/" + d, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(copy.path + "/materials/material_night2.json"));
    ASSERT_TRUE(fs::remove(copy.path + "/sound/se28arrow.score"));

    audit_options opt;
    opt.asset_dir = copy.path;
    opt.stage_ticks = 300;
    opt.every_character = false;
    audit_result res;
    std::string err;
    ASSERT_TRUE(audit_assets(opt, res, err)) << err;
    std::vector<std::string> seen;
    for (const auto& m : res.missing) seen.push_back(m.describe() + " [" + m.asked_in + "]");
    auto find = [&](const std::string& d) {
        return std::find_if(res.missing.begin(), res.missing.end(),
                            [&](const asset_request& m) { return m.describe() == d; });
    };
    auto night = find("material material_night2");
    ASSERT_NE(night, res.missing.end()) << ::testing::PrintToString(seen);
    EXPECT_EQ(night->asked_in.rfind("night ", 0), 0u) << night->asked_in;
    EXPECT_NE(find("sound sound/se28arrow"), res.missing.end()) << ::testing::PrintToString(seen);
    EXPECT_EQ(res.missing.size(), 2u) << ::testing::PrintToString(seen);
}

// The clips the game loads while it plays are heard, not only those of the tables.
TEST(AssetAudit, RunHearsTheClipsTheGameLoads) {
    audit_options opt;
    opt.asset_dir = KELPORA_ASSET_DIR;
    opt.stage_ticks = 120;
    opt.every_character = false;
    audit_result res;
    std::string err;
    ASSERT_TRUE(audit_assets(opt, res, err)) << err;
    for (const char* clip : {"sound/bgm_wave", "sound/se01combo", "sound/bgm_kelpora4end", "sound/se37music"})
        EXPECT_TRUE(std::binary_search(res.sounds_asked.begin(), res.sounds_asked.end(), std::string(clip))) << clip;
    EXPECT_GT(res.ticks_run, 4 * 120);
}

TEST(AssetsCommand, RefusesBadOptions) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--ticks"}, {"--ticks", "-5"}, {"--ticks", "many"}, {"--assets"}, {"--colour"}}) {
        std::ostringstream out, errs;
        EXPECT_EQ(assets_main(args, out, errs), 2) << args[0];
        EXPECT_NE(errs.str().find("kelpora assets: "), std::string::npos);
    }
}

TEST(AssetsCommand, BrokenAssetFolderFailsNamingIt) {
    std::ostringstream out, errs;
    EXPECT_EQ(assets_main({"--list", "--assets", "/nonexistent/assets"}, out, errs), 1);
    EXPECT_NE(errs.str().find("/nonexistent/assets"), std::string::npos) << errs.str();
}

#ifdef KELPORA_GALLERY
// The gallery draws every picture inside its own tile: each tile keeps its paper or sumi ground
// on a ring just inside its edge (nothing spills over it or sits off its tile), and on the
// sheets the tile of every drawn sprite shows something besides its ground.
TEST(Gallery, EveryPictureSitsInsideItsTiles) {
    namespace fs = std::filesystem;
    namespace L = gallery_layout;
    test::temp_folder out;
    const std::string log = out.path + "/log.txt";
    const std::string cmd = std::string(KELPORA_GALLERY) + " --no-shots --out " + out.path + " >" + log + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream lf(log);
    const std::string said((std::istreambuf_iterator<char>(lf)), std::istreambuf_iterator<char>());
    if (rc != 0 && (said.find("no display") != std::string::npos || said.find("no OpenGL") != std::string::npos))
        GTEST_SKIP() << said;
    ASSERT_EQ(rc, 0) << said;

    // every picture the index shows is there
    std::ifstream idx(out.path + "/index.html");
    const std::string html((std::istreambuf_iterator<char>(idx)), std::istreambuf_iterator<char>());
    std::vector<std::string> files;
    for (size_t at = html.find("src=\""); at != std::string::npos; at = html.find("src=\"", at + 1)) {
        const size_t b = at + 5;
        files.push_back(html.substr(b, html.find('"', b) - b));
    }
    ASSERT_FALSE(files.empty()) << html;

    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    const auto count_of = [&](const std::string& sheet) {
        return std::min(static_cast<int>(t.rt->sprites.sheet(sheet)->sprites.size()), L::COLUMNS * L::ROWS_PER_PAGE);
    };
    const int sheet2 = count_of("image/kelpora_image2");
    const uint8_t ground[2][3] = {{230, 216, 187}, {28, 29, 38}};
    auto is_ground = [&](const uint8_t* p, int side) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[c]) - int(ground[side][c])) > 2) return false;
        return true;
    };

    int tiles_checked = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        rgba_image img;
        std::string err;
        ASSERT_TRUE(load_png(out.path + "/" + f, img, err)) << err;
        if (f.rfind("page_", 0) == 0) continue;  // a page of its own, not a contact sheet
        ASSERT_EQ(img.width, L::SHEET_W);
        const bool known = f == "sheet_kelpora_image2.png" || f == "sheet_kelpora_image1_1.png";
        const int n = f == "sheet_kelpora_image2.png" ? sheet2
                      : f == "sheet_kelpora_image1_1.png" ? count_of("image/kelpora_image1")
                                                          : (img.height - L::HEADER - L::GAP) / L::CELL_H * L::COLUMNS;
        if (known) {
            EXPECT_EQ(img.height, L::sheet_height(n));
        }
        for (int k = 0; k < n; ++k)
            for (int side = 0; side < 2; ++side) {
                const int x0 = L::tile_x(k, side), y0 = L::tile_y(k);
                if (y0 + L::TILE > img.height) continue;
                // a page's last row may be short: tiles that are not there are skipped, except
                // on the sheets, whose picture count is known
                if (!known && !is_ground(img.at(x0 + 2, y0 + 2), side)) continue;
                ++tiles_checked;
                bool drawn = false;
                // the ring 2 pixels in: the tile's own edge may lose a row to rounding
                const int lo = 2, hi = L::TILE - 3;
                for (int y = y0 + lo; y <= y0 + hi; ++y)
                    for (int x = x0 + lo; x <= x0 + hi; ++x) {
                        const bool ring = x == x0 + lo || x == x0 + hi || y == y0 + lo || y == y0 + hi;
                        const bool inside = !ring;
                        if (ring && !is_ground(img.at(x, y), side)) {
                            ADD_FAILURE() << "picture " << k << " side " << side << " reaches its tile's edge at (" << x
                                          << ", " << y << ")";
                            y = y0 + hi + 1;
                            break;
                        }
                        if (inside && !is_ground(img.at(x, y), side)) drawn = true;
                    }
                if (f == "sheet_kelpora_image2.png") {
                    EXPECT_TRUE(drawn) << "picture " << k << " side " << side;
                }
            }
    }
    EXPECT_GT(tiles_checked, 2 * sheet2);

    // the type page draws each script with the earlier atlases and with the game's own: if both
    // drew from one set of pages the two pictures would be the same
    for (const char* script : {"ja", "zh-Hant", "zh-Hans", "ko"}) {
        SCOPED_TRACE(script);
        const std::string before = std::string("page_type_") + script + "_before.png";
        const std::string now = std::string("page_type_") + script + "_now.png";
        ASSERT_NE(std::find(files.begin(), files.end(), before), files.end());
        ASSERT_NE(std::find(files.begin(), files.end(), now), files.end());
        rgba_image a, b;
        std::string err;
        ASSERT_TRUE(load_png(out.path + "/" + before, a, err)) << err;
        ASSERT_TRUE(load_png(out.path + "/" + now, b, err)) << err;
        ASSERT_EQ(a.width, b.width);
        EXPECT_NE(a.pixels, b.pixels);
    }
}
#endif

}  // namespace
}  // namespace kw
