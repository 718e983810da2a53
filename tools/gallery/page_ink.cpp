// The waves' ink page: a wave's life frame by frame on every stage (where it appears, breaks and
// sinks), the foam claws, the night's smoke and the sea monster at full size. Frames are drawn by
// the kelpora_shot beside the gallery's own program, one process a frame with the options of
// `./kelpora shot`, so that any build draws the same moments: with KELPORA_GALLERY_BEFORE_SHOT
// naming another build's kelpora_shot, each frame is drawn by it too, into before/, and shown
// first.
#include "tools/gallery/gallery.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kw {
namespace {

namespace fs = std::filesystem;

struct frame {
    const char* stage;
    int tick;
    bool crowd;
    int w, h;
    const char* what;
};

// Each stage from 4880 to 5040 ticks, every 20: a wave rises behind the ones in front, breaks and
// sinks down the screen in that time under the autopilot at the default seed.
constexpr int LIFE_FROM = 4880, LIFE_TO = 5040, LIFE_STEP = 20;
const char* const STAGES[] = {"kanagawa", "moonlight", "redfuji", "night"};
const frame CLOSE_UPS[] = {
    {"kanagawa", 5000, false, 1080, 1920, "foam claws at full size"},
    {"moonlight", 5000, false, 1080, 1920, "the crest in the upper middle at full size"},
    {"night", 300, true, 1080, 1920, "the sea monster and the smoke, heaviest load"},
    {"night", 205, false, 1080, 1920, "the smoke of a caught ghost over the surfer"},
};

std::string file_of(const frame& f) {
    return "ink_" + std::string(f.stage) + "_" + std::to_string(f.tick) + (f.crowd ? "_crowd" : "") + "_" +
           std::to_string(f.w) + ".png";
}

// Runs a shot program with an argument vector (never a shell); answers whether it wrote the file.
bool run_shot(const std::string& program, const frame& f, const std::string& assets, const std::string& out,
              std::string& err) {
    std::vector<std::string> args = {program, "--stage", f.stage, "--bot", "--ticks", std::to_string(f.tick),
                                     "--screen", std::to_string(f.w) + "x" + std::to_string(f.h), "--out", out};
    if (f.crowd) args.push_back("--crowd");
    if (!assets.empty()) args.insert(args.end(), {"--assets", assets});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        err = program + ": no frame of " + f.stage + " at tick " + std::to_string(f.tick);
        return false;
    }
    return true;
}

}  // namespace

bool page_ink(gl_renderer&, const std::string& asset_dir, const std::string& out_dir,
              std::vector<gallery_section>& sections, std::string& err) {
    gallery_section page{"Waves in flat ink: a wave's life frame by frame, the foam, the smoke, the sea monster", {}};
    std::error_code ec;
    const std::string shot = (fs::read_symlink("/proc/self/exe", ec).parent_path() / "kelpora_shot").string();
    const char* before = std::getenv("KELPORA_GALLERY_BEFORE_SHOT");
    if (before && *before) fs::create_directories(out_dir + "/before", ec);

    std::vector<frame> frames;
    for (const char* st : STAGES)
        for (int t = LIFE_FROM; t <= LIFE_TO; t += LIFE_STEP) frames.push_back({st, t, false, 540, 960, "a wave's life"});
    for (const frame& f : CLOSE_UPS) frames.push_back(f);

    for (const frame& f : frames) {
        const std::string name = file_of(f);
        const std::string caption = std::string(f.stage) + " at tick " + std::to_string(f.tick) + ": " + f.what;
        if (before && *before) {
            // the earlier build with its own assets
            if (!run_shot(before, f, "", out_dir + "/before/" + name, err)) return false;
            page.shots.push_back({"before/" + name, caption + " (before)"});
        }
        if (!run_shot(shot, f, asset_dir, out_dir + "/" + name, err)) return false;
        page.shots.push_back({name, caption});
    }
    sections.push_back(page);
    return true;
}

}  // namespace kw
