// The rules of the layers (tests/layer_rules.h): first on small trees of our own that break each
// rule once, then on src/ itself.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "tests/layer_rules.h"
#include "tests/test_app.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

// Writes small source trees to a temporary folder, reads them back through read_includes and
// compares what the checkers answer with the expected messages. The sample trees show that each
// rule is noticed and that allowed includes pass; the last two tests then run the same checkers on
// the project's own src/ and expect no message. Because the samples go through real files, they
// cover the reading of folders and lines as well as the rules. The messages are joined one to a
// line so that a failed check prints them all.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// A tree of files (path -> text) in a fresh folder.
struct tree {
    test::temp_folder dir;
    explicit tree(const std::map<std::string, std::string>& files) {
        for (const auto& [path, text] : files) {
            // An ofstream does not create missing folders, so the parents are made first.
            fs::create_directories(fs::path(dir.path + "/" + path).parent_path());
            // The stream is a temporary and closes at the end of the statement, so the text is
            // written out before includes() reads it.
            std::ofstream(dir.path + "/" + path) << text;
        }
    }
    // Paths come back relative to the temporary folder, so expected messages can be written
    // without its name.
    std::vector<layers::include_line> includes() const { return layers::read_includes(dir.path); }
};

TEST(layers, the_includes_are_read_with_their_files_and_lines) {
    tree t({{"core/a.cpp", "// x\n#include \"core/a.h\"\n  #  include <vector>\nint i; // #include \"no.h\"\n"},
            {"core/a.h", "#pragma once\n"},
            {"core/notes.txt", "#include \"loop/x.h\"\n"}});
    const auto inc = t.includes();
    // Must stop the test on failure, since the lines below index into the list.
    ASSERT_EQ(inc.size(), 2u);
    // The order is certain because read_includes sorts by file and then by line.
    EXPECT_EQ(inc[0].file, "core/a.cpp");
    EXPECT_EQ(inc[0].line, 2);
    EXPECT_EQ(inc[0].target, "core/a.h");
    EXPECT_FALSE(inc[0].angle);
    EXPECT_EQ(inc[1].target, "vector");
    EXPECT_TRUE(inc[1].angle);
}

TEST(layers, each_broken_rule_is_named_with_its_file) {
    struct rule_case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* named;  // nullptr: no rule broken
    };
    const rule_case cases[] = {
        {"a clean tree",
         {{"platform/runtime.cpp", "#include \"platform/object.h\"\n#include <vector>\n"},
          {"platform/gl/gl_api.h", "#include <GLES2/gl2.h>\n"},
          {"core/general.cpp", "#include \"platform/runtime.h\"\n#include \"core/records.h\"\n"},
          {"app/start.cpp", "#include \"core/general.h\"\n#include \"platform/synth/clip_provider.h\"\n"},
          {"frontends/desktop/play.cpp", "#include \"app/start.h\"\n#include \"platform/desktop/gl_window.h\"\n"}},
         nullptr},
        {"the runtime on the game",
         {{"platform/object.cpp", "#include \"loop/main_cont.h\"\n"}},
         "platform/object.cpp:1 includes loop/main_cont.h: the runtime includes a game header"},
        {"a backend on the game",
         {{"platform/desktop/window.cpp", "\n#include \"player/play_cont.h\"\n"}},
         "platform/desktop/window.cpp:2 includes player/play_cont.h: the runtime includes a game header"},
        {"the game on the synthesizer",
         {{"loop/app.cpp", "#include \"platform/synth/clip_provider.h\"\n"}},
         "loop/app.cpp:1 includes platform/synth/clip_provider.h: a game folder includes a backend header"},
        {"the game on the renderer",
         {{"links/share.h", "#include \"platform/gl/capture.h\"\n"}},
         "links/share.h:1 includes platform/gl/capture.h: a game folder includes a backend header"},
        {"the game on the headless backend",
         {{"title/title.cpp", "#include \"platform/headless/headless.h\"\n"}},
         "includes platform/headless/headless.h: a game folder includes a backend header"},
        {"the game on SDL itself",
         {{"sound/sound.cpp", "#include <SDL.h>\n"}},
         "sound/sound.cpp:1 includes SDL.h: a game folder includes a backend header"},
        {"the game on the browser",
         {{"scoring/result.cpp", "#include <emscripten/html5.h>\n"}},
         "includes emscripten/html5.h: a game folder includes a backend header"},
        {"src on tools",
         {{"app/sim.cpp", "#include \"tools/sim/crowd.h\"\n"}},
         "app/sim.cpp:1 includes tools/sim/crowd.h: nothing under src/ includes tools/"},
        {"a frontend on the game",
         {{"frontends/web/main.cpp", "#include \"core/general.h\"\n"}},
         "frontends/web/main.cpp:1 includes core/general.h: a frontend includes a game header"},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        tree t(c.files);
        const std::vector<std::string> broken = layers::check_layers(t.includes());
        if (!c.named) {
            EXPECT_TRUE(broken.empty()) << joined(broken);
            continue;
        }
        // Exactly one message: none would mean the rule was missed, two that another rule fired on
        // the same include.
        ASSERT_EQ(broken.size(), 1u) << joined(broken);
        // Searched for as a part of the message, because some cases leave out the file and line or
        // the end of the wording.
        EXPECT_NE(broken[0].find(c.named), std::string::npos) << broken[0];
    }
}

TEST(layers, folders_that_include_each_other_are_named_with_both_files) {
    struct cycle_case {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<std::string> named;  // one broken rule each; empty: none
    };
    // The chain has two ways from loop to player, a player file including its own folder, and core
    // including platform and app; none of these is a loop. In the loop of three the message opens
    // with creatures because that folder comes before effects and sound in GAME_FOLDERS, so
    // reordering that list can change the expected text.
    const cycle_case cases[] = {
        {"a chain without a loop",
         {{"loop/app.cpp", "#include \"title/title.h\"\n#include \"player/play_cont.h\"\n"},
          {"title/title.cpp", "#include \"player/play_cont.h\"\n#include \"core/general.h\"\n"},
          {"player/play_cont.cpp", "#include \"core/general.h\"\n#include \"player/play_cont.h\"\n"},
          // the runtime and the app layer are no game folders
          {"core/general.cpp", "#include \"platform/runtime.h\"\n#include \"app/start.h\"\n"}},
         {}},
        {"two folders",
         {{"waves/wave_controler.cpp", "#include \"core/general.h\"\n#include \"player/play_cont.h\"\n"},
          {"player/play_scene.cpp", "#include \"waves/wave_controler.h\"\n"}},
         {"player and waves include each other (player/play_scene.cpp:1 includes waves/wave_controler.h; "
          "waves/wave_controler.cpp:2 includes player/play_cont.h)"}},
        {"a loop of three",
         {{"creatures/npc.cpp", "#include \"effects/anim_cont.h\"\n"},
          {"effects/anim_cont.cpp", "#include \"sound/sound.h\"\n"},
          {"sound/sound.cpp", "#include \"creatures/npc.h\"\n"}},
         {"creatures -> effects -> sound -> creatures (creatures/npc.cpp:1 includes effects/anim_cont.h; "
          "effects/anim_cont.cpp:1 includes sound/sound.h; sound/sound.cpp:1 includes creatures/npc.h)"}},
    };
    for (const cycle_case& c : cases) {
        SCOPED_TRACE(c.what);
        tree t(c.files);
        const std::vector<std::string> broken = layers::check_folder_cycles(t.includes());
        // The whole list is compared, wording and order included. For the two folders this also
        // shows that the pair is not named a second time as a longer loop.
        EXPECT_EQ(broken, c.named) << joined(broken);
    }
}

// ---- src/ itself -----------------------------------------------------------------------------------

TEST(layers, src_keeps_the_rules_of_the_runtime_the_game_and_the_frontends) {
    // KELPORA_SOURCE_DIR has to be a string literal, since it is joined to "/src" by placing the
    // two side by side.
    const auto includes = layers::read_includes(KELPORA_SOURCE_DIR "/src");
    // A folder that cannot be read gives an empty list, and an empty list breaks no rule. Without
    // this floor a wrong path would let the test pass.
    ASSERT_GT(includes.size(), 100u) << "src/ was not read";
    const std::vector<std::string> broken = layers::check_layers(includes);
    EXPECT_TRUE(broken.empty()) << joined(broken);
}

TEST(layers, no_two_game_folders_of_src_include_each_other) {
    // Only includes between game folders count here; those to or from platform, app and frontends
    // are left out of the graph.
    const std::vector<std::string> broken = layers::check_folder_cycles(layers::read_includes(KELPORA_SOURCE_DIR "/src"));
    EXPECT_TRUE(broken.empty()) << joined(broken);
}

}  // namespace
}  // namespace kw
