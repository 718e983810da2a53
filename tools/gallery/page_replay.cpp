// The gallery's replay page: a run by the autopilot on redfuji to its result board (the watch and
// share seals), the same run watched again at 1x, 2x and 4x (the replay's seal), and the title
// with the run kept as the stage's best (the seal on its card).
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/ticks.h"
#include "app/watch.h"
#include "core/general.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "replay/replay.h"
#include "tools/gallery/gallery.h"

namespace kw {

// One runtime carries the page from the live run through the watching to the title, since each
// stage needs what the one before left behind. The flag ok gates every step, and the section is
// added only when all pictures were written.
bool page_replay(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                 std::vector<gallery_section>& sections, std::string& err) {
    gallery_section sec{"Replays", {}};
    std::vector<gallery_shot>& out = sec.shots;
    const int W = 540, H = 960;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->device.screen_width = W;
    rt->device.screen_height = H;
    rt->device.set_language("en");
    rt->rng.reseed(1);
    // mkdtemp fills in the X's in place and returns this same array, so data stays valid until the
    // folder is removed at the end.
    char tmpl[] = "/tmp/kelpora-gallery-replay-XXXXXX";
    const char* data = ::mkdtemp(tmpl);
    if (!data) {
        err = "cannot make a temporary data folder";
        return false;
    }
    rt->data.set_folder(data);
    app a;
    bool ok = start_app(*rt, asset_dir, a, err) && gl.load_fonts(rt->text, err);
    game_options opt;
    opt.bot = true;
    auto hooks = std::make_unique<tick_hooks>(*rt, a, opt, false);
    // Stops as soon as done() holds, or after most frames. With a condition that is always false
    // it simply runs that many frames, and its result is ignored.
    auto frames = [&](const std::function<bool()>& done, int most) {
        for (int i = 0; i < most && !done(); ++i) app_frame(*rt, a, 1.0f / 60.0f);
        return done();
    };
    // Does nothing once ok is false, so a later picture can't overwrite the first error. A shot is
    // listed only after its PNG is written.
    auto picture = [&](const std::string& file, const std::string& caption) {
        if (!ok) return;
        if ((ok = gallery_frame_to_png(gl, *rt, W, H, out_dir + "/" + file, err))) out.push_back({file, caption});
    };
    if (ok) {
        general& g = *a.gen;
        hooks->attach();
        g.pdata.stage = redfuji;
        g.pdata.mode_next = playmode::PLAY1;
        // the run's result; its board shows 30 ticks later
        ok = frames([&] { return a.replays->finished_count > 0; }, 40000);
        if (!ok) err = "replay page: the autopilot's run reached no result";
        for (int i = 0; ok && i < 40; ++i) app_frame(*rt, a, 1.0f / 60.0f);
        picture("shot_replay_board.png", "the result board: share, watch, retry");
        hooks->detach();
        if (ok && !rt->ui.press("push_watch", 0)) {
            ok = false;
            err = "replay page: no watch seal on the board";
        }
        const int speeds[] = {1, 2, 4};
        for (int x : speeds) {
            if (!ok) break;
            // The speeds share one replay, so these 240 frames still run at the previous speed:
            // the 4x picture comes after 240 frames at 2x and two at 4x.
            frames([&] { return false; }, 240);
            a.replays->set_watch_speed(x);
            frames([&] { return false; }, 2);
            picture("shot_replay_" + std::to_string(x) + "x.png", "watching the run at " + std::to_string(x) + "x");
        }
        if (ok) {
            a.replays->stop_watching();
            // Both conditions must hold within 600 frames, ten seconds at 1/60 s.
            ok = frames([&] { return g.pdata.mode_now == playmode::TITLE && !a.replays->playing(); }, 600);
            frames([&] { return false; }, 120);
            // the redfuji card, two pages right of kanagawa's
            for (int k = 0; k < 2; ++k) {
                // Each press is held for one frame, then released, so the second turn is a new
                // press.
                rt->device.keys.event(key::arrow_right, true);
                app_frame(*rt, a, 1.0f / 60.0f);
                rt->device.keys.event(key::arrow_right, false);
                frames([&] { return false; }, 40);
            }
            picture("shot_replay_title.png", "the title: redfuji's best run on its card");
        }
    }
    // The hooks were built on the runtime, so they go first; the runtime goes before its data
    // folder is deleted.
    hooks.reset();
    rt.reset();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    if (ok) sections.push_back(sec);
    return ok;
}

}  // namespace kw
