// The desktop's outside services: the link launcher starts xdg-open with an argument list, never
// through a shell; the share has no sheet and leaves the picture in the data folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/desktop/open_url.h"
#include "platform/runtime.h"
#include "tests/test_app.h"

namespace kw {
namespace {

// ---- the desktop's launcher -------------------------------------------------------------------------

struct links_desktop : testing::Test {
    test::temp_folder dir;
    std::string fake, out;
    runtime rt;
    desktop_opener opener;
    void SetUp() override {
        // stands in for xdg-open: writes how many arguments it got and each on its own line
        fake = dir.path + "/fake-open";
        out = dir.path + "/args.txt";
        std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out << "'\n";
        ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
        install_desktop_outside(rt, opener);
        opener.program = fake;
    }
    std::string read_out() {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(links_desktop, the_link_is_one_argument_and_never_a_command) {
    // what a shell would run: a command substitution, a second command, a background job; the
    // characters that can stand in a link (backticks, pipes and redirections cannot) all stay in
    const std::string link = "https://example.com/?q=$(touch$IFS" + dir.path + "/pwned)&a=;touch$IFS" + dir.path +
                             "/pwned2&b=x&touch$IFS" + dir.path + "/pwned3&c='x'";
    ASSERT_TRUE(rt.outside.opener.open(link, rt.log));
    opener.reap(true);
    EXPECT_EQ(opener.running(), 0u);
    EXPECT_EQ(read_out(), "1\n" + link + "\n");
    for (const char* f : {"/pwned", "/pwned2", "/pwned3"})
        EXPECT_FALSE(std::filesystem::exists(dir.path + f)) << f;
    EXPECT_EQ(rt.log.history().back(), "link: opened " + link);
}

TEST_F(links_desktop, a_refused_link_starts_nothing_and_a_missing_opener_is_reported) {
    EXPECT_FALSE(rt.outside.opener.open("javascript:alert(1)", rt.log));
    EXPECT_EQ(opener.running(), 0u);
    EXPECT_FALSE(std::filesystem::exists(out));
    opener.program = dir.path + "/no-such-opener";
    EXPECT_FALSE(rt.outside.opener.open("https://example.com", rt.log));
    EXPECT_EQ(rt.log.history().back().rfind("link: cannot be opened (" + opener.program + ": ", 0), 0u)
        << rt.log.history().back();
    EXPECT_EQ(rt.outside.sheet.open("t", "", "p"), share_outcome::saved_only) << "the desktop has no share sheet";
}

}  // namespace
}  // namespace kw
