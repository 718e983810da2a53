// The gallery's page of the screens' quiet moments, where an unfinished picture shows first: the
// title on every screen shape down to its bottom edge (and a how-to page over it), the cards of
// a fresh record in the six languages, the lesson window through its first 120 ticks and between
// its steps, the first 15 frames of a run on each stage, the developer page with and without its
// settings, and the answers of a share and of the developer's links 30 ticks after the press.
// Each strip is one PNG of frames side by side, captioned in the index.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/general.h"
#include "links/share.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "player/autopilot.h"
#include "tools/gallery/gallery.h"
#include "waves/wave_controler.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

constexpr int STRIP_GAP = 6;  // pixels between two frames of a strip
constexpr uint8_t STRIP_BACK[4] = {199, 189, 168, 255};

// One game, headless, started as the player would meet it: a fresh data folder, a language, a
// screen; frames are drawn at a fraction of the screen's pixels.
class game_run {
public:
    struct setup {
        int width = 1080, height = 1920;
        const char* lang = "en";
        int stage = -1;     // -1: the title
        int menu_pic = -1;  // the title's page to open on; -1: the record's
        bool bot = false;
        std::function<void(general&)> before_start;  // settings the run starts with
    };

    game_run(gl_renderer& gl, const std::string& asset_dir, const setup& s, std::string& err) : gl_(gl), s_(s) {
        rt = std::make_unique<runtime>();
        make_headless(*rt);
        rt->device.screen_width = s.width;
        rt->device.screen_height = s.height;
        rt->device.set_language(s.lang);
        rt->rng.reseed(1);
        char tmpl[] = "/tmp/kelpora-gallery-XXXXXX";
        if (const char* d = ::mkdtemp(tmpl)) data_ = d;
        else {
            err = "cannot make a temporary data folder";
            return;
        }
        rt->data.set_folder(data_);
        if (!start_app(*rt, asset_dir, a, err) || !gl.load_fonts(rt->text, err)) return;
        general& g = *a.gen;
        if (s.menu_pic >= 0) g.save1.menu_pic = s.menu_pic;
        if (s.before_start) s.before_start(g);
        if (s.stage >= 0) {
            g.pdata.stage = stagename(s.stage);
            g.pdata.mode_next = playmode::PLAY1;
        }
        if (s.bot) {
            runtime& r = *rt;
            a.main->before_tick = [this, &r, &g] {
                const game_object* pc = r.objects.find_child(r.scenes.root_of("play"), "play_controler").get();
                const bot_touch t = bot_.decide(g, pc ? pc->get_component<wave_controler>() : nullptr);
                if (t.down) finger_.set(t.phase, t.world);
                else finger_.hold();
                finger_.apply(r);
            };
        }
        ok = true;
    }
    ~game_run() {
        if (a.main) a.main->before_tick = nullptr;
        rt.reset();
        std::error_code ec;
        if (!data_.empty()) fs::remove_all(data_, ec);
    }

    // Displayed frames of 1/60 s: the first frame of the app is frame 1.
    void frames(int n) {
        for (int k = 0; k < n && !rt->device.quit_requested; ++k) {
            rt->frame(1.0f / 60.0f);
            ++shown_;
        }
    }
    void to_frame(int n) { frames(n - shown_); }
    int frame_number() const { return shown_; }
    int64_t tick() const { return a.main->tick_count; }

    // The frame as the screen shows it now, at 1/scale of its pixels.
    bool draw(int scale, rgba_image& img, std::string& err) {
        const int w = s_.width / scale, h = s_.height / scale;
        if (!gl_.make_target(w, h, err)) return false;
        gl_.bind_target();
        gl_.draw(*rt, w, h, {0, 0, w, h});
        gl_.read_pixels(w, h, img);
        gl_.unbind_target();
        for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
        return true;
    }

    std::unique_ptr<runtime> rt;
    app a;
    bool ok = false;

private:
    gl_renderer& gl_;
    setup s_;
    std::string data_;
    autopilot bot_;
    headless_finger finger_;
    int shown_ = 0;
};

// Frames side by side, tops aligned, on the sheet's colour.
rgba_image side_by_side(const std::vector<rgba_image>& frames) {
    int w = STRIP_GAP, h = 0;
    for (const rgba_image& f : frames) {
        w += f.width + STRIP_GAP;
        h = std::max(h, f.height);
    }
    rgba_image out;
    out.resize(w, h + 2 * STRIP_GAP);
    for (size_t i = 0; i < out.pixels.size(); i += 4) std::memcpy(&out.pixels[i], STRIP_BACK, 4);
    int x = STRIP_GAP;
    for (const rgba_image& f : frames) {
        for (int y = 0; y < f.height; ++y) std::memcpy(out.at(x, y + STRIP_GAP), f.at(0, y), static_cast<size_t>(f.width) * 4);
        x += f.width + STRIP_GAP;
    }
    return out;
}

class page_writer {
public:
    page_writer(gl_renderer& gl, const std::string& assets, const std::string& out, gallery_section& sec, std::string& err)
        : gl(gl), assets(assets), out(out), sec(sec), err(err) {}

    bool strip(const std::string& file, const std::string& caption, const std::vector<rgba_image>& frames) {
        if (!write_png(out + "/" + file, side_by_side(frames), err)) return false;
        sec.shots.push_back({file, caption});
        return true;
    }

    // The frames of one game at the given displayed frames (in increasing order), with an action
    // before some of them.
    struct moment {
        int frame;
        std::function<void(game_run&)> before;  // optional
    };
    bool frames_of(const game_run::setup& s, const std::vector<moment>& at, int scale, std::vector<rgba_image>& got) {
        game_run g(gl, assets, s, err);
        if (!g.ok) return false;
        for (const moment& m : at) {
            g.to_frame(m.frame);
            if (m.before) m.before(g);
            rgba_image img;
            if (!g.draw(scale, img, err)) return false;
            got.push_back(std::move(img));
        }
        return true;
    }

    gl_renderer& gl;
    const std::string& assets;
    const std::string& out;
    gallery_section& sec;
    std::string& err;
};

const char* const LANGS[6] = {"ja", "en", "zh-Hant", "zh-Hans", "ko", "fr"};
const char* const STAGES[STAGE_COUNT] = {"kanagawa", "moonlight", "redfuji", "night"};

bool titles_on_every_shape(page_writer& p) {
    struct shape {
        int w, h;
    };
    const shape shapes[] = {{1080, 1920}, {1080, 2400}, {1440, 1920}, {1536, 2048}, {1000, 1334}};
    std::vector<rgba_image> titles, howtos;
    for (const shape& s : shapes) {
        game_run::setup su;
        su.width = s.w, su.height = s.h;
        // the how-to page opened as a tap would, once the title takes taps
        if (!p.frames_of(su, {{120, nullptr}, {150, [](game_run& g) { g.rt->ui.press("push_howto"); }}, {170, nullptr}},
                         4, titles))
            return false;
        howtos.push_back(std::move(titles.back()));
        titles.pop_back();
        titles.pop_back();  // the frame of the press itself
    }
    return p.strip("empty_title_shapes.png", "the title at tick 120 on 1080x1920, 1080x2400, 1440x1920, 1536x2048, 1000x1334",
                   titles) &&
           p.strip("empty_howto_shapes.png", "the first how-to page on the same five shapes", howtos);
}

bool never_played_cards(page_writer& p) {
    std::vector<rgba_image> cards;
    for (const char* lang : LANGS) {
        game_run::setup su;
        su.lang = lang;
        if (!p.frames_of(su, {{120, nullptr}}, 4, cards)) return false;
    }
    return p.strip("empty_cards_languages.png", "a fresh record's kanagawa card: ja, en, zh-Hant, zh-Hans, ko, fr", cards);
}

bool lesson_windows(page_writer& p) {
    for (int st : {0, 1}) {
        game_run::setup su;
        su.width = 540, su.height = 960;
        su.stage = st;
        su.bot = true;
        std::vector<page_writer::moment> at;
        for (int f : {2, 4, 10, 30, 60, 62, 90, 92, 120}) at.push_back({f, nullptr});
        std::vector<rgba_image> first;
        if (!p.frames_of(su, at, 2, first)) return false;
        if (!p.strip(std::string("empty_lesson_") + STAGES[st] + "_first.png",
                     std::string(STAGES[st]) + "'s lesson window at frames 2, 4, 10, 30, 60, 62, 90, 92 and 120",
                     first))
            return false;
        // between the steps: every 20 frames from the first hint to the window's close
        at.clear();
        for (int f = 130; f <= 450; f += 20) at.push_back({f, nullptr});
        std::vector<rgba_image> later;
        if (!p.frames_of(su, at, 2, later)) return false;
        if (!p.strip(std::string("empty_lesson_") + STAGES[st] + "_steps.png",
                     std::string(STAGES[st]) + "'s lesson window every 20 frames from 130 to 450 (the autopilot rides)",
                     later))
            return false;
    }
    return true;
}

bool first_frames_of_runs(page_writer& p) {
    for (int st = 0; st < STAGE_COUNT; ++st) {
        game_run::setup su;
        su.width = 540, su.height = 960;
        su.stage = st;
        std::vector<page_writer::moment> at;
        for (int f = 1; f <= 15; ++f) at.push_back({f, nullptr});
        std::vector<rgba_image> got;
        if (!p.frames_of(su, at, 4, got)) return false;
        if (!p.strip(std::string("empty_run_start_") + STAGES[st] + ".png",
                     std::string(STAGES[st]) + ": the first 15 displayed frames of a run chosen at start", got))
            return false;
    }
    // the way the player comes: the card pressed on the title, the zoom and the fade, the run
    game_run::setup su;
    su.width = 540, su.height = 960;
    std::vector<page_writer::moment> at{{60, [](game_run& g) { g.rt->ui.press("push_play_start", 0); }}};
    for (int f = 100; f <= 130; f += 2) at.push_back({f, nullptr});
    std::vector<rgba_image> got;
    if (!p.frames_of(su, at, 4, got)) return false;
    got.erase(got.begin());
    return p.strip("empty_run_from_title.png", "kanagawa's card pressed at frame 60: frames 100 to 130, every second one",
                   got);
}

bool developer_page_and_answers(page_writer& p) {
    std::vector<rgba_image> dev;
    game_run::setup empty;
    empty.menu_pic = 0;
    if (!p.frames_of(empty, {{120, nullptr}}, 4, dev)) return false;
    game_run::setup given = empty;
    given.before_start = [](general& g) {
        g.settings1.support_mail = "support@example.com";
        g.settings1.developer_page = "https://example.com/developer";
    };
    // a press, and the frame 30 ticks later
    if (!p.frames_of(given, {{120, nullptr}, {120, [](game_run& g) { g.rt->ui.press("OpenMailer"); }}, {150, nullptr}}, 4,
                     dev))
        return false;
    dev.erase(dev.begin() + 2);
    if (!p.frames_of(empty, {{120, [](game_run& g) { open_developer_page(*g.rt, g.a.gen->settings1); }}, {150, nullptr}},
                     4, dev))
        return false;
    dev.erase(dev.end() - 2);
    if (!p.strip("empty_developer_page.png",
                 "the developer page: empty settings; with both settings; 30 ticks after the mail is pressed; "
                 "30 ticks after the page is asked for with none set",
                 dev))
        return false;

    // a share during a run: 30 ticks after the press, and when the headless sheet has answered
    std::vector<rgba_image> share;
    for (const char* lang : {"en", "ja", "fr"}) {
        game_run::setup run;
        run.width = 540, run.height = 960;
        run.stage = 2;
        run.lang = lang;
        if (!p.frames_of(run, {{200, [](game_run& g) { screen_shot_share(*g.rt); }}, {230, nullptr}, {300, nullptr}}, 2,
                         share))
            return false;
        share.erase(share.end() - 3);
    }
    return p.strip("empty_share_answers.png",
                   "a share pressed at frame 200 in en, ja, fr: 30 ticks later, and after the sheet answered", share);
}

}  // namespace

bool page_empty_states(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                       std::vector<gallery_section>& sections, std::string& err) {
    gallery_section sec{"Empty states: every screen whole, on every shape", {}};
    page_writer p(gl, asset_dir, out_dir, sec, err);
    const bool ok = titles_on_every_shape(p) && never_played_cards(p) && lesson_windows(p) &&
                    first_frames_of_runs(p) && developer_page_and_answers(p);
    if (ok) sections.push_back(std::move(sec));
    return ok;
}

}  // namespace kw
