// The save store: the XML form, loading with defaults on any damage, the crash-safe write and
// when the game saves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
#include "loop/app.h"
#include "platform/runtime.h"
#include "tools/save_worker_record.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct temp_dir {
    std::string path;
    temp_dir() {
        std::string t = (fs::temp_directory_path() / "kelpora_save_XXXXXX").string();
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) std::abort();
        path = buf.data();
    }
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every field away from its default, and no two array entries alike.
kw::save_data sample_record() {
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
        ADD_FAILURE() << "fixture text lacks: " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

// A runtime with its data folder in a fresh temporary folder, and a general started on it the
// way the app starts one: defaults, then the file.
class save_store : public ::testing::Test {
protected:
    temp_dir dir;
    kw::runtime rt;

    void SetUp() override { rt.data.set_folder(dir.path); }
    std::string file() const { return rt.data.path("save01"); }
    std::unique_ptr<kw::general> start() {
        rt.log.clear_recent();
        return std::make_unique<kw::general>(rt, 1000.f, 29);
    }
    // Starts a general on a file of this content.
    std::unique_ptr<kw::general> start_on(const std::string& content) {
        write_file(file(), content);
        return start();
    }
    const std::vector<std::string>& log() const { return rt.log.recent(); }
};

// ---- the XML form ---------------------------------------------------------------------

TEST(save_xml, fresh_record_is_written_in_the_serialisation_form) {
    std::string want =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<save_data xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "  <volume_se>3</volume_se>\n"
        "  <volume_bgm>3</volume_bgm>\n"
        "  <character>0</character>\n"
        "  <menu_pic>4</menu_pic>\n";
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
        back.volume_se = 2;  // to be overwritten
        std::string err;
        ASSERT_TRUE(kw::save_from_xml(kw::save_to_xml(r), back, err)) << err;
        EXPECT_EQ(back, r) << kw::save_to_xml(back);
    }
}

TEST(save_xml, failed_parse_leaves_the_target_untouched) {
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
        std::string xml = std::string("<save_data><menu_pic>") + c.text + "</menu_pic></save_data>";
        kw::save_data r;
        std::string err;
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
    auto g = start();
    EXPECT_EQ(g->save1, kw::save_data{});
    EXPECT_TRUE(has_line(log(), "セーブファイルがありません"));
    EXPECT_FALSE(has_line(log(), "ロードしました"));
    EXPECT_FALSE(fs::exists(file())) << "loading must not create the file";
}

TEST_F(save_store, a_saved_record_loads_back_at_the_next_start) {
    {
        auto g = start();
        g->save1 = sample_record();
        rt.log.clear_recent();
        g->data_save();
        EXPECT_TRUE(has_line(log(), "セーブしました。"));
    }
    auto g = start();
    EXPECT_EQ(g->save1, sample_record());
    EXPECT_TRUE(has_line(log(), "ロードしました"));
    EXPECT_FALSE(fs::exists(file() + ".tmp"));
}

TEST_F(save_store, a_save_replaces_the_whole_file) {
    auto g = start();
    g->save1 = sample_record();
    g->data_save();
    g->init_save_data();
    g->data_save();
    EXPECT_EQ(read_file(file()), kw::save_to_xml(kw::save_data{}));
}

TEST_F(save_store, elements_the_record_does_not_have_are_skipped) {
    std::string xml = kw::save_to_xml(sample_record());
    xml = replaced(xml, "  <volume_se>",
                   "  <!-- written by a later version -->\n"
                   "  <bonus_stage unlocked=\"true\"><stage><int>9</int></stage><name>x</name></bonus_stage>\n"
                   "  <volume_se>");
    xml = replaced(xml, "<hiscore>\n", "<hiscore>\n    <long>55</long>\n    <int_x>3</int_x>\n");
    xml = replaced(xml, "</check_howto>", "  <boolean_x>maybe</boolean_x>\n  </check_howto>");
    xml = replaced(xml, "</save_data>", "  <volume_master>abc</volume_master>\n</save_data>");
    xml = replaced(xml, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
                   "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE save_data>\n");
    auto g = start_on(xml);
    EXPECT_EQ(g->save1, sample_record());
    EXPECT_TRUE(has_line(log(), "ロードしました"));
}

TEST_F(save_store, missing_elements_and_short_arrays_keep_their_defaults) {
    const kw::save_data s = sample_record();
    std::string xml = kw::save_to_xml(s);
    xml = replaced(xml, "  <menu_pic>7</menu_pic>\n", "");
    xml = replaced(xml, "  <review_dialog>true</review_dialog>\n", "");
    // play_count gone as a whole
    size_t a = xml.find("  <play_count>"), b = xml.find("</play_count>\n");
    ASSERT_NE(a, std::string::npos);
    xml.erase(a, b + 14 - a);
    // hiscore with only its first three entries, check_howto with four extra ones
    a = xml.find("<hiscore>\n") + 10;
    for (int i = 0; i < 3; ++i) a = xml.find("\n", a) + 1;
    b = xml.find("  </hiscore>");
    xml.erase(a, b - a);
    xml = replaced(xml, "</check_howto>", std::string(4, ' ') + "<boolean>false</boolean><boolean>abc</boolean>" +
                                              "<boolean>true</boolean><boolean>true</boolean></check_howto>");

    auto g = start_on(xml);
    kw::save_data want = s;
    want.menu_pic = 4;
    want.review_dialog = false;
    want.play_count.fill(0);
    for (int i = 3; i < 16; ++i) want.hiscore[i] = 0;
    EXPECT_EQ(g->save1, want) << xml;
    EXPECT_TRUE(has_line(log(), "ロードしました"));
}

TEST_F(save_store, a_later_duplicate_element_counts) {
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
    const range_case cases[] = {
        {"character", 4, 4},   {"character", 5, 0},   {"character", 9, 0},   {"character", -1, 0},
        {"character", INT_MIN, 0}, {"volume_se", 0, 0}, {"volume_se", 4, 3},  {"volume_se", 7, 3},
        {"volume_se", -1, 3},  {"volume_bgm", 0, 0},  {"volume_bgm", 4, 3},  {"volume_bgm", INT_MAX, 3},
        {"menu_pic", 99, 99},  {"menu_pic", -3, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.stored));
        std::string xml = std::string("<save_data><") + c.field + ">" + std::to_string(c.stored) + "</" + c.field +
                          "></save_data>";
        auto g = start_on(xml);
        const kw::save_data& s = g->save1;
        int got = std::string(c.field) == "character"    ? s.character
                  : std::string(c.field) == "volume_se"  ? s.volume_se
                  : std::string(c.field) == "volume_bgm" ? s.volume_bgm
                                                         : s.menu_pic;
        EXPECT_EQ(got, c.loaded);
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
    const std::string good = kw::save_to_xml(sample_record());
    std::string binary;
    kw::random_source noise(7);
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(noise.range_int(0, 256));
    std::string utf16 = "\xFF\xFE";
    for (char ch : good) utf16 += std::string{ch, '\0'};
    std::string deep = "<save_data>";
    while (deep.size() < 900000) deep += "<a>";
    std::string huge = replaced(good, "</save_data>", "<!-- " + std::string(1100000, 'x') + " -->\n</save_data>");

    struct bad_case {
        const char* name;
        std::string content;
    };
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
        ASSERT_NE(c.content, good);
        auto g = start_on(c.content);
        EXPECT_EQ(g->save1, kw::save_data{});
        EXPECT_FALSE(has_line(log(), "ロードしました"));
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
    EXPECT_FALSE(has_line(log(), "セーブファイルがありません"));
    ASSERT_FALSE(log().empty());
    EXPECT_NE(log().back().find(file()), std::string::npos) << log().back();

    g->save1 = sample_record();
    rt.log.clear_recent();
    g->data_save();
    EXPECT_FALSE(has_line(log(), "セーブしました。"));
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
    EXPECT_TRUE(has_line(log(), "セーブファイルがありません"));

    g->save1 = sample_record();
    rt.log.clear_recent();
    g->data_save();
    EXPECT_FALSE(has_line(log(), "セーブしました。"));
    ASSERT_EQ(log().size(), 1u);
    EXPECT_NE(log().back().find(gone), std::string::npos) << log().back();
    EXPECT_EQ(g->save1, sample_record());
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(save_store, a_leftover_temporary_file_is_never_read) {
    write_file(file() + ".tmp", kw::save_to_xml(sample_record()).substr(0, 300));
    {
        auto g = start();
        EXPECT_EQ(g->save1, kw::save_data{});
        EXPECT_TRUE(has_line(log(), "セーブファイルがありません"));
    }
    kw::save_data s = sample_record();
    s.menu_pic = 1;
    write_file(file(), kw::save_to_xml(s));
    write_file(file() + ".tmp", kw::save_to_xml(sample_record()));
    auto g = start();
    EXPECT_EQ(g->save1, s);
    // the next save goes through the temporary name and leaves none behind
    g->data_save();
    EXPECT_FALSE(fs::exists(file() + ".tmp"));
    EXPECT_EQ(read_file(file()), kw::save_to_xml(s));
}

// Cut short anywhere before the root's closing tag the file is unreadable and the defaults stay;
// from there on it holds the whole record. Nothing in between loads part of the record.
TEST_F(save_store, a_file_cut_at_any_length_loads_all_or_nothing) {
    const kw::save_data s = sample_record();
    const std::string full = kw::save_to_xml(s);
    const size_t complete = full.rfind("</save_data>") + std::string("</save_data>").size();
    auto g = start();
    int checked = 0;
    for (size_t len = 0; len <= full.size(); ++len) {
        write_file(file(), full.substr(0, len));
        g->init_save_data();
        rt.log.clear_recent();
        g->data_load();
        bool loaded = has_line(log(), "ロードしました");
        const kw::save_data& want = len >= complete ? s : kw::save_data{};
        if (g->save1 != want || loaded != (len >= complete)) {
            ADD_FAILURE() << "cut at " << len << " of " << full.size() << (loaded ? " loaded" : " refused") << ":\n"
                          << full.substr(0, len);
            break;
        }
        ++checked;
    }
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

    a.gen->save1.hiscore[kw::redfuji] = 321;
    a.gen->save1.play_count[kw::redfuji] = 4;
    for (int i = 0; i < 3; ++i) rt.frame(1.0f / 60);
    rt.device.back_key = true;
    for (int i = 0; i < 3; ++i) rt.frame(1.0f / 60);
    EXPECT_TRUE(rt.device.quit_requested);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(has_line(rt.log.history(), "セーブしました。"));

    rt.device.back_key = false;
    kw::send_background(rt, true);
    EXPECT_TRUE(has_line(rt.log.history(), "セーブしました。"));
    EXPECT_TRUE(has_line(rt.log.history(), "バックグランドに移行"));
    ASSERT_TRUE(fs::exists(file));
    kw::save_data back;
    ASSERT_TRUE(kw::save_from_xml(read_file(file), back, err)) << err;
    EXPECT_EQ(back, a.gen->save1);
    EXPECT_EQ(back.hiscore[kw::redfuji], 321);
}

// ---- a writer killed at random moments --------------------------------------------------

struct worker {
    pid_t pid = -1;
    int out = -1;  // read end of the worker's standard output
};

worker spawn_worker(const std::string& folder) {
    worker w;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return w;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    std::string path = KELPORA_SAVE_WORKER;
    std::vector<char*> argv = {path.data(), const_cast<char*>(folder.c_str()), nullptr};
    if (posix_spawn(&w.pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) w.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    w.out = p[0];
    return w;
}

// true when the worker has reported its first save within the time
bool wait_ready(const worker& w, int timeout_ms) {
    pollfd pf{w.out, POLLIN, 0};
    if (::poll(&pf, 1, timeout_ms) != 1) return false;
    char c;
    return ::read(w.out, &c, 1) == 1;
}

TEST(save_kill, a_writer_killed_at_any_moment_leaves_a_complete_record) {
    temp_dir dir;
    kw::storage store;
    store.set_folder(dir.path);
    const std::string file = store.path("save01");
    std::string err;
    ASSERT_TRUE(store.write_atomic("save01", kw::save_to_xml(kw_test::worker_record(0)), err)) << err;

    kw::random_source rng(20240611);
    constexpr int KILLS = 240;
    int last = 0, torn = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int kill_no = 0; kill_no < KILLS; ++kill_no) {
        worker w = spawn_worker(dir.path);
        ASSERT_GT(w.pid, 0) << "cannot start " << KELPORA_SAVE_WORKER;
        // one kill in four may land anywhere from start-up on; the others hit the save loop
        if (kill_no % 4 != 0) {
            EXPECT_TRUE(wait_ready(w, 5000)) << "worker did not start saving";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng.range_int(0, 1500)));
        ::kill(w.pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(w.pid, &status, 0), w.pid);
        ::close(w.out);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "worker ended by itself with code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
            << " (3: the stored record did not load, 4: a save failed)";

        if (fs::exists(file + ".tmp")) ++torn;
        kw::save_data got;
        ASSERT_TRUE(kw::save_from_xml(read_file(file), got, err)) << "after kill " << kill_no << ": " << err;
        int k = got.hiscore[0];
        ASSERT_EQ(got, kw_test::worker_record(k)) << "after kill " << kill_no << ": a mixed record";
        ASSERT_GE(k, last) << "after kill " << kill_no << ": an older record came back";
        last = k;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // the kills must have hit writes in progress, or the test proves nothing
    EXPECT_GT(torn, 0) << "no kill landed between the temporary write and the rename";
    EXPECT_GT(last, KILLS / 2) << "the workers hardly saved";
    std::printf("%d kills in %.2f s, %d records written, %d kills left a temporary file\n", KILLS, secs, last, torn);
}

}  // namespace
