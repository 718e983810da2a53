// The player's preferences: the file's form, every kind of damage giving the defaults, the store
// on a hostile data folder, and --pref on the command line and in the page's address.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/json_writer.h"
#include "app/options.h"
#include "app/sim.h"
#include "app/state_fields.h"
#include "app/start.h"
#include "core/general.h"
#include "core/prefs.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "tests/temp_folder.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

using kw::test::read_file;

// Matches by substring, so a caller gives only the part of the log line that matters and the rest
// of the wording may vary. An empty list gives false.
bool has_line_with(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Every preference away from its default.
player_prefs sample_prefs() {
    // Vibration is on by default, so it is the one switch turned off here. A field left at its
    // default would let a loader that ignores that field pass the round-trip tests.
    player_prefs p;
    p.language = "zh-Hant";
    p.reduced_motion = true;
    p.speed = 70;
    p.captions = true;
    p.vibration = false;
    return p;
}

// ---- the file's form --------------------------------------------------------------------------

TEST(prefs_json, the_file_is_five_named_values_and_reads_back_whole) {
    // The text is compared byte for byte, which pins the key order, the two-space indent and the
    // final newline. A change in the form of the file has to be made here too.
    EXPECT_EQ(prefs_to_json(player_prefs{}),
              "{\n  \"language\": \"\",\n  \"reduced_motion\": false,\n  \"speed\": 100,\n  \"captions\": false,\n"
              "  \"vibration\": true\n}\n");
    // Both ends are tried: the defaults, with an empty language, and a set where no field equals
    // its default. Reading back what was written must also raise no note.
    for (const player_prefs& p : {player_prefs{}, sample_prefs()}) {
        player_prefs back;
        std::vector<std::string> notes;
        ASSERT_TRUE(prefs_from_json(prefs_to_json(p), back, notes));
        EXPECT_EQ(back, p);
        EXPECT_TRUE(notes.empty());
    }
}

TEST(prefs_json, a_value_that_cannot_be_used_keeps_its_default_and_is_named) {
    // One kind of damage and what must come of it. The text is a std::string rather than a const
    // char* because one case holds a zero byte.
    struct damage_case {
        const char* name;
        std::string text;
        bool object;            // the text is a JSON object
        const char* note;       // a note holding this ("" none)
        player_prefs expected;  // over the defaults
    };
    player_prefs fr;
    fr.language = "fr";
    // Many cases pair a bad value with a good "speed": 85. Expecting 85 there shows that one
    // refused value does not take its neighbours down with it.
    player_prefs slow;
    slow.speed = 85;
    // Two failures are kept apart. A text that is no JSON object is refused whole, while a bad
    // value inside an object costs that value alone. So 18446744073709551616000, too big for 64
    // bits, still parses and loses just the speed, but 1e999 is past what a double holds and fails
    // the parse. In the zero byte case, {"speed": 85} takes 13 bytes, so the zero is at offset 13,
    // and with "junk" the length is 18; without that explicit length the string would end at the
    // zero.
    const damage_case cases[] = {
        {"one good value, the rest missing", R"({"language": "fr"})", true, "", fr},
        {"a language the game has no texts in", R"({"language": "de", "speed": 85})", true,
         "\"language\" must be empty or one of ja, en, zh-Hant, zh-Hans, ko, fr: using the default \"\"", slow},
        {"a language of the wrong type", R"({"language": 3, "speed": 85})", true, "\"language\" must be a string", slow},
        {"a speed between the steps", R"({"speed": 90})", true, "\"speed\" must be 100, 85 or 70: using the default 100",
         {}},
        {"a speed as a float", R"({"speed": 85.0})", true, "\"speed\" must be 100, 85 or 70", {}},
        {"a speed as text", R"({"speed": "85"})", true, "\"speed\" must be 100, 85 or 70", {}},
        {"a huge speed", R"({"speed": 18446744073709551616000})", true, "\"speed\" must be 100, 85 or 70", {}},
        {"a speed past every integer", R"({"speed": 1e999})", false, "not a JSON object", {}},
        {"a negative speed", R"({"speed": -100})", true, "\"speed\" must be 100, 85 or 70", {}},
        {"a switch as a number", R"({"captions": 1, "speed": 85})", true,
         "\"captions\" must be true or false: using the default false", slow},
        {"a switch as text", R"({"vibration": "false"})", true, "\"vibration\" must be true or false", {}},
        {"a switch as null", R"({"reduced_motion": null})", true, "\"reduced_motion\" must be true or false", {}},
        {"an unknown key", R"({"volume": 3, "speed": 85})", true, "unknown key \"volume\" left alone", slow},
        {"a list", R"([{"speed": 85}])", false, "not a JSON object", {}},
        {"a number", "85", false, "not a JSON object", {}},
        {"empty", "", false, "not a JSON object", {}},
        {"truncated", R"({"speed": 85, "capt)", false, "not a JSON object", {}},
        {"a zero byte", std::string("{\"speed\": 85}\0junk", 18), false, "a zero byte at offset 13", {}},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), false, "not a JSON object", {}},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        player_prefs p;
        std::vector<std::string> notes;
        // The result says whether the text was an object, not whether its values were good: a
        // refused value still returns true and shows up in the notes.
        EXPECT_EQ(prefs_from_json(c.text, p, notes), c.object);
        EXPECT_EQ(p, c.expected);
        if (*c.note) {
            // Each damaged case has one fault, so a second note would mean a good or missing key
            // was reported too. The check is an ASSERT because notes[0] is read next.
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
            // With a start position of 0, rfind can match nowhere but at the front, so this tests
            // for a prefix.
            EXPECT_EQ(notes[0].rfind("prefs.json: ", 0), 0u) << "the file names itself";
        } else {
            EXPECT_TRUE(notes.empty());
        }
    }
}

TEST(prefs_json, a_file_cut_at_any_length_is_read_whole_or_not_at_all) {
    const std::string full = prefs_to_json(sample_prefs());
    // The loop stops one short of the full text, so the longest cut lacks just the final newline
    // and is still a complete object.
    for (size_t n = 0; n < full.size(); ++n) {
        player_prefs p;
        std::vector<std::string> notes;
        const bool read = prefs_from_json(full.substr(0, n), p, notes);
        // only the newline after the closing brace may go
        if (read) {
            EXPECT_EQ(p, sample_prefs()) << "cut at " << n;
        } else {
            // A failed read must leave the output untouched. Values met before the cut, such as
            // the language, may not leak into p.
            EXPECT_EQ(p, player_prefs{}) << "cut at " << n;
        }
    }
}

// ---- the store in the data folder -------------------------------------------------------------

// A runtime on a fresh data folder, with general and the store started on it as the app starts
// them.
class prefs_store_test : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so general goes before the runtime it was built on,
    // and the folder outlives both.
    test::temp_folder dir{"prefs"};
    runtime rt;
    std::unique_ptr<general> gen;
    // The folder has to be set before start(), since the store reads prefs.json while it is being
    // constructed.
    void SetUp() override {
        make_headless(rt);
        rt.data.set_folder(dir.path);
    }
    // Can be called again in one test to play a restart: general and the store are built anew from
    // the same folder, while rt and its device settings carry over. Clearing the log first means
    // log() holds lines from the latest start onwards. The new general is built before the old one
    // is released.
    std::unique_ptr<prefs_store> start() {
        rt.log.clear_recent();
        gen = std::make_unique<general>(rt, 1000.f, 29);
        return std::make_unique<prefs_store>(rt);
    }
    std::string file() const { return dir.sub("prefs.json"); }
    const std::vector<std::string>& log() const { return rt.log.recent(); }
};

TEST_F(prefs_store_test, without_a_file_the_defaults_hold_and_nothing_is_written) {
    auto s = start();
    EXPECT_EQ(s->get(), player_prefs{});
    EXPECT_FALSE(fs::exists(file())) << "written only when the player changes something";
    EXPECT_FALSE(has_line_with(log(), "prefs.json"));
}

TEST_F(prefs_store_test, reduced_motion_starts_on_where_the_device_asks_for_it) {
    // The device's wish stands in for the default while there is no file. It stays true for the
    // second start below, so a false there can come from nowhere but the saved file.
    rt.device.reduced_motion = true;
    auto s = start();
    EXPECT_TRUE(s->get().reduced_motion);
    // the player's own choice, once written, wins over the device's wish
    player_prefs p = s->get();
    p.reduced_motion = false;
    s->set(p);
    ASSERT_TRUE(s->save());
    EXPECT_FALSE(start()->get().reduced_motion);
}

TEST_F(prefs_store_test, saved_preferences_come_back_at_the_next_start_with_their_language) {
    // A known device language, different from the one in sample_prefs(), so that both the switch
    // and the way back can be seen.
    rt.device.set_language("en");
    auto s = start();
    s->set(sample_prefs());
    EXPECT_EQ(rt.device.language_code, "zh-Hant") << "applied at once";
    EXPECT_EQ(rt.device.lang, language::chinese_traditional);
    ASSERT_TRUE(s->save());
    EXPECT_EQ(read_file(file()), prefs_to_json(sample_prefs()));

    // The runtime still holds zh-Hant from the first session. Without this reset the language
    // check after the restart would pass even if the store applied nothing.
    rt.device.set_language("en");
    auto again = start();
    EXPECT_EQ(again->get(), sample_prefs());
    EXPECT_EQ(rt.device.language_code, "zh-Hant");
    // The store has to note the device's language before it applies the saved one, or there would
    // be nothing to return to when the preference is emptied.
    EXPECT_EQ(again->device_language(), "en");

    // back to the device's: the language the device had at start
    player_prefs p = again->get();
    p.language = "";
    // The counter is compared with its value here, not with a fixed number, because applying the
    // saved language at the start may already have counted.
    const int before = again->language_changes;
    again->set(p);
    EXPECT_EQ(rt.device.language_code, "en");
    EXPECT_EQ(again->language_changes, before + 1);
    again->set(p);
    EXPECT_EQ(again->language_changes, before + 1) << "the same language is no change";
}

TEST_F(prefs_store_test, the_developers_language_is_what_the_devices_stands_for) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before start() reads the folder.
    std::ofstream(dir.sub("settings.json")) << R"({"language": "ko"})";
    rt.device.set_language("en");
    auto s = start();
    // The language in settings.json takes the place of the device's "en", and with no preference
    // set it is also the one in use.
    EXPECT_EQ(s->device_language(), "ko");
    EXPECT_EQ(rt.device.lang, language::korean);
}

TEST_F(prefs_store_test, a_damaged_file_gives_the_defaults_a_log_line_and_leaves_the_save_alone) {
    // a record on disk, byte for byte what the damaged preferences must not touch
    {
        auto s = start();
        // A value that is easy to recognise: general is rebuilt at each start below, so finding
        // 321 again proves the record was loaded from disk.
        gen->save1.hiscore[2] = 321;
        gen->save1.volume_se = 1;
        ASSERT_TRUE(gen->data_save());
    }
    const std::string save_before = read_file(dir.sub("save01"));
    const std::string settings_before = read_file(dir.sub("settings.json"));
    struct hostile_case {
        // The name goes to the trace, plant puts the damaged thing at the path it is given, and
        // line is a part of the log line that must follow.
        const char* name;
        std::function<void(const std::string& at)> plant;
        const char* line;
    };
    const std::string victim = dir.sub("victim");
    // The link's target holds valid preferences that differ from the defaults. If the store
    // followed the link, get() would return them and the case would fail, which a damaged target
    // could not show.
    std::ofstream(victim) << prefs_to_json(sample_prefs());
    // The first three can be read as files and fail on their content; the other four must be
    // refused at reading, the large one being 2 << 20 bytes, or 2 MiB, of spaces. An ASSERT inside
    // one of these lambdas ends the lambda and not the test.
    const hostile_case cases[] = {
        {"truncated", [](const std::string& at) { std::ofstream(at) << "{\"language\": \"fr\", \"spe"; },
         "prefs.json: not a JSON object: using the defaults"},
        {"wrong types",
         [](const std::string& at) { std::ofstream(at) << R"({"language": true, "speed": [], "captions": "yes"})"; },
         "prefs.json: \"speed\" must be 100, 85 or 70"},
        {"huge values", [](const std::string& at) { std::ofstream(at) << R"({"speed": 99999999999999999999})"; },
         "prefs.json: \"speed\" must be"},
        {"larger than any record", [](const std::string& at) { std::ofstream(at) << std::string(2 << 20, ' '); },
         "prefs.json: cannot be read"},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "prefs.json: cannot be read"},
        {"a link to good preferences",
         [&](const std::string& at) { ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0); },
         "prefs.json: cannot be read"},
        {"a folder", [](const std::string& at) { fs::create_directory(at); }, "prefs.json: cannot be read"},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the last case left, be it a file, a FIFO or a folder. For a link it
        // removes the link itself, so the victim file survives.
        fs::remove_all(file());
        c.plant(file());
        auto s = start();  // a FIFO with no writer must not hold the start-up
        EXPECT_EQ(s->get(), player_prefs{});
        EXPECT_TRUE(has_line_with(log(), c.line));
        EXPECT_EQ(gen->save1.hiscore[2], 321) << "the record loads as ever";
        EXPECT_EQ(read_file(dir.sub("save01")), save_before);
        EXPECT_EQ(read_file(dir.sub("settings.json")), settings_before);
        EXPECT_FALSE(fs::exists(dir.sub("save01.bak"))) << "no save was made";
    }
    // a save over a name held by something else is refused, and the thing is left as it was
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a FIFO");
        fs::remove_all(file());
        // The second pass makes the link, the first the FIFO. Both calls return 0 on success, so
        // one check serves for either.
        ASSERT_EQ(link ? ::symlink(victim.c_str(), file().c_str()) : ::mkfifo(file().c_str(), 0644), 0);
        auto s = start();
        s->set(sample_prefs());
        EXPECT_FALSE(s->save());
        EXPECT_TRUE(has_line_with(log(), "prefs.json: cannot be written"));
        // symlink_status looks at the link itself. Plain status would follow it to the victim, a
        // regular file, and fail the check although the link was still in place.
        EXPECT_NE(fs::symlink_status(file()).type(), fs::file_type::regular);
        EXPECT_EQ(read_file(victim), prefs_to_json(sample_prefs())) << "nothing written through the link";
    }
}

TEST_F(prefs_store_test, a_damaged_file_is_replaced_whole_by_the_next_change) {
    std::ofstream(file()) << "{\"speed\": 8";
    auto s = start();
    player_prefs p = s->get();
    p.speed = 85;
    s->set(p);
    ASSERT_TRUE(s->save());
    // The file must equal the full text for p: the cut-off start is gone, and the four preferences
    // not touched are written out with their defaults.
    EXPECT_EQ(read_file(file()), prefs_to_json(p));
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "no temporary left behind";
}

// ---- --pref -----------------------------------------------------------------------------------

TEST(prefs_option, pref_sets_a_preference_or_names_what_is_wrong) {
    struct pref_case {
        std::vector<std::string> args;
        // The start of the expected message, so a case may give the whole text or just its fixed
        // opening.
        const char* error;  // nullptr: taken
    };
    // Values are read more loosely than in the file: speed=085 counts as 85, and a switch takes 1,
    // 0 or true. Still, 85.0 is refused, language names are case-sensitive, and an empty value is
    // good for the language but not for the speed. Naming a preference twice is no error.
    const pref_case cases[] = {
        {{"--pref", "language=fr"}, nullptr},
        {{"--pref", "language="}, nullptr},
        {{"--pref", "language=zh-Hans", "--pref", "speed=70", "--pref", "captions=1", "--pref", "vibration=0",
          "--pref", "reduced_motion=true"},
         nullptr},
        {{"--pref", "speed=85", "--pref", "speed=100"}, nullptr},
        {{"--pref", "language=de"}, "--pref language must be empty or one of ja, en, zh-Hant, zh-Hans, ko, fr, not \"de\""},
        {{"--pref", "language=FR"}, "--pref language must be empty or one of"},
        {{"--pref", "speed=90"}, "--pref speed must be 100, 85 or 70, not \"90\""},
        {{"--pref", "speed=085"}, nullptr},
        {{"--pref", "speed=85.0"}, "--pref speed must be 100, 85 or 70, not \"85.0\""},
        {{"--pref", "speed=99999999999999999999999"}, "--pref speed must be 100, 85 or 70"},
        {{"--pref", "speed="}, "--pref speed must be 100, 85 or 70, not \"\""},
        {{"--pref", "captions=2"}, "--pref captions must be 1 or 0, not \"2\""},
        {{"--pref", "vibration=yes"}, "--pref vibration must be 1 or 0, not \"yes\""},
        {{"--pref", "volume=3"}, "--pref has no preference \"volume\""},
        {{"--pref", "speed"}, "--pref must be NAME=VALUE, such as speed=85, not \"speed\""},
        {{"--pref"}, "--pref needs a value"},
    };
    for (const pref_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // The option has to behave the same in all three frontends, with the same message.
        for (frontend f : {frontend::sim, frontend::window, frontend::shot}) {
            game_options o;
            std::string err;
            const bool ok = parse_options(f, c.args, o, err);
            EXPECT_EQ(ok, c.error == nullptr) << err;
            if (c.error) {
                // A find result of 0 means the message begins with the expected text.
                EXPECT_EQ(err.find(c.error), 0u) << err;
                EXPECT_EQ(err.find('\n'), std::string::npos) << "one line";
            }
        }
    }
}

TEST(prefs_option, the_page_takes_every_pref_of_its_address) {
    game_options o;
    std::string err;
    // Covers an escaped equals sign (%3D), plain ones, and another option standing between two
    // prefs. In pref=language=fr the first equals sign ends the option's name and the second
    // belongs to its value.
    ASSERT_TRUE(parse_address("?pref=speed%3D85&stage=night&pref=language=fr&pref=captions=1", o, err)) << err;
    // The pairs are kept as text and in the order given, which matters because a later value for
    // the same name wins.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"speed", "85"}, {"language", "fr"}, {"captions", "1"}};
    EXPECT_EQ(o.prefs, expected);
    // One bad value fails the whole address even though the pref before it was good. The message
    // says "pref" without the dashes used on the command line.
    EXPECT_FALSE(parse_address("?pref=speed=85&pref=speed=90", o, err));
    EXPECT_EQ(err, "in the address: pref speed must be 100, 85 or 70, not \"90\"");
}

TEST(prefs_option, the_start_applies_them_for_the_session_and_leaves_the_file_alone) {
    test::temp_folder data;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    game_options o;
    std::string err;
    // The language is given both ways: --lang sets what counts as the device's, and --pref goes on
    // top of it. Speed comes twice to show which one holds.
    ASSERT_TRUE(parse_options(frontend::sim,
                              {"--lang", "ja", "--pref", "language=fr", "--pref", "speed=85", "--pref", "speed=70",
                               "--pref", "vibration=0"},
                              o, err));
    o.asset_dir = KELPORA_ASSET_DIR;
    app a;
    ASSERT_TRUE(start_game(*rt, o, data.path, a, err)) << err;
    ASSERT_NE(a.prefs, nullptr);
    EXPECT_EQ(a.prefs->get().language, "fr");
    EXPECT_EQ(a.prefs->get().speed, 70) << "the last of a name counts";
    EXPECT_FALSE(a.prefs->get().vibration);
    // Preferences not named on the command line keep their defaults.
    EXPECT_TRUE(a.prefs->get().reduced_motion == false && a.prefs->get().captions == false);
    EXPECT_EQ(rt->device.lang, language::french);
    EXPECT_EQ(a.prefs->device_language(), "ja");
    // The speed is a percentage, so 70 gives a scale of 0.7.
    EXPECT_FLOAT_EQ(a.prefs->speed_scale(), 0.7f);
    EXPECT_FALSE(fs::exists(data.sub("prefs.json")));
}

// ---- the views ---------------------------------------------------------------------------------

TEST(prefs_views, the_trace_and_the_pages_state_name_every_preference) {
    test::temp_folder data;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--pref", "speed=70", "--pref", "captions=1"}, o, err));
    o.asset_dir = KELPORA_ASSET_DIR;
    app a;
    ASSERT_TRUE(start_game(*rt, o, data.path, a, err)) << err;
    json_writer trace, status;
    write_trace_line(trace, 1, a);
    // write_status_fields writes bare fields, so the caller opens and closes the object around
    // them. write_trace_line makes a complete object by itself.
    status.begin_object();
    write_status_fields(status, a);
    status.end_object();
    const auto line = nlohmann::json::parse(trace.out);
    const auto page = nlohmann::json::parse(status.out);
    // Comparing whole objects also catches a missing or an extra key, while the order of the keys
    // does not count.
    const nlohmann::json want = {{"language", ""}, {"reduced_motion", false}, {"speed", 70}, {"captions", true},
                                 {"vibration", true}};
    EXPECT_EQ(line.at("prefs"), want);
    EXPECT_EQ(page.at("prefs"), want);
    // after every field the line had before, so that those read as they always have
    const auto ordered = nlohmann::ordered_json::parse(trace.out);
    // The order is taken from an ordered_json, which keeps the keys as they were written; a plain
    // json object would sort them by name.
    std::vector<std::string> keys;
    for (const auto& item : ordered.items()) keys.push_back(item.key());
    // Gives the position of a key, or keys.size() when it is absent.
    const auto at = [&](const char* k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    EXPECT_GT(at("prefs"), at("log"));
    // Needed beside the check above: a missing "prefs" would get the position keys.size(), which
    // is still greater than that of "log".
    EXPECT_LT(at("prefs"), static_cast<long>(keys.size()));
}

}  // namespace
}  // namespace kw
