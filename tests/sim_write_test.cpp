// The simulator's output when it cannot be written: a full disk, /dev/full, a reader that went
// away. Each ends the run with one line on standard error and exit code 1, never a trace cut off
// with a success, and never a death by SIGPIPE.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sim.h"

extern char** environ;

namespace kw {
namespace {

// A stream that takes `room` bytes and then fails every write as a full disk does.
class full_after : public std::streambuf {
public:
    explicit full_after(size_t room) : room_(room) {}
    size_t taken = 0;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const size_t fits = std::min(room_ - taken, static_cast<size_t>(n));
        taken += fits;
        if (fits < static_cast<size_t>(n)) errno = ENOSPC;
        return static_cast<std::streamsize>(fits);
    }

private:
    size_t room_;
};

size_t lines_in(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(sim_write, a_stream_that_fills_up_ends_the_run_with_one_line) {
    struct full_case {
        const char* name;
        std::vector<std::string> args;
        size_t room;  // bytes standard output takes
        const char* mentions;
    };
    const full_case cases[] = {
        {"trace_at_the_first_line", {"--ticks", "60", "--trace", "-"}, 0, "--trace - (standard output): cannot be written"},
        {"trace_mid_run", {"--ticks", "60", "--trace", "-"}, 20000, "--trace - (standard output): cannot be written"},
        {"summary_only", {"--ticks", "2"}, 10, "standard output: the summary cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        full_after sink(c.room);
        std::ostream out(&sink);
        std::ostringstream errs;
        EXPECT_EQ(sim_main(c.args, out, errs), 1);
        const std::string e = errs.str();
        EXPECT_NE(e.find(c.mentions), std::string::npos) << e;
        EXPECT_NE(e.find("No space left on device"), std::string::npos) << e;
        EXPECT_EQ(lines_in(e), 1u) << e;
        EXPECT_EQ(sink.taken, c.room);
    }
}

TEST(sim_write, the_run_stops_where_the_trace_fails) {
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--ticks", "600", "--stage", "moonlight"}, o, err)) << err;
    full_after sink(30000);
    std::ostream trace(&sink);
    sim_summary s;
    EXPECT_FALSE(run_sim(o, &trace, s, err));
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    EXPECT_TRUE(trace.fail());
    // a trace line is a few kilobytes: the run ends within a few ticks of the failure, not at 600
    EXPECT_GT(s.ticks, 0);
    EXPECT_LT(s.ticks, 30);
}

TEST(sim_write, a_trace_file_on_a_full_device_is_a_failure) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // one tick's line fits the file's buffer and fails when the file is closed after the
    // summary; 120 ticks fail while running
    for (const char* ticks : {"1", "120"}) {
        SCOPED_TRACE(ticks);
        std::ostringstream out, errs;
        EXPECT_EQ(sim_main({"--ticks", ticks, "--trace", "/dev/full"}, out, errs), 1);
        const std::string e = errs.str();
        EXPECT_NE(e.find("kelpora sim: --trace /dev/full: cannot be written"), std::string::npos) << e;
        EXPECT_EQ(lines_in(e), 1u) << e;
        // no summary that would read as a finished run
        EXPECT_TRUE(out.str().empty()) << out.str();
    }
}

// ---- the program itself, its standard output on a device or a pipe ---------------------------

struct finished {
    bool exited = false;  // false: ended by a signal
    int code = -1;
    int signal = 0;
    std::string err;  // its standard error
};

// Runs kelpora_sim with standard output on out_fd, which is closed here. SIGPIPE is at its
// default in the child whatever this process does with it, as a shell starts a program.
finished run_program(const std::vector<std::string>& args, int out_fd) {
    finished f;
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_fd);
        return f;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t dflt;
    sigemptyset(&dflt);
    sigaddset(&dflt, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::string path = KELPORA_SIM_PATH;
    std::vector<std::string> all = args;
    std::vector<char*> argv = {path.data()};
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(out_fd);
    ::close(err_pipe[1]);
    if (rc == 0) {
        char buf[4096];
        for (ssize_t n; (n = ::read(err_pipe[0], buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            f.err.append(buf, static_cast<size_t>(n));
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            f.exited = WIFEXITED(status);
            f.code = f.exited ? WEXITSTATUS(status) : -1;
            f.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    }
    ::close(err_pipe[0]);
    return f;
}

TEST(sim_write, the_program_reports_standard_output_it_cannot_write) {
    struct out_case {
        const char* name;
        const char* target;  // "full": /dev/full; "closed": a pipe whose reader has gone
        std::vector<std::string> args;
        const char* mentions;
    };
    const out_case cases[] = {
        {"full_summary", "full", {"--ticks", "2"}, "standard output: the summary cannot be written"},
        {"full_trace", "full", {"--ticks", "120", "--trace", "-"}, "--trace - (standard output): cannot be written"},
        {"closed_summary", "closed", {"--ticks", "2"}, "standard output: the summary cannot be written"},
        {"closed_trace", "closed", {"--ticks", "600", "--trace", "-"}, "--trace - (standard output): cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int out_fd = -1;
        if (std::string(c.target) == "full") {
            if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
            out_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        } else {
            int p[2];
            ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
            ::close(p[0]);
            out_fd = p[1];
        }
        ASSERT_GE(out_fd, 0);
        const finished f = run_program(c.args, out_fd);
        ASSERT_TRUE(f.exited) << "ended by signal " << f.signal << "; stderr: " << f.err;
        EXPECT_EQ(f.code, 1) << f.err;
        EXPECT_NE(f.err.find(c.mentions), std::string::npos) << f.err;
        EXPECT_EQ(lines_in(f.err), 1u) << f.err;
    }
}

TEST(sim_write, the_program_writes_a_whole_trace_to_a_pipe) {
    // the same harness with a reader: exit 0, every line there, nothing on standard error
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    // 3 ticks and the summary fit the pipe's buffer, so it can be read after the program ends
    const finished f = run_program({"--ticks", "3", "--trace", "-"}, p[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(p[0]);
    ASSERT_TRUE(f.exited) << "ended by signal " << f.signal;
    EXPECT_EQ(f.code, 0) << f.err;
    EXPECT_TRUE(f.err.empty()) << f.err;
    EXPECT_EQ(lines_in(out), 4u);
    EXPECT_NE(out.find("{\"summary\": {\"stage\": \"kanagawa\", \"ticks\": 3"), std::string::npos);
}

}  // namespace
}  // namespace kw
