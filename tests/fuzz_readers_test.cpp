// The fuzz targets' entry points (tools/fuzz/readers.h): every reader takes the files the game
// itself writes, refuses garbage without crashing, and its seeds are the game's real files; and
// settings_from_json, which they fuzz, notes exactly what settings_load logs.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/general.h"
#include "tests/test_app.h"
#include "replay/replay_share.h"
#include "tools/fuzz/readers.h"

namespace kw {
namespace {

const fuzz::reader& reader_named(const char* name) {
    const fuzz::reader* r = fuzz::find_reader(name);
    if (!r) ADD_FAILURE() << "no reader " << name;
    static const fuzz::reader none{"none", [](std::string_view) { return false; }, [] { return std::vector<std::string>{}; }};
    return r ? *r : none;
}

// Reads in binary mode so that the bytes compare exactly with a seed. A file that cannot be opened
// gives an empty string, which is why the callers check for empty before they compare.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(fuzz_readers, the_list_holds_the_save_and_the_settings_readers_under_names_of_their_own) {
    std::set<std::string> names;
    // insert() reports false in .second when the name is already in the set, so two readers
    // sharing a name fail here; find_reader could not tell them apart.
    for (const fuzz::reader& r : fuzz::readers()) EXPECT_TRUE(names.insert(r.name).second) << r.name << " twice";
    EXPECT_TRUE(names.count("save"));
    EXPECT_TRUE(names.count("settings"));
    EXPECT_TRUE(names.count("prefs"));
    EXPECT_TRUE(names.count("replay"));
    EXPECT_EQ(fuzz::find_reader("no such reader"), nullptr);
    EXPECT_EQ(fuzz::find_reader(""), nullptr);
}

TEST(fuzz_readers, every_reader_takes_its_own_seeds) {
    for (const fuzz::reader& r : fuzz::readers()) {
        SCOPED_TRACE(r.name);
        const std::vector<std::string> seeds = r.seeds();
        // Without this check a reader with no seeds would pass, since the loop below would have
        // nothing to try.
        ASSERT_FALSE(seeds.empty());
        for (const std::string& s : seeds) EXPECT_TRUE(r.read(s)) << s;
    }
}

// The files as the game writes them in the data folder: settings.json on the first start, save01
// when a record is saved.
TEST(fuzz_readers, the_seeds_are_the_files_the_game_writes_and_are_read) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    const std::string settings = file_text(t.rt->data.path(general::SETTINGS_FILE));
    ASSERT_FALSE(settings.empty());
    // Seed 0 of the settings reader has to match, byte for byte, the file that starting the app
    // left in the data folder.
    EXPECT_EQ(reader_named("settings").seeds().at(0), settings) << "the first start's file";

    // Fills an array entry, a plain number and a flag, so that the file written by data_save()
    // holds more than a new player's values when the reader gets it.
    t.gen().save1.hiscore[redfuji] = 512;
    t.gen().save1.play_count[redfuji] = 3;
    t.gen().save1.character = 2;
    t.gen().save1.check_howto[1] = true;
    t.gen().data_save();
    const std::string save = file_text(t.rt->data.path(general::SAVE_FILE));
    ASSERT_FALSE(save.empty());
    EXPECT_TRUE(reader_named("save").read(save));
    // Seed 0 is compared with a default save_data, not with the file just written, which holds the
    // changed record.
    EXPECT_EQ(reader_named("save").seeds().at(0), save_to_xml(save_data{})) << "the first save of a new player";
}

TEST(fuzz_readers, garbage_is_refused_without_a_crash) {
    // Seed 1 must be at least 200 bytes long, because the bad UTF-8 case below splits it there and
    // substr throws when the position lies past the end.
    const std::string real_save = reader_named("save").seeds().at(1);
    struct garbage_case {
        const char* reader;
        const char* name;
        std::string bytes;
    };
    // The binary case gives its length because the text starts with a NUL, which would otherwise
    // end it at once: 4 raw bytes and the 11 of the tag make 15.
    const garbage_case cases[] = {
        {"save", "nothing", ""},
        {"save", "binary", std::string("\x00\xff\x13\x80<save_data>", 15)},
        {"save", "text", "a save file, honestly"},
        {"save", "a settings file", reader_named("settings").seeds().at(0)},
        {"save", "unclosed root", "<save_data><volume_se>1</volume_se>"},
        {"save", "an element where a value is", "<save_data><character><int>1</int></character></save_data>"},
        {"save", "a number past int", "<save_data><hiscore><int>99999999999</int></hiscore></save_data>"},
        {"save", "deep nesting", [] {
             // Opens 20000 elements and closes none, so a reader that recurses once per level
             // would be driven that deep.
             std::string s;
             for (int i = 0; i < 20000; ++i) s += "<a>";
             return s;
         }()},
        {"save", "bad UTF-8 in a real save", real_save.substr(0, 200) + "\xc3\x28" + real_save.substr(200)},
        {"settings", "nothing", ""},
        {"settings", "a save file", real_save},
        {"settings", "a list", "[1, 2]"},
        {"settings", "null", "null"},
        {"settings", "cut short", "{\"support_mail\": "},
        {"settings", "bad UTF-8", "{\"language\": \"\xff\xfe\"}"},
        {"settings", "deep nesting", std::string(100000, '[')},
        {"settings", "text after the object", "{\"language\": \"en\"} x"},
        {"replay_link", "no fragment", ""},
        {"replay_link", "another anchor", "#top"},
        {"replay_link", "the key alone", "#replay="},
        {"replay_link", "bytes that are no replay", "#replay=Zm9vYmFy"},
        {"replay_link", "base64 that is not url-safe", "#replay=a+b/"},
        {"replay_link", "a save file's bytes", "#" + replay_fragment(real_save)},
    };
    for (const garbage_case& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + ": " + c.name);
        EXPECT_FALSE(reader_named(c.reader).read(c.bytes));
    }
}

// A write cut off by a crash or a full disk leaves a prefix of the file: the reader refuses every
// one that ends before the root's closing tag.
TEST(fuzz_readers, a_real_save_cut_short_anywhere_is_refused) {
    const fuzz::reader& r = reader_named("save");
    const std::string save = r.seeds().at(1);
    // Searches from the end, so close is where the last closing tag of the root begins.
    const size_t close = save.rfind("</save_data>");
    ASSERT_NE(close, std::string::npos);
    // The closing tag is 12 characters long, so the longest prefix tried lacks only its final ">".
    // ASSERT stops at the first prefix that is accepted instead of reporting thousands.
    for (size_t n = 0; n < close + 12; ++n) ASSERT_FALSE(r.read(save.substr(0, n))) << n << " bytes";
    // With the whole tag present the save is accepted, so whatever follows it in the file is not
    // needed.
    EXPECT_TRUE(r.read(save.substr(0, close + 12)));
}

// settings_load reads the file through settings_from_json and logs its notes: the same file gives
// the same values and exactly those lines, in order.
TEST(settings_from_json, notes_are_the_lines_settings_load_logs) {
    const std::string file = R"({"support_mail": "nobody@", "colour": "red",
        "apps": [{"name": "", "store_link": "file:///etc/passwd"}, {"preview": "pf_ad_new"}],
        "developer_page": "https://example.com/dev", "language": "fr"})";
    game_settings parsed;
    std::vector<std::string> notes;
    // Bad values and unknown keys do not make the parse fail. It returns true, adds a note, and
    // keeps what it can: the empty name of the first app comes back as "plumo", while "fr" is kept
    // as written.
    ASSERT_TRUE(settings_from_json(file, parsed, notes));
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], "settings.json: unknown key \"colour\" left alone");
    EXPECT_EQ(parsed.developer_page, "https://example.com/dev");
    EXPECT_EQ(parsed.apps[1].preview, "pf_ad_new");
    EXPECT_EQ(parsed.apps[0].name, "plumo");
    EXPECT_EQ(parsed.language, "fr");

    test::temp_folder dir;
    runtime rt;
    // The second way in: the same text goes through a real file. The folder must be set and the
    // file written before general is constructed, because its constructor loads the settings.
    rt.data.set_folder(dir.path);
    std::string err;
    ASSERT_TRUE(rt.data.write_atomic(general::SETTINGS_FILE, file, err)) << err;
    general g(rt, 1000, 29);
    EXPECT_EQ(g.settings1, parsed);
    std::vector<std::string> logged;
    // The log may hold lines from elsewhere, so only those starting with the file's name are kept;
    // rfind with position 0 matches at the start alone. Comparing whole vectors then checks
    // number, wording and order together.
    for (const std::string& l : rt.log.history())
        if (l.rfind("settings.json", 0) == 0) logged.push_back(l);
    EXPECT_EQ(logged, notes);
    // Loading also passes the language on to the device; settings_from_json has no runtime to do
    // that with.
    EXPECT_EQ(rt.device.lang, language::french);
}

TEST(settings_from_json, text_that_is_not_an_object_gives_the_defaults_and_one_note) {
    for (const char* text : {"", "[]", "\"x\"", "{", "{\"apps\": }"}) {
        SCOPED_TRACE(text);
        game_settings s;
        // Put in before the call, so the output does not start out untouched: after a refusal it
        // must equal a fresh game_settings, whatever it held.
        s.language = "ja";
        std::vector<std::string> notes;
        EXPECT_FALSE(settings_from_json(text, s, notes));
        EXPECT_EQ(s, game_settings{});
        // Valid JSON of another kind, such as a list, and text that does not parse give the same
        // single note.
        EXPECT_EQ(notes, std::vector<std::string>{"settings.json: not a JSON object: using the defaults"});
    }
}

}  // namespace
}  // namespace kw
