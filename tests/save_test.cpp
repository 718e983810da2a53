// The save store: the XML form, loading with defaults on any damage, the crash-safe write and
// when the game saves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/general.h"
#include "core/notice.h"
#include "loop/app.h"
#include "platform/runtime.h"
#include "tests/temp_folder.h"
#include "tools/save_worker_record.h"

// Tests how the player's record is kept, in layers: its XML text alone, then loading and saving
// through a general on a temporary folder, then the storage reads, the whole app, and at last a
// separate writer process killed mid-save. The fixture tests share one pattern: put files in the
// folder, start a general, which loads at once, then compare save1, the log lines, the waiting
// notices and the bytes on disk. The log is cleared before the step under test, so a line found
// afterwards comes from that step. Fixture texts are made by editing the XML of one sample record,
// so its values matter to many tests.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using temp_dir = kw::test::temp_folder;

// ASSERT_TRUE needs a void function, and a failure here ends just this helper: the calling test is
// marked failed but runs on.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

using kw::test::read_file;

// Every field away from its default, and no two array entries alike.
kw::save_data sample_record() {
    // Edits elsewhere search for these values: the first <int>7</int> in the XML is hiscore[0],
    // <int>4</int> is play_count[1], and the first <boolean>true</boolean> is check_howto[0]. The
    // character and volumes are within the ranges that loading accepts, so the record comes back
    // unchanged. Changing a value here means checking the texts passed to replaced().
    kw::save_data s;
    s.volume_se = 1;
    s.volume_bgm = 2;
    s.character = 4;
    s.menu_pic = 7;
    for (int i = 0; i < 16; ++i) {
        s.hiscore[i] = 100 * i + 7;
        s.play_count[i] = 3 * i + 1;
        s.check_howto[i] = i % 3 != 1;
    }
    s.review_dialog = true;
    return s;
}

// text with the first occurrence of from replaced by to; from must be there
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos) {
        // ADD_FAILURE rather than ASSERT, because a function that returns a value cannot use
        // ASSERT. The test goes on with the unedited text, already marked as failed.
        ADD_FAILURE() << "fixture text lacks: " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

// Compares whole lines: a log line that merely contains the text does not count, so tests for a
// path inside a line search with find instead.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

// A runtime with its data folder in a fresh temporary folder, and a general started on it the
// way the app starts one: defaults, then the file.
class save_store : public ::testing::Test {
protected:
    // Declared before rt and therefore destroyed after it, so the folder object outlives the
    // runtime that works in it.
    temp_dir dir;
    kw::runtime rt;

    void SetUp() override { rt.data.set_folder(dir.path); }
    std::string file() const { return rt.data.path("save01"); }
    // Clearing the log first means that log() afterwards holds the lines of this start alone,
    // which the tests that count lines rely on. The general is built on rt, so it must not outlive
    // the fixture; the tests keep it as a local.
    std::unique_ptr<kw::general> start() {
        rt.log.clear_recent();
        return std::make_unique<kw::general>(rt, 1000.f, 29);
    }
    // Starts a general on a file of this content.
    std::unique_ptr<kw::general> start_on(const std::string& content) {
        // The file has to be in place before start(), because the general loads it while starting.
        write_file(file(), content);
        return start();
    }
    const std::vector<std::string>& log() const { return rt.log.recent(); }
};

// ---- the XML form ---------------------------------------------------------------------

TEST(save_xml, fresh_record_is_written_in_the_serialisation_form) {
    // The expected text is spelled out byte for byte, indentation and final newline included, so a
    // change in the written form shows up here. The defaults it fixes are 3 for both volumes, 4
    // for menu_pic and zero or false for the rest.
    std::string want =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<save_data xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "  <volume_se>3</volume_se>\n"
        "  <volume_bgm>3</volume_bgm>\n"
        "  <character>0</character>\n"
        "  <menu_pic>4</menu_pic>\n";
    // The two int arrays differ in their tag alone and hold 16 entries each; hiscore comes before
    // play_count.
    for (const char* arr : {"hiscore", "play_count"}) {
        want += std::string("  <") + arr + ">\n";
        for (int i = 0; i < 16; ++i) want += "    <int>0</int>\n";
        want += std::string("  </") + arr + ">\n";
    }
    want += "  <check_howto>\n";
    for (int i = 0; i < 16; ++i) want += "    <boolean>false</boolean>\n";
    want += "  </check_howto>\n";
    want += "  <review_dialog>false</review_dialog>\n</save_data>\n";
    EXPECT_EQ(kw::save_to_xml(kw::save_data{}), want);
}

TEST(save_xml, every_field_survives_a_round_trip) {
    // Values at the edges of int and far outside normal play: hiscore alternates INT_MIN at even
    // and INT_MAX at odd indices, play_count runs from 0 down to -15. Parsing itself limits no
    // value; the range rules apply when a general loads the file.
    kw::save_data extremes;
    for (int i = 0; i < 16; ++i) {
        extremes.hiscore[i] = i % 2 ? INT_MAX : INT_MIN;
        extremes.play_count[i] = -i;
        extremes.check_howto[i] = true;
    }
    extremes.volume_se = 0;
    extremes.volume_bgm = 0;
    extremes.menu_pic = -12345;
    for (const kw::save_data& r : {sample_record(), extremes, kw::save_data{}}) {
        kw::save_data back;
        // The three records hold 1, 0 and 3 here, so 2 matches none of them. Without it the
        // default record would pass even if the parser never wrote the field, since back starts
        // out with the same 3.
        back.volume_se = 2;  // to be overwritten
        std::string err;
        ASSERT_TRUE(kw::save_from_xml(kw::save_to_xml(r), back, err)) << err;
        EXPECT_EQ(back, r) << kw::save_to_xml(back);
    }
}

TEST(save_xml, failed_parse_leaves_the_target_untouched) {
    // The target starts with values that differ from the defaults, so both a partial write and a
    // reset to defaults would be noticed.
    kw::save_data target = sample_record();
    std::string err;
    EXPECT_FALSE(kw::save_from_xml("<save_data><volume_se>x</volume_se></save_data>", target, err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(target, sample_record());
}

// How one value is read: the int form and the boolean form.
TEST(save_xml, value_forms) {
    struct int_case {
        const char* text;
        bool ok;
        int value;
    };
    // Whitespace around the number, character references, CDATA and comments are accepted, as they
    // all leave the plain text 2. A plus sign, a decimal point, hex, a second number and a
    // full-width digit are refused. The limits are tried one step to each side: 2147483647 reads,
    // 2147483648 does not, and likewise -2147483648 and -2147483649. The value column is not
    // looked at where ok is false.
    const int_case ints[] = {
        {"2", true, 2},          {" 2\r\n\t", true, 2},  {"-0", true, 0},   {"-2147483648", true, INT_MIN},
        {"2147483647", true, INT_MAX},                   {"&#50;", true, 2}, {"<![CDATA[2]]>", true, 2},
        {"2<!-- two -->", true, 2},                      {"", false, 0},    {"   ", false, 0},
        {"+2", false, 0},        {"2.0", false, 0},      {"0x2", false, 0}, {"2 3", false, 0},
        {"2147483648", false, 0}, {"-2147483649", false, 0},                {"99999999999999999999", false, 0},
        {"abc", false, 0},       {"２", false, 0},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        // A root with a single element is enough, because elements left out keep their defaults.
        // menu_pic is used as it has no range rule.
        std::string xml = std::string("<save_data><menu_pic>") + c.text + "</menu_pic></save_data>";
        kw::save_data r;
        std::string err;
        // ASSERT, because the value check below makes sense only after the expected outcome; err
        // carries the parser's reason when a good form is refused.
        ASSERT_EQ(kw::save_from_xml(xml, r, err), c.ok) << err;
        if (c.ok) {
            EXPECT_EQ(r.menu_pic, c.value);
        }
    }
    struct bool_case {
        const char* text;
        bool ok;
        bool value;
    };
    // Only the lower-case words count, with whitespace around them allowed. "1" is a valid boolean
    // in XML Schema but is refused here, as is "True".
    const bool_case bools[] = {
        {"true", true, true}, {"false", true, false}, {"\n true \n", true, true}, {"True", false, false},
        {"1", false, false},  {"yes", false, false},  {"", false, false},         {"truefalse", false, false},
    };
    for (const auto& c : bools) {
        SCOPED_TRACE(c.text);
        std::string xml = std::string("<save_data><review_dialog>") + c.text + "</review_dialog></save_data>";
        kw::save_data r;
        std::string err;
        ASSERT_EQ(kw::save_from_xml(xml, r, err), c.ok) << err;
        if (c.ok) {
            EXPECT_EQ(r.review_dialog, c.value);
        }
    }
}

// ---- loading ------------------------------------------------------------------------

TEST_F(save_store, first_start_without_a_file_keeps_the_defaults) {
    // Only save01 is required to stay absent: a first start does write settings.json into the same
    // folder.
    auto g = start();
    EXPECT_EQ(g->save1, kw::save_data{});
    EXPECT_TRUE(has_line(log(), "セーブファイルがありません"));
    EXPECT_FALSE(has_line(log(), "ロードしました"));
    EXPECT_FALSE(fs::exists(file())) << "loading must not create the file";
}

TEST_F(save_store, a_saved_record_loads_back_at_the_next_start) {
    {
        // The inner scope destroys this general before the next one starts, so the record can
        // reach the second start through the file alone.
        auto g = start();
        g->save1 = sample_record();
        // Drops the lines of the start, so the one checked below must come from data_save.
        rt.log.clear_recent();
        g->data_save();
        EXPECT_TRUE(has_line(log(), "セーブしました。"));
    }
    auto g = start();
    EXPECT_EQ(g->save1, sample_record());
    EXPECT_TRUE(has_line(log(), "ロードしました"));
    EXPECT_FALSE(fs::exists(file() + ".tmp"));
}

// While a replay plays the folder's writes are held: a save then writes nothing, and its log line
// must not claim that it did.
TEST_F(save_store, a_save_while_writes_are_held_writes_nothing_and_says_so) {
    auto g = start();
    g->save1 = sample_record();
    ASSERT_TRUE(g->data_save());
    // The first save replaced no earlier record and so made no backup. If one exists further down,
    // the held save must have made it.
    const std::string on_disk = read_file(file());

    rt.data.hold_writes = true;
    // Makes the record differ from the file, so an unheld save would have something to write and
    // the comparison with on_disk means something.
    g->save1.hiscore[kw::night] += 1000;
    rt.log.clear_recent();
    // A held save returns true: it is not a failure, and the log line is what tells it from a real
    // one.
    EXPECT_TRUE(g->data_save());
    EXPECT_FALSE(has_line(log(), "セーブしました。"));
    EXPECT_TRUE(has_line(log(), "the save is held while a replay plays: nothing written"));
    EXPECT_EQ(read_file(file()), on_disk);
    EXPECT_FALSE(fs::exists(rt.data.path(kw::general::BACKUP_FILE))) << "no backup either";

    rt.data.hold_writes = false;
    rt.log.clear_recent();
    // The change made during the hold is still in memory, and the first save after it carries that
    // change to disk.
    EXPECT_TRUE(g->data_save());
    EXPECT_TRUE(has_line(log(), "セーブしました。"));
    kw::save_data back;
    std::string err;
    ASSERT_TRUE(kw::save_from_xml(read_file(file()), back, err)) << err;
    EXPECT_EQ(back, g->save1);
}

TEST_F(save_store, a_save_replaces_the_whole_file) {
    auto g = start();
    g->save1 = sample_record();
    g->data_save();
    // Resets the record in memory and leaves the file alone. The default text is 37 bytes shorter
    // than the sample's, so a write that did not replace the whole file would leave a tail of the
    // old text.
    g->init_save_data();
    g->data_save();
    EXPECT_EQ(read_file(file()), kw::save_to_xml(kw::save_data{}));
}

TEST_F(save_store, elements_the_record_does_not_have_are_skipped) {
    std::string xml = kw::save_to_xml(sample_record());
    // Unknown elements are skipped with all they contain: the <int> nested in bonus_stage must not
    // end up in a field or an array.
    xml = replaced(xml, "  <volume_se>",
                   "  <!-- written by a later version -->\n"
                   "  <bonus_stage unlocked=\"true\"><stage><int>9</int></stage><name>x</name></bonus_stage>\n"
                   "  <volume_se>");
    // Strangers ahead of the first entry must not take up an index: hiscore[0] still has to load
    // as 7.
    xml = replaced(xml, "<hiscore>\n", "<hiscore>\n    <long>55</long>\n    <int_x>3</int_x>\n");
    // The contents of skipped elements are not checked as values, so "maybe" and the "abc" below
    // do no harm, while the same text in a known field would make the file unreadable.
    xml = replaced(xml, "</check_howto>", "  <boolean_x>maybe</boolean_x>\n  </check_howto>");
    xml = replaced(xml, "</save_data>", "  <volume_master>abc</volume_master>\n</save_data>");
    // A byte order mark ahead of the declaration and a DOCTYPE after it are both accepted.
    xml = replaced(xml, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
                   "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE save_data>\n");
    auto g = start_on(xml);
    EXPECT_EQ(g->save1, sample_record());
    EXPECT_TRUE(has_line(log(), "ロードしました"));
}

TEST_F(save_store, missing_elements_and_short_arrays_keep_their_defaults) {
    const kw::save_data s = sample_record();
    std::string xml = kw::save_to_xml(s);
    // The whole line is cut out, so the element is absent rather than empty; an empty value would
    // make the file unreadable.
    xml = replaced(xml, "  <menu_pic>7</menu_pic>\n", "");
    xml = replaced(xml, "  <review_dialog>true</review_dialog>\n", "");
    // play_count gone as a whole
    size_t a = xml.find("  <play_count>"), b = xml.find("</play_count>\n");
    ASSERT_NE(a, std::string::npos);
    // 14 is the length of the closing tag, 13 characters, plus its newline.
    xml.erase(a, b + 14 - a);
    // hiscore with only its first three entries, check_howto with four extra ones
    a = xml.find("<hiscore>\n") + 10;
    // a starts just past "<hiscore>\n" and moves over three newlines, so it ends at the start of
    // the fourth entry. Erasing from there up to the closing tag's indentation leaves 7, 107 and
    // 207.
    for (int i = 0; i < 3; ++i) a = xml.find("\n", a) + 1;
    b = xml.find("  </hiscore>");
    xml.erase(a, b - a);
    // These are entries 17 to 20 of an array of 16. Entries past the end are dropped without being
    // parsed: "abc" would make the file unreadable if it stood among the first 16.
    xml = replaced(xml, "</check_howto>", std::string(4, ' ') + "<boolean>false</boolean><boolean>abc</boolean>" +
                                              "<boolean>true</boolean><boolean>true</boolean></check_howto>");

    auto g = start_on(xml);
    kw::save_data want = s;
    want.menu_pic = 4;
    want.review_dialog = false;
    // An array that is missing as a whole behaves like one with no entries: all 16 values stay at
    // zero. The loop below does the same for hiscore from index 3 on.
    want.play_count.fill(0);
    for (int i = 3; i < 16; ++i) want.hiscore[i] = 0;
    EXPECT_EQ(g->save1, want) << xml;
    EXPECT_TRUE(has_line(log(), "ロードしました"));
}

TEST_F(save_store, a_later_duplicate_element_counts) {
    // The sample already holds a menu_pic of 7 further up, so the 1 placed before the closing tag
    // is the second one and wins.
    std::string xml = replaced(kw::save_to_xml(sample_record()), "</save_data>", "<menu_pic>1</menu_pic></save_data>");
    auto g = start_on(xml);
    EXPECT_EQ(g->save1.menu_pic, 1);
    EXPECT_EQ(g->save1.hiscore, sample_record().hiscore);
}

// A character outside the table or a volume outside the four steps would index past the end of
// a table later on; they load as their defaults. Other values are the store's business only.
TEST_F(save_store, values_used_as_table_indices_load_in_range) {
    struct range_case {
        const char* field;
        int stored;
        int loaded;
    };
    // character is valid from 0 to 4 and the volumes from 0 to 3. Anything else becomes the
    // default instead of the nearest valid value: a volume of -1 loads as 3, not as 0. menu_pic
    // has no such rule, so 99 and -3 stay as they are.
    const range_case cases[] = {
        {"character", 4, 4},   {"character", 5, 0},   {"character", 9, 0},   {"character", -1, 0},
        {"character", INT_MIN, 0}, {"volume_se", 0, 0}, {"volume_se", 4, 3},  {"volume_se", 7, 3},
        {"volume_se", -1, 3},  {"volume_bgm", 0, 0},  {"volume_bgm", 4, 3},  {"volume_bgm", INT_MAX, 3},
        {"menu_pic", 99, 99},  {"menu_pic", -3, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.stored));
        // The file holds just the field under test.
        std::string xml = std::string("<save_data><") + c.field + ">" + std::to_string(c.stored) + "</" + c.field +
                          "></save_data>";
        auto g = start_on(xml);
        const kw::save_data& s = g->save1;
        int got = std::string(c.field) == "character"    ? s.character
                  : std::string(c.field) == "volume_se"  ? s.volume_se
                  : std::string(c.field) == "volume_bgm" ? s.volume_bgm
                                                         : s.menu_pic;
        EXPECT_EQ(got, c.loaded);
        // A value out of range does not make the file unreadable: it still counts as loaded, and
        // no other field is lost.
        EXPECT_TRUE(has_line(log(), "ロードしました"));
    }
    kw::save_data hi;
    hi.hiscore[3] = -5;
    hi.play_count[0] = INT_MAX;
    auto g = start_on(kw::save_to_xml(hi));
    EXPECT_EQ(g->save1, hi) << "scores are kept as stored";
}

// Anything unreadable: the defaults stay, nothing of the file is taken over, and one log line
// names the file and the problem.
TEST_F(save_store, an_unreadable_file_leaves_the_defaults) {
    // This text loads without complaint, so in the cases made from it by one edit that edit is the
    // sole reason for the refusal.
    const std::string good = kw::save_to_xml(sample_record());
    std::string binary;
    // A fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
    kw::random_source noise(7);
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(noise.range_int(0, 256));
    // The little-endian byte order mark, then each byte of the text followed by a zero byte, which
    // is correct UTF-16 because the text is plain ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char ch : good) utf16 += std::string{ch, '\0'};
    // Grows to just over 900,000 bytes, about 300,000 open elements. That stays below 1 MiB, so it
    // is the nesting that has to be refused and not the size, and without exhausting the stack.
    std::string deep = "<save_data>";
    while (deep.size() < 900000) deep += "<a>";
    // The padding is a comment inside an otherwise good record: 1,100,000 bytes against a limit of
    // 1,048,576, so the size alone can be what refuses it.
    std::string huge = replaced(good, "</save_data>", "<!-- " + std::string(1100000, 'x') + " -->\n</save_data>");

    struct bad_case {
        const char* name;
        std::string content;
    };
    // Grouped by what is broken: no content, size, one value of the wrong form, wrong encoding,
    // and broken structure. The zero byte inside a value needs the explicit length 12, that is ten
    // characters of tag, the 7 and the zero; a plain literal would end at the zero and the case
    // would test nothing.
    const std::vector<bad_case> cases = {
        {"empty file", ""},
        {"only whitespace", "\n\n   \n"},
        {"only the declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"},
        {"binary garbage", binary},
        {"text garbage", "}{ not a save file <<< >>> &&&"},
        {"over 1 MiB", huge},
        {"int that is letters", replaced(good, "<volume_se>1<", "<volume_se>abc<")},
        {"element where a value belongs", replaced(good, "<volume_se>1<", "<volume_se><int>1</int><")},
        {"element after a value", replaced(good, "<character>4<", "<character>4<x/><")},
        {"empty value", replaced(good, "<menu_pic>7<", "<menu_pic><")},
        {"self-closed value", replaced(good, "<menu_pic>7</menu_pic>", "<menu_pic/>")},
        {"text where an array belongs", replaced(good, "<hiscore>\n", "<hiscore>\n7")},
        {"array entry that is letters", replaced(good, "<int>4</int>", "<int>four</int>")},
        {"array entry out of int range", replaced(good, "<int>7</int>", "<int>2147483648</int>")},
        {"boolean that is not a boolean", replaced(good, "<review_dialog>true<", "<review_dialog>yes<")},
        {"array boolean that is not a boolean", replaced(good, "<boolean>true</boolean>", "<boolean>1</boolean>")},
        {"latin-1 byte", replaced(good, "</save_data>", "<note>caf\xE9</note></save_data>")},
        {"overlong utf-8", replaced(good, "</save_data>", "<note>\xC0\xBC</note></save_data>")},
        {"utf-8 surrogate", replaced(good, "</save_data>", "<note>\xED\xA0\x80</note></save_data>")},
        {"utf-16", utf16},
        {"zero byte after the record", good + std::string(1, '\0') + "x"},
        {"zero byte inside a value", replaced(good, "<menu_pic>7", std::string("<menu_pic>7\0", 12))},
        {"other root", replaced(replaced(good, "<save_data ", "<save_datum "), "</save_data>", "</save_datum>")},
        {"two roots", good + "<save_data></save_data>\n"},
        {"text after the root", good + "tail"},
        {"closing tag of another element", replaced(good, "1</volume_se>", "1</volume_bgm>")},
        {"unclosed root", replaced(good, "</save_data>", "")},
        {"unclosed attribute", replaced(good, "xmlns:xsd=\"", "xmlns:xsd=")},
        {"nested a hundred thousand deep", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Catches an edit that changed nothing: the case would then load a good file and report a
        // misleading failure.
        ASSERT_NE(c.content, good);
        auto g = start_on(c.content);
        // No save runs in this test, so there is no backup to fall back on and the defaults are
        // what remains.
        EXPECT_EQ(g->save1, kw::save_data{});
        EXPECT_FALSE(has_line(log(), "ロードしました"));
        // Exactly one line may name the file: none would leave the player's loss unexplained, and
        // two would report the same damage twice.
        int naming = 0;
        for (const auto& l : log())
            if (l.find(file()) != std::string::npos) ++naming;
        EXPECT_EQ(naming, 1) << (log().empty() ? std::string("no log line") : log().back());
    }
}

TEST_F(save_store, a_directory_named_save01_is_neither_read_nor_written) {
    ASSERT_TRUE(fs::create_directory(file()));
    auto g = start();
    EXPECT_EQ(g->save1, kw::save_data{});
    EXPECT_FALSE(has_line(log(), "ロードしました"));
    // Something does hold the name, so it must not be reported as a first start without a file.
    EXPECT_FALSE(has_line(log(), "セーブファイルがありません"));
    ASSERT_FALSE(log().empty());
    EXPECT_NE(log().back().find(file()), std::string::npos) << log().back();

    g->save1 = sample_record();
    rt.log.clear_recent();
    g->data_save();
    EXPECT_FALSE(has_line(log(), "セーブしました。"));
    // One line for the failed save, and it has to name the path.
    ASSERT_EQ(log().size(), 1u);
    EXPECT_NE(log().back().find(file()), std::string::npos) << log().back();
    EXPECT_EQ(g->save1, sample_record()) << "the record stays in memory";
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_FALSE(fs::exists(file() + ".tmp"));
}

TEST_F(save_store, a_missing_data_folder_gives_defaults_and_a_failed_save) {
    std::string gone = dir.path + "/not_there";
    rt.data.set_folder(gone);
    auto g = start();
    EXPECT_EQ(g->save1, kw::save_data{});
    // For loading, a missing folder looks the same as a missing file. The difference shows up at
    // the save, which fails.
    EXPECT_TRUE(has_line(log(), "セーブファイルがありません"));

    g->save1 = sample_record();
    rt.log.clear_recent();
    g->data_save();
    EXPECT_FALSE(has_line(log(), "セーブしました。"));
    ASSERT_EQ(log().size(), 1u);
    EXPECT_NE(log().back().find(gone), std::string::npos) << log().back();
    EXPECT_EQ(g->save1, sample_record());
    EXPECT_FALSE(fs::exists(gone));
    // A second failure for the same reason. The list compared below must still hold a single
    // entry.
    g->data_save();
    EXPECT_EQ(g->notices_waiting, std::vector<kw::record_notice>{kw::record_notice::cannot_save_no_folder})
        << "told once: the game plays on with the record in memory";
}

TEST_F(save_store, a_data_folder_that_vanishes_while_the_game_runs_is_told_once) {
    const std::string folder = dir.path + "/data";
    fs::create_directory(folder);
    rt.data.set_folder(folder);
    auto g = start();
    g->save1 = sample_record();
    ASSERT_TRUE(g->data_save());
    fs::remove_all(folder);
    // Gives the next save something new to write after the folder is gone.
    g->save1.hiscore[3] = 42;
    EXPECT_FALSE(g->data_save());
    EXPECT_FALSE(g->data_save());
    EXPECT_EQ(g->notices_waiting, std::vector<kw::record_notice>{kw::record_notice::cannot_save_no_folder});
    EXPECT_EQ(g->save1.hiscore[3], 42);
    EXPECT_FALSE(fs::exists(folder)) << "the game makes no folder of its own";
}

TEST_F(save_store, a_leftover_temporary_file_is_never_read_and_a_stale_one_is_swept) {
    // the fixed name of earlier versions, and one of the unique names a killed write leaves
    const std::string legacy = file() + ".tmp", stale = file() + ".tmp-AbC123", fresh = file() + ".tmp-XyZ789";
    // A record cut at 300 bytes, as an interrupted write would leave it under the fixed name.
    write_file(legacy, kw::save_to_xml(sample_record()).substr(0, 300));
    // This one and the next are whole, readable records. If loading ever looked at them, save1
    // would hold the sample and not the defaults.
    write_file(stale, kw::save_to_xml(sample_record()));
    write_file(fresh, kw::save_to_xml(sample_record()));
    // a minute and more: no write takes that long, so it is no other game's write under way
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    fs::last_write_time(stale, old);
    {
        auto g = start();
        EXPECT_EQ(g->save1, kw::save_data{});
        EXPECT_TRUE(has_line(log(), "セーブファイルがありません"));
    }
    // The sweep happens at the start, before any save. Only age separates this file from the fresh
    // one, as both follow the pattern of the unique names.
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh)) << "a write under way in another game is left alone";
    EXPECT_TRUE(fs::exists(legacy)) << "nothing but our own unique names is removed";

    kw::save_data s = sample_record();
    // The leftovers hold a menu_pic of 7, so a loaded 1 proves that the record came from save01.
    s.menu_pic = 1;
    write_file(file(), kw::save_to_xml(s));
    auto g = start();
    EXPECT_EQ(g->save1, s);
    // the next save leaves no temporary file of its own behind
    g->data_save();
    // The fresh file is still there, so the check is not that no temporary name exists but that
    // this one is the sole one found.
    for (const auto& e : fs::directory_iterator(dir.path)) {
        const std::string n = e.path().filename().string();
        if (n.find(".tmp-") != std::string::npos) {
            EXPECT_EQ(e.path().string(), fresh);
        }
    }
    EXPECT_EQ(read_file(file()), kw::save_to_xml(s));
}

// ---- a record is never thrown away ----------------------------------------------------------

// The names in the data folder, sorted.
std::vector<std::string> folder_names(const std::string& folder) {
    // The order of a directory listing is unspecified, so the names are sorted to be comparable
    // with a fixed list.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string flipped_byte(std::string text) {
    // The byte 0xFF cannot occur in UTF-8, so the text becomes unreadable whatever stood in the
    // middle. The text must not be empty.
    text[text.size() / 2] = '\xff';
    return text;
}

TEST_F(save_store, each_save_keeps_the_record_it_replaces_as_the_backup) {
    auto g = start();
    kw::save_data first = sample_record(), second = sample_record();
    second.hiscore[kw::night] = 9000;
    g->save1 = first;
    ASSERT_TRUE(g->data_save());
    EXPECT_FALSE(fs::exists(file() + ".bak")) << "no earlier record: nothing to back up";
    g->save1 = second;
    ASSERT_TRUE(g->data_save());
    EXPECT_EQ(read_file(file()), kw::save_to_xml(second));
    EXPECT_EQ(read_file(file() + ".bak"), kw::save_to_xml(first));
    // saving the same record again keeps the older generation
    ASSERT_TRUE(g->data_save());
    // If a repeated save moved the files along, the backup would now equal save01 and the older
    // generation would be lost. The background notice can save an unchanged record, so this
    // matters in play.
    EXPECT_EQ(read_file(file() + ".bak"), kw::save_to_xml(first));
}

// A played record, a stray byte in the file, a background save: the record comes back from the
// backup and nothing of it is lost; the damaged file is kept aside before the save replaces it.
TEST_F(save_store, a_damaged_record_comes_back_from_the_backup_and_is_kept_aside) {
    kw::save_data older = sample_record(), newest = sample_record();
    older.hiscore[kw::kanagawa] = 120;
    newest.hiscore[kw::kanagawa] = 480;
    {
        auto g = start();
        g->save1 = older;
        ASSERT_TRUE(g->data_save());
        g->save1 = newest;
        ASSERT_TRUE(g->data_save());
    }
    // At this point save01 holds newest (480) and the backup holds older (120). The damage hits
    // save01, so 120 is the best that can come back.
    const std::string damaged = flipped_byte(read_file(file()));
    write_file(file(), damaged);

    auto g = start();
    EXPECT_EQ(g->save1, older) << "the backup holds the record before the last save";
    EXPECT_TRUE(has_line(log(), "ロードしました"));
    EXPECT_EQ(g->notices_waiting, std::vector<kw::record_notice>{kw::record_notice::restored});
    EXPECT_EQ(read_file(file()), damaged) << "the damaged file stays until the next save";

    // This save does three things in order: the damaged file moves to .damaged-1, the restored
    // record is written as save01, and the backup is left alone. Copying the damaged file over the
    // backup would destroy the last readable record.
    ASSERT_TRUE(g->data_save());
    EXPECT_EQ(read_file(file()), kw::save_to_xml(older));
    EXPECT_EQ(read_file(file() + ".damaged-1"), damaged);
    EXPECT_EQ(read_file(file() + ".bak"), kw::save_to_xml(older)) << "a damaged file is never the backup";
}

TEST_F(save_store, with_no_good_backup_the_damaged_record_is_kept_and_the_player_told) {
    struct case_ {
        const char* name;
        const char* backup;  // nullptr: none
    };
    for (const case_ c : {case_{"no backup", nullptr}, case_{"a damaged backup", "<save_data><volume_se>x"}}) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's folder, so the leftovers of the first are removed before
        // the second is set up.
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove_all(e.path());
        const std::string damaged = flipped_byte(kw::save_to_xml(sample_record()));
        write_file(file(), damaged);
        if (c.backup) write_file(file() + ".bak", c.backup);
        auto g = start();
        EXPECT_EQ(g->save1, kw::save_data{});
        // The notice is already waiting after the load, before any save has moved the file.
        EXPECT_EQ(g->notices_waiting, std::vector<kw::record_notice>{kw::record_notice::kept_aside});
        g->save1.play_count[0] = 1;
        ASSERT_TRUE(g->data_save());
        EXPECT_EQ(read_file(file() + ".damaged-1"), damaged);
        if (c.backup) {
            EXPECT_EQ(read_file(file() + ".bak"), c.backup) << "only a good record becomes the backup";
        } else {
            EXPECT_FALSE(fs::exists(file() + ".bak"));
        }
    }
}

TEST_F(save_store, only_the_last_few_damaged_copies_are_kept) {
    auto g = start();
    // Each round spoils save01 and saves over it, so round i puts aside a copy numbered i. Five
    // rounds with three kept leave 3, 4 and 5: the numbers go on rising and the lowest are
    // removed.
    for (int i = 1; i <= kw::general::DAMAGED_KEPT + 2; ++i) {
        write_file(file(), "damaged " + std::to_string(i));
        ASSERT_TRUE(g->data_save());
    }
    // There is no save01.bak in the list, because each file that a save replaced here was
    // unreadable.
    std::vector<std::string> want = {"save01", "settings.json"};
    for (int i = 3; i <= kw::general::DAMAGED_KEPT + 2; ++i) want.push_back("save01.damaged-" + std::to_string(i));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(folder_names(dir.path), want);
    EXPECT_EQ(read_file(file() + ".damaged-5"), "damaged 5");
}

// ---- a hostile data folder ----------------------------------------------------------------------

// Everything that may hold the save's name or a write's temporary name instead of a plain file.
TEST_F(save_store, a_name_held_by_anything_but_a_file_is_neither_read_nor_written_over) {
    const std::string victim = dir.path + "/victim";
    struct hostile_case {
        const char* name;
        std::function<bool(const std::string& at)> plant;  // false: cannot be made here
        const char* at;  // the name it takes
    };
    // The device case needs rights that an ordinary user lacks; a plant that fails is printed and
    // skipped instead of failing the test.
    const std::vector<hostile_case> cases = {
        {"a link to a good record", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
         "save01"},
        {"a FIFO", [](const std::string& at) { return ::mkfifo(at.c_str(), 0644) == 0; }, "save01"},
        {"a device", [](const std::string& at) { return ::mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
         "save01"},
        {"a folder", [](const std::string& at) { return fs::create_directory(at); }, "save01"},
    };
    // A good record behind the link, so following it would show up as a loaded sample instead of
    // the defaults.
    const std::string victim_text = kw::save_to_xml(sample_record());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the name save01 free, and the final listing must not see anything from
        // the case before.
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove_all(e.path());
        write_file(victim, victim_text);
        const std::string at = dir.path + "/" + c.at;
        if (!c.plant(at)) {
            std::printf("%s: cannot be made here (%s), not tried\n", c.name, std::strerror(errno));
            continue;
        }
        auto g = start();  // a FIFO with no writer must not hold the start-up
        EXPECT_EQ(g->save1, kw::save_data{}) << "nothing is read through it";
        EXPECT_FALSE(has_line(log(), "ロードしました"));
        EXPECT_FALSE(has_line(log(), "セーブファイルがありません"));
        ASSERT_FALSE(log().empty());

        g->save1.hiscore[0] = 77;
        rt.log.clear_recent();
        EXPECT_FALSE(g->data_save());
        EXPECT_FALSE(has_line(log(), "セーブしました。"));
        // The first refusal must not clear the way for a second attempt, nor add a second notice.
        EXPECT_FALSE(g->data_save()) << "and again";
        EXPECT_EQ(read_file(victim), victim_text) << "the link's target is untouched";
        EXPECT_EQ(fs::symlink_status(at).type() == fs::file_type::regular, false) << "still what it was";
        // Counts this one cause, so notices of other kinds do not disturb the check.
        const auto told = std::count(g->notices_waiting.begin(), g->notices_waiting.end(),
                                     kw::record_notice::cannot_save_not_a_file);
        EXPECT_EQ(told, 1) << "once per cause";
        // Neither a temporary file, a backup nor a damaged copy may be left by the two refused
        // saves. settings.json comes from the start itself.
        EXPECT_EQ(folder_names(dir.path), (std::vector<std::string>{"save01", "settings.json", "victim"})) << "nothing left behind";
    }
}

TEST_F(save_store, a_fifo_or_a_link_for_settings_gives_the_defaults_without_waiting) {
    const std::string settings = dir.path + "/settings.json", victim = dir.path + "/victim";
    // Valid settings with a page of their own, so reading through the link would make settings1
    // differ from the defaults.
    write_file(victim, R"({"developer_page": "https://example.com/taken"})");
    for (int link = 0; link < 2; ++link) {
        SCOPED_TRACE(link ? "a link" : "a FIFO");
        // In the first round there is nothing to remove, and fs::remove then just returns false.
        // In the second it takes away the FIFO.
        fs::remove(settings);
        ASSERT_EQ(link ? ::symlink(victim.c_str(), settings.c_str()) : ::mkfifo(settings.c_str(), 0644), 0);
        auto g = start();
        EXPECT_EQ(g->settings1, kw::game_settings{});
        bool named = false;
        for (const auto& l : log()) named |= l.find("settings.json: cannot be read") != std::string::npos;
        EXPECT_TRUE(named);
        // A start without settings writes the defaults to this name; with something else holding
        // it, that write must not happen either.
        EXPECT_NE(fs::symlink_status(settings).type(), fs::file_type::regular) << "left as it was";
    }
}

// A link planted at the temporary name of earlier versions, or at the backup's name: the game's
// writes never go through it, so its target keeps its content.
TEST_F(save_store, a_link_at_a_temporary_or_backup_name_is_never_written_through) {
    const std::string victim = dir.path + "/victim";
    for (const char* name : {"save01.tmp", "save01.bak", "save01.bak.tmp", "settings.json.tmp"}) {
        SCOPED_TRACE(name);
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove_all(e.path());
        write_file(victim, "precious");
        // Planted before the start, because settings.json is written during the start and its
        // temporary name is one of those tried.
        ASSERT_EQ(::symlink(victim.c_str(), (dir.path + "/" + name).c_str()), 0);
        auto g = start();
        g->save1 = sample_record();
        ASSERT_TRUE(g->data_save());
        // The second save has to differ from the first, or no backup would be made and the .bak
        // names would not be exercised.
        g->save1.hiscore[1] = 5;
        g->data_save();
        EXPECT_EQ(read_file(victim), "precious");
        EXPECT_EQ(read_file(file()), kw::save_to_xml(g->save1));
    }
}

TEST(storage_files, reads_take_only_regular_files_and_never_block) {
    temp_dir dir;
    kw::storage st;
    st.set_folder(dir.path);
    write_file(dir.path + "/plain", "text");
    ASSERT_EQ(::symlink((dir.path + "/plain").c_str(), (dir.path + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir.path + "/fifo").c_str(), 0644), 0);
    fs::create_directory(dir.path + "/folder");
    // One byte over the limit, the smallest size that must be refused.
    write_file(dir.path + "/big", std::string(kw::storage::MAX_FILE_BYTES + 1, 'x'));
    struct read_case {
        const char* name;
        kw::file_error want;
    };
    for (const read_case c : {read_case{"plain", kw::file_error::none}, read_case{"missing", kw::file_error::missing},
                              read_case{"link", kw::file_error::not_a_file}, read_case{"fifo", kw::file_error::not_a_file},
                              read_case{"folder", kw::file_error::not_a_file},
                              read_case{"big", kw::file_error::too_large}}) {
        SCOPED_TRACE(c.name);
        kw::io_error err;
        auto text = st.read(c.name, err);
        EXPECT_EQ(err.kind, c.want) << err.text;
        // Text comes back exactly when there is no error; a refused read must not hand out partial
        // content.
        EXPECT_EQ(text.has_value(), c.want == kw::file_error::none);
        if (c.want != kw::file_error::none) {
            EXPECT_NE(err.text.find(st.path(c.name)), std::string::npos) << err.text;
        }
    }
    kw::io_error err;
    // A device that never ends, opened by its full path. It must be refused for what it is, before
    // any reading, and not once the size limit is reached.
    EXPECT_FALSE(kw::read_regular_file("/dev/zero", 1 << 20, err));
    EXPECT_EQ(err.kind, kw::file_error::not_a_file);
}

TEST(storage_files, every_failure_of_the_system_has_its_cause) {
    struct errno_case {
        int e;
        kw::file_error want;
    };
    // The mapping is a plain function of errno, so causes such as a full disk can be checked
    // without producing them. Opening a link with O_NOFOLLOW gives ELOOP, hence not_a_file. A
    // missing name and a path that runs through a non-folder stay distinct causes.
    for (const errno_case c : {errno_case{ENOSPC, kw::file_error::no_space}, errno_case{EDQUOT, kw::file_error::no_space},
                               errno_case{EROFS, kw::file_error::read_only}, errno_case{EACCES, kw::file_error::read_only},
                               errno_case{EPERM, kw::file_error::read_only}, errno_case{EISDIR, kw::file_error::not_a_file},
                               errno_case{ELOOP, kw::file_error::not_a_file}, errno_case{ENOENT, kw::file_error::missing},
                               errno_case{ENOTDIR, kw::file_error::no_folder}, errno_case{EIO, kw::file_error::other}}) {
        SCOPED_TRACE(std::strerror(c.e));
        EXPECT_EQ(kw::file_error_of(c.e), c.want);
    }
}

// The browser keeps a copy of every file the game writes: it hears each name that changed, as
// the save store's writes, backups, moves and removals change them, and none for a write that failed.
std::vector<std::string> names_told;
// Copies the name into a string, because a string_view need not stay valid after the call. The
// list is shared by the whole file, so a test clears it before the step it measures.
void tell_name(std::string_view name) { names_told.emplace_back(name); }

TEST_F(save_store, every_name_a_save_changes_is_told_after_the_write) {
    // Set before the start, so that the names written while starting are heard as well.
    rt.data.after_write = &tell_name;
    using names = std::vector<std::string>;
    names_told.clear();
    auto g = start();
    EXPECT_EQ(names_told, names{"settings.json"}) << "the defaults written at the first start";

    struct save_case {
        const char* what;
        std::function<void()> before;
        names want;
    };
    // The lists are in order of events. Moving a file tells both its old and its new name, so an
    // unreadable record gives save01 and save01.damaged-1, then save01 again for the new record.
    // The backup is told before the record that replaces it.
    const save_case cases[] = {
        {"the first record", [] {}, {"save01"}},
        {"a changed record: the last one becomes the backup", [&] { g->save1.character = 2; }, {"save01.bak", "save01"}},
        {"an unreadable record is moved aside first", [&] { write_file(file(), "<save_data><character>x"); },
         {"save01", "save01.damaged-1", "save01"}},
        {"the fourth one aside: the oldest of them goes",
         [&] {
             // Follows the case that left damaged-1. The first two rounds add damaged-2 and
             // damaged-3; the third leaves a spoiled file for the measured save, which makes
             // damaged-4 and, with three kept, removes damaged-1.
             for (int i = 0; i < 3; ++i) {
                 write_file(file(), "<save_data><character>x");
                 if (i < 2) {
                     ASSERT_TRUE(g->data_save());
                 }
             }
         },
         {"save01", "save01.damaged-4", "save01.damaged-1", "save01"}},
    };
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        // Cleared after before(), whose own saves would otherwise be in the list.
        names_told.clear();
        ASSERT_TRUE(g->data_save());
        EXPECT_EQ(names_told, c.want);
    }

    // a write that fails tells nothing
    fs::remove(file());
    // A folder under the record's name makes the next save fail.
    fs::create_directory(file());
    names_told.clear();
    EXPECT_FALSE(g->data_save());
    EXPECT_TRUE(names_told.empty());
    rt.data.after_write = nullptr;
}

// A folder the game may read but not write (a read-only medium, or another user's folder).
TEST_F(save_store, a_folder_that_cannot_be_written_is_told_once) {
    auto g = start();
    g->save1 = sample_record();
    ASSERT_TRUE(g->data_save());
    g->save1.hiscore[2] = 1;
    // Gives one bool instead of using EXPECT, because it may run in a forked child whose test
    // failures would not reach the parent; there the result travels as the exit code.
    auto try_twice = [&] {
        const bool first = g->data_save(), second = g->data_save();
        return !first && !second && g->notices_waiting == std::vector<kw::record_notice>{
                                                              kw::record_notice::cannot_save_read_only};
    };
    if (::geteuid() != 0) {
        // The mode is put back before the result is checked, so the folder can be cleaned up
        // whatever the outcome.
        ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
        const bool told_once = try_twice();
        ::chmod(dir.path.c_str(), 0755);
        EXPECT_TRUE(told_once);
    } else {
        // root writes anywhere: the saves run in a child that has given up root for nobody
        ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
        // The child must still be able to read the record as another user, so that writing is the
        // one thing refused.
        ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child has its own copy of g and of the notices, so nothing it does there changes the
        // parent's. It leaves through _exit so that the fixture's destructors do not run a second
        // time on the shared folder.
        if (pid == 0) {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::_exit(try_twice() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: cannot become nobody; 1: not refused, or not told once";
    }
    // The change to hiscore[2] never reached the disk.
    EXPECT_EQ(read_file(file()), kw::save_to_xml(sample_record())) << "the record on disk is the last good one";
}

// The notices reach the screen in the player's language when the game starts.
TEST(save_notices, a_restored_record_is_told_on_the_title_in_the_players_language) {
    struct lang_case {
        const char* code;
        const char* starts;
    };
    for (const lang_case c : {lang_case{"en", "Your record could not be read; an earlier copy was restored"},
                              lang_case{"fr", "Votre sauvegarde n'a pas pu être lue"},
                              lang_case{"ja", "記録を読み込めなかったため"}}) {
        SCOPED_TRACE(c.code);
        temp_dir dir;
        kw::storage st;
        st.set_folder(dir.path);
        std::string err;
        // Sets the scene directly on disk: a good backup next to a save01 that breaks off inside
        // its first value, which is what leads to the restored notice.
        ASSERT_TRUE(st.write_atomic("save01.bak", kw::save_to_xml(sample_record()), err)) << err;
        write_file(st.path("save01"), "<save_data><volume_se>");
        kw::runtime rt;
        rt.device.screen_width = 1080;
        rt.device.screen_height = 1920;
        // The language has to be set before the app starts, as the notice is made from it.
        rt.device.set_language(c.code);
        rt.data.set_folder(dir.path);
        kw::app a;
        ASSERT_TRUE(kw::start_app(rt, KELPORA_ASSET_DIR, a, err)) << err;
        EXPECT_EQ(a.gen->save1, sample_record());
        for (int i = 0; i < 3; ++i) rt.frame(1.0f / 60);
        kw::notice_board* board = kw::notices(rt);
        ASSERT_TRUE(board);
        ASSERT_TRUE(board->showing());
        // rfind with position 0 can match only at the very start, so this tests the beginning of
        // the text and leaves its ending free.
        EXPECT_EQ(board->text_shown().rfind(c.starts, 0), 0u) << board->text_shown();
        EXPECT_TRUE(rt.objects.active_in_hierarchy(board->object));
        // it goes after its seconds
        for (int i = 0; i < 60 * 6; ++i) rt.frame(1.0f / 60);
        // Six seconds of frames at 60 per second have passed, and both the board's state and its
        // object must say that it is gone.
        EXPECT_FALSE(board->showing());
        EXPECT_FALSE(rt.objects.active_in_hierarchy(board->object));
    }
}

// Cut short anywhere before the root's closing tag the file is unreadable and the defaults stay;
// from there on it holds the whole record. Nothing in between loads part of the record.
TEST_F(save_store, a_file_cut_at_any_length_loads_all_or_nothing) {
    const kw::save_data s = sample_record();
    const std::string full = kw::save_to_xml(s);
    // The position just past the closing tag. Only the final newline follows it, so exactly two
    // lengths load: the text without that newline and the full text.
    const size_t complete = full.rfind("</save_data>") + std::string("</save_data>").size();
    // One general serves all the lengths; the loop repeats the two steps of a start, defaults and
    // then the file. Nothing is saved, so no backup can step in for a cut file.
    auto g = start();
    int checked = 0;
    for (size_t len = 0; len <= full.size(); ++len) {
        write_file(file(), full.substr(0, len));
        // Without the reset a refused file would leave the record of an earlier round in save1 and
        // hide a partial load.
        g->init_save_data();
        rt.log.clear_recent();
        g->data_load();
        bool loaded = has_line(log(), "ロードしました");
        const kw::save_data& want = len >= complete ? s : kw::save_data{};
        if (g->save1 != want || loaded != (len >= complete)) {
            ADD_FAILURE() << "cut at " << len << " of " << full.size() << (loaded ? " loaded" : " refused") << ":\n"
                          << full.substr(0, len);
            // Stops at the first bad length, as the neighbouring ones would most likely print the
            // same failure again.
            break;
        }
        ++checked;
    }
    // Lengths from 0 to the full size make size + 1 rounds, so this fails if the loop ended early.
    EXPECT_EQ(checked, static_cast<int>(full.size()) + 1);
}

// ---- when the game saves --------------------------------------------------------------

TEST(save_events, back_key_quits_without_saving_and_the_background_notice_saves) {
    temp_dir dir;
    kw::runtime rt;
    rt.device.screen_width = 1080;
    rt.device.screen_height = 1920;
    rt.data.set_folder(dir.path);
    kw::app a;
    std::string err;
    ASSERT_TRUE(kw::start_app(rt, KELPORA_ASSET_DIR, a, err)) << err;
    const std::string file = rt.data.path("save01");
    EXPECT_TRUE(has_line(rt.log.history(), "セーブファイルがありません"));

    // Changed in memory only, so that a save on the way out would leave a file behind and be
    // noticed.
    a.gen->save1.hiscore[kw::redfuji] = 321;
    a.gen->save1.play_count[kw::redfuji] = 4;
    for (int i = 0; i < 3; ++i) rt.frame(1.0f / 60);
    rt.device.back_key = true;
    for (int i = 0; i < 3; ++i) rt.frame(1.0f / 60);
    EXPECT_TRUE(rt.device.quit_requested);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(has_line(rt.log.history(), "セーブしました。"));

    // The app still runs after the quit request, so the same session can go on to the background
    // notice.
    rt.device.back_key = false;
    kw::send_background(rt, true);
    EXPECT_TRUE(has_line(rt.log.history(), "セーブしました。"));
    EXPECT_TRUE(has_line(rt.log.history(), "バックグランドに移行"));
    // The save is finished by the time send_background returns; no further frame is run.
    ASSERT_TRUE(fs::exists(file));
    kw::save_data back;
    ASSERT_TRUE(kw::save_from_xml(read_file(file), back, err)) << err;
    EXPECT_EQ(back, a.gen->save1);
    EXPECT_EQ(back.hiscore[kw::redfuji], 321);
}

// ---- a writer killed at random moments --------------------------------------------------

struct worker {
    // Stays -1 when the worker could not be started. The caller must check it before signalling:
    // kill with -1 addresses every process the caller may signal.
    pid_t pid = -1;
    int out = -1;  // read end of the worker's standard output
};

worker spawn_worker(const std::string& folder) {
    worker w;
    int p[2];
    // Close-on-exec keeps both pipe ends out of the worker. The copy made by dup2 on descriptor 1
    // does not carry the flag, so standard output is the one end the worker keeps.
    if (::pipe2(p, O_CLOEXEC) != 0) return w;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    // A local copy, because argv wants writable char pointers.
    std::string path = KELPORA_SAVE_WORKER;
    std::vector<char*> argv = {path.data(), const_cast<char*>(folder.c_str()), nullptr};
    if (posix_spawn(&w.pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) w.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    // With the parent's write end closed, a worker that dies gives end of file on this pipe
    // instead of a wait. The caller closes this end.
    w.out = p[0];
    return w;
}

// true when the worker has reported its first save within the time
bool wait_ready(const worker& w, int timeout_ms) {
    pollfd pf{w.out, POLLIN, 0};
    // Both a timeout and an error count as not ready.
    if (::poll(&pf, 1, timeout_ms) != 1) return false;
    char c;
    // poll also wakes when the worker has ended; read then returns 0, which counts as not ready.
    return ::read(w.out, &c, 1) == 1;
}

TEST(save_kill, a_writer_killed_at_any_moment_leaves_a_complete_record) {
    temp_dir dir;
    kw::storage store;
    store.set_folder(dir.path);
    const std::string file = store.path("save01");
    std::string err;
    // Record 0 is there before the first worker, so save01 must be readable after each kill, even
    // one that lands before any save.
    ASSERT_TRUE(store.write_atomic("save01", kw::save_to_xml(kw_test::worker_record(0)), err)) << err;

    // The seed fixes the delays, but where in a write a kill lands still depends on the machine.
    kw::random_source rng(20240611);
    constexpr int KILLS = 240;
    int last = 0, torn = 0;
    size_t temporaries_before = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int kill_no = 0; kill_no < KILLS; ++kill_no) {
        worker w = spawn_worker(dir.path);
        ASSERT_GT(w.pid, 0) << "cannot start " << KELPORA_SAVE_WORKER;
        // one kill in four may land anywhere from start-up on; the others hit the save loop
        if (kill_no % 4 != 0) {
            // Waiting for the report puts 180 of the 240 kills into the save loop; the other 60
            // may hit the worker while it starts.
            EXPECT_TRUE(wait_ready(w, 5000)) << "worker did not start saving";
        }
        // Up to about one and a half milliseconds, to spread the kills over the steps of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(rng.range_int(0, 1500)));
        ::kill(w.pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(w.pid, &status, 0), w.pid);
        ::close(w.out);
        // The worker must have died from this signal. Had it ended by itself, its exit code would
        // point to a failed load or save, and the kill would have tested nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "worker ended by itself with code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
            << " (3: the stored record did not load, 4: a save failed)";

        size_t temporaries = 0;
        for (const auto& e : fs::directory_iterator(dir.path))
            temporaries += e.path().filename().string().find(".tmp-") != std::string::npos;
        // Leftover temporaries pile up over the kills, so it is the growth since the last round
        // that shows a write interrupted before its rename.
        if (temporaries > temporaries_before) ++torn;
        temporaries_before = temporaries;
        kw::save_data got;
        ASSERT_TRUE(kw::save_from_xml(read_file(file), got, err)) << "after kill " << kill_no << ": " << err;
        // hiscore[0] is the number of the record, from which all its other fields can be built
        // again. A file mixed from two records therefore differs from worker_record(k).
        int k = got.hiscore[0];
        ASSERT_EQ(got, kw_test::worker_record(k)) << "after kill " << kill_no << ": a mixed record";
        // Equal is allowed, as a kill may land before the worker has finished a new save. A
        // smaller number would mean that a finished save was undone.
        ASSERT_GE(k, last) << "after kill " << kill_no << ": an older record came back";
        // the backup, once there, is always a whole record from before the save01 on disk
        if (fs::exists(file + ".bak")) {
            kw::save_data bak;
            ASSERT_TRUE(kw::save_from_xml(read_file(file + ".bak"), bak, err)) << "after kill " << kill_no << ": " << err;
            ASSERT_EQ(bak, kw_test::worker_record(bak.hiscore[0])) << "after kill " << kill_no << ": a mixed backup";
            // The backup may equal the record on disk, when a kill lands after the backup is made
            // and before save01 is replaced, but it may not be newer.
            ASSERT_LE(bak.hiscore[0], k) << "after kill " << kill_no;
        }
        last = k;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // the kills must have hit writes in progress, or the test proves nothing
    EXPECT_GT(torn, 0) << "no kill landed between the temporary write and the rename";
    // More than 120 new records over 240 kills, so the kills met a working writer and not one that
    // hardly got going.
    EXPECT_GT(last, KILLS / 2) << "the workers hardly saved";
    std::printf("%d kills in %.2f s, %d records written, %d kills left a temporary file\n", KILLS, secs, last, torn);
}

}  // namespace
