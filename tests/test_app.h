// A whole app on the headless runtime, for tests: the real root scene, controllers and assets.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "tests/temp_folder.h"

namespace kw::test {


struct test_app {
    temp_folder data;
    std::unique_ptr<runtime> rt = std::make_unique<runtime>();
    app a;
    std::string err;
    bool ok = false;

    explicit test_app(int screen_w = 1080, int screen_h = 1920, const std::string& lang = "en", uint64_t seed = 1) {
        make_headless(*rt);
        rt->rng.reseed(seed);
        rt->device.screen_width = screen_w;
        rt->device.screen_height = screen_h;
        rt->device.set_language(lang);
        rt->data.set_folder(data.path);
        ok = start_app(*rt, KELPORA_ASSET_DIR, a, err);
    }
    general& gen() { return *a.gen; }
    playdata& pd() { return a.gen->pdata; }
    main_cont& mc() { return *a.main; }
    anim_cont& anim() { return *a.anim; }
    sound& snd() { return *a.snd; }
    // One displayed frame of the given length.
    void frame(float dt = 1.0f / 60.0f) { rt->frame(dt); }
};

}  // namespace kw::test
