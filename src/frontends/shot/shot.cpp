// The off-screen shot.
#include "frontends/shot/shot.h"

#include <memory>
#include <ostream>

#include "app/options.h"
#include "app/start.h"
#include "app/game_view.h"
#include "app/ticks.h"
#include "platform/desktop/gl_window.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"

namespace kw {

// Sets up in a fixed order: options, GL context, renderer and target, runtime, data folder, game.
// It then runs the ticks, draws once and writes the PNG. Each step that fails prints one line to
// errs and returns, so a file is written only after a full run.
int shot_main(const shot_command& cmd, const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    game_options opt;
    std::string err;
    if (!parse_options(frontend::shot, args, opt, err)) {
        errs << cmd.name << ": " << err << "\n";
        return 2;
    }
    if (opt.out_file.empty()) {
        errs << cmd.name << ": --out F.png is needed\n";
        return 2;
    }
    // given() tells a typed --ticks from the default, which opt.ticks alone cannot show.
    if (cmd.need_ticks && !opt.given("--ticks")) {
        errs << cmd.name << ": --ticks T is needed (the frame after T ticks is drawn)\n";
        return 2;
    }

    gl_window win;
    if (!win.open(gl_window_options::off_screen(), err)) {
        errs << cmd.name << ": " << err << "\n";
        return 1;
    }
    gl_renderer gl;
    auto rt = std::make_unique<runtime>();
    // The || chain stops at the first failure, so err holds that step's reason.
    if (!gl.init(&gl_window::get_proc, win.is_es(), err) || !gl.load_baked(rt->baked_folder(), err) ||
        !gl.make_target(opt.screen_w, opt.screen_h, err)) {
        errs << cmd.name << ": no OpenGL: " << err << "\n";
        return 1;
    }
    make_headless(*rt);
    // The size goes in before start_game, so the game starts on the shape of the target it is
    // drawn to.
    rt->device.screen_width = opt.screen_w;
    rt->device.screen_height = opt.screen_h;
    data_folder data;
    app a;
    if (!data.open(opt.data_dir, "--data-dir " + opt.data_dir, "kelpora-shot", err) ||
        !start_game(*rt, opt, data.path(), a, err) || !gl.load_fonts(rt->text, err)) {
        errs << cmd.name << ": " << err << "\n";
        return 1;
    }
    // scripted input as the simulator feeds it, and the simulator's frame loop
    tick_hooks hooks(*rt, a, opt, true);
    hooks.attach();
    const run_end end = run_to_tick(*rt, a, opt.ticks, static_cast<float>(opt.frame_dt));
    hooks.detach();
    const int64_t ticks = ticks_run(a);
    // A stalled run has not reached the tick asked for, so no picture is made of it.
    if (end == run_end::stalled) {
        errs << cmd.name << ": the game stopped ticking after tick " << ticks << " (" << MAX_FRAMES_WITHOUT_TICK
             << " frames without one)\n";
        return 1;
    }

    gl.bind_target();
    // The viewport starts at 0, 0 and covers the whole target, so the picture has no bars.
    gl.draw(*rt, opt.screen_w, opt.screen_h, {0, 0, opt.screen_w, opt.screen_h});
    rgba_image img;
    // Read while the target is still bound; after unbind_target the pixels would not come from it.
    gl.read_pixels(opt.screen_w, opt.screen_h, img);
    gl.unbind_target();
    // Alpha is every fourth byte from index 3: a 2x1 picture has 8 bytes, and 3 and 7 are set.
    for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // the screen is opaque
    if (!write_png(opt.out_file, img, err)) {
        errs << cmd.name << ": " << err << "\n";
        return 1;
    }
    out << cmd.name << ": " << opt.out_file << " (" << opt.screen_w << "x" << opt.screen_h << ", tick " << ticks
        << ", " << gl.draw_calls() << " draw calls)\n";
    // GL objects are released while the window's context still exists, so the window closes last.
    gl.shutdown();
    rt.reset();
    win.close();
    return 0;
}

}  // namespace kw
