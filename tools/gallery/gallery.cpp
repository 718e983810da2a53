// The gallery. Sheets are laid out in world units at one unit a pixel. Every picture is shown
// twice, on the paper colour and on sumi, so that white and near-white art (numerals, spray,
// tinted figures) reads as well as the dark.
#include "tools/gallery/gallery.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/general.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/desktop/gl_window.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "player/autopilot.h"
#include "waves/wave_controler.h"

#ifndef KELPORA_DEFAULT_ASSET_DIR
// Used when --assets is not given; a relative folder, so it is looked up from the working
// directory unless the build defines another.
#define KELPORA_DEFAULT_ASSET_DIR "assets"
#endif

namespace kw {
namespace {

namespace fs = std::filesystem;

constexpr Color PAPER{0.902f, 0.847f, 0.733f, 1};  // #e6d8bb
constexpr Color SUMI{0.110f, 0.114f, 0.149f, 1};   // #1c1d26
constexpr Color SHEET_BACK{0.78f, 0.74f, 0.66f, 1};

// The layout's whole numbers are turned to float here, so that halves and offsets in the drawing
// code do not truncate. A cell comes to 2 * 120 + 3 * 8 = 264 wide and 120 + 30 + 8 = 158 high.
constexpr float TILE = gallery_layout::TILE;  // one picture's square, world units (= pixels)
constexpr float GAP = gallery_layout::GAP;
constexpr float LABEL_H = gallery_layout::LABEL_H;
constexpr int COLUMNS = gallery_layout::COLUMNS;
constexpr float CELL_W = gallery_layout::CELL_W;
constexpr float CELL_H = gallery_layout::CELL_H;
constexpr int ROWS_PER_PAGE = gallery_layout::ROWS_PER_PAGE;

// A box that grows by points. It starts inside out, so the first point sets all four sides and
// empty() holds until then; a single point already counts as not empty.
struct bounds {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool empty() const { return x1 < x0; }
    void add(Vector2 p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
};

// The null test must come first, as the rest reads through the pointer. A sprite that fails here
// adds nothing to the bounds and is captioned "(no drawing)".
bool drawable(const sprite* s) { return s && s->texture >= 0 && s->size.x > 0 && s->size.y > 0; }

// The pivot is a fraction of the size: a width of 40 with pivot 0.5 spans -20 to 20, with pivot 0
// it spans 0 to 40. All four corners go through the matrix because a turn or a flip can make any
// of them the outermost.
void add_rect(bounds& b, const mat4& m, const sprite& s) {
    float x0 = -s.pivot.x * s.size.x, x1 = (1 - s.pivot.x) * s.size.x;
    float y0 = -s.pivot.y * s.size.y, y1 = (1 - s.pivot.y) * s.size.y;
    for (Vector2 c : {Vector2{x0, y0}, Vector2{x1, y0}, Vector2{x1, y1}, Vector2{x0, y1}}) {
        Vector3 p = m.apply({c.x, c.y, 0});
        b.add({p.x, p.y});
    }
}

// What an object and its children draw, in world units.
void drawn_bounds(const world& w, obj_ref o, bounds& b) {
    const game_object* g = o.get();
    // An inactive object ends the walk here, so its children are left out too, whatever their own
    // state.
    if (!g || !g->active) return;
    mat4 m = w.world_matrix(o);
    if (g->renderer.enabled && drawable(g->renderer.image)) add_rect(b, m, *g->renderer.image);
    if (g->image.enabled && drawable(g->image.image)) add_rect(b, m, *g->image.image);
    if (g->skeleton) {
        for (size_t i = 0; i < g->skeleton->slot_count(); ++i) {
            skeleton_slot_draw d = g->skeleton->slot_draw(i);
            // Slots that are all but transparent are skipped; otherwise an unseen part would widen
            // the box and shrink the visible picture in its tile.
            if (!drawable(d.image) || d.color.a <= 0.01f) continue;
            const affine2& t = d.transform;
            mat4 sm;
            // The slot's 2D transform goes into a column-major matrix: a, b and c, d are the x and
            // y axes and tx, ty the translation. The other elements keep what mat4 starts with.
            sm.m[0] = t.a, sm.m[1] = t.b, sm.m[4] = t.c, sm.m[5] = t.d, sm.m[12] = t.tx, sm.m[13] = t.ty;
            // Applied right to left: the slot's rectangle goes into the object's space first, then
            // into the world.
            add_rect(b, m * sm, *d.image);
        }
    }
    // Children add to the same box. Each call asks the world for its own object's matrix, so none
    // is handed down.
    w.for_each_child(o, [&](obj_ref c) { drawn_bounds(w, c, b); });
}

// The size is set as the scale, so it counts in multiples of the dummy sprite's own size.
obj_ref quad(runtime& rt, obj_ref parent, Vector3 pos, Vector2 size, Color c) {
    obj_ref o = rt.objects.create("tile", parent);
    o->local_position = pos;
    o->local_scale = {size.x, size.y, 1};
    o->renderer.enabled = true;
    o->renderer.image = rt.sprites.resource("image/dummy");
    o->renderer.color = c;
    return o;
}

// The text is centred on pos in a box of the given width; the box is LABEL_H high whatever the
// font size, so a larger font has to fit in that height too.
void label(runtime& rt, obj_ref parent, Vector3 pos, const std::string& text, float width, Color c, float size = 13) {
    obj_ref o = rt.objects.create("label", parent);
    o->local_position = pos;
    o->label = std::make_unique<text_label>();
    o->label->enabled = true;
    o->label->text = text;
    o->label->color = c;
    o->label->font_size = size;
    o->label->rect_size = {width, LABEL_H};
    o->label->align = text_align::middle_center;
}

// One picture to place in a cell: builds its object under parent and says what it draws.
struct entry {
    std::string caption;
    // Called twice for each entry, once for each paper, so it must make a new object every time. A
    // reference that is not alive leaves the tile bare.
    std::function<obj_ref(runtime&, obj_ref parent)> build;
};

// Lays entries out page by page in the runtime it is given. Each page clears that runtime's
// objects first, so nothing the caller wants to keep may live among them. The renderer is only
// borrowed and must outlive this object.
class sheet_renderer {
public:
    sheet_renderer(gl_renderer& gl, const std::string& out_dir) : gl_(gl), out_(out_dir) {}

    // Renders the entries as pages of a grid; answers the files written (relative to the folder).
    std::vector<std::string> render(runtime& rt, const std::string& title, const std::string& stem,
                                    const std::vector<entry>& entries, std::string& err) {
        std::vector<std::string> files;
        // 7 columns of 24 rows make 168 pictures a page; 400 entries give pages of 168, 168 and
        // 64. No entries give no page and no error.
        const size_t per_page = static_cast<size_t>(COLUMNS * ROWS_PER_PAGE);
        for (size_t first = 0, page = 1; first < entries.size(); first += per_page, ++page) {
            size_t n = std::min(per_page, entries.size() - first);
            // The page number is added only when there is more than one page: 168 entries write
            // stem.png, 169 write stem_1.png and stem_2.png.
            std::string file = stem + (entries.size() > per_page ? "_" + std::to_string(page) : "") + ".png";
            // On a failure the files already written are still returned, so a caller has to look
            // at err and not at the list to know how it went.
            if (!render_page(rt, title, entries, first, n, out_ + "/" + file, err)) return files;
            files.push_back(file);
        }
        return files;
    }

private:
    bool render_page(runtime& rt, const std::string& title, const std::vector<entry>& entries, size_t first, size_t n,
                     const std::string& path, std::string& err) {
        rt.objects.destroy_all();
        const float width = gallery_layout::SHEET_W, header = gallery_layout::HEADER;
        // The last row may be part filled but takes its full height: 8 pictures need 2 rows, 44 +
        // 2 * 158 + 8 = 368.
        const float height = static_cast<float>(gallery_layout::sheet_height(static_cast<int>(n)));
        obj_ref root = rt.objects.create("sheet");
        // the camera looks at the sheet's middle; left and top are its edges, y up
        const float left = -width / 2, top = height / 2;
        label(rt, root, {0, top - header / 2, 0}, title, width, SUMI, 22);
        for (size_t k = 0; k < n; ++k) {
            const int col = static_cast<int>(k) % COLUMNS, row = static_cast<int>(k) / COLUMNS;
            // The cell's left and top edges. Rows go down by subtraction since y points up; the
            // header's tile_x and tile_y give the same places counted from the top-left corner, so
            // the two must change together.
            const float cx = left + GAP + col * CELL_W, cy = top - header - row * CELL_H;
            const entry& e = entries[first + k];
            for (int side = 0; side < 2; ++side) {
                // Half a gap, then the tile, a gap and the second tile: in the first cell the
                // tiles begin 12 and 140 from the sheet's left edge.
                Vector3 centre{cx + GAP / 2 + side * (TILE + GAP) + TILE / 2, cy - TILE / 2, 10};
                quad(rt, root, centre, {TILE, TILE}, side == 0 ? PAPER : SUMI);
                obj_ref holder = rt.objects.create("holder", root);
                // The holder stands unscaled at the tile's centre while the picture is measured;
                // the fit below relies on this, as it works out the scale from the measured size.
                holder->local_position = {centre.x, centre.y, 0};
                obj_ref pic = e.build(rt, holder);
                if (!pic.alive()) continue;
                // fit what it draws into the tile, centred
                bounds b;
                drawn_bounds(rt.objects, pic, b);
                // Nothing visible was found, so there is no size to divide by. The tile stays bare
                // and the caption is still written.
                if (b.empty()) continue;
                const float w = b.x1 - b.x0, h = b.y1 - b.y0;
                // small parts are shown up to twice their size, big pictures shrunk to fit
                const float k_fit = std::min(2.f, (TILE - 10) / std::max({w, h, 1.f}));
                holder->local_scale = {k_fit, k_fit, 1};
                // How far the drawing's middle lies from the holder. Scaling happens about the
                // holder, so this offset shrinks or grows with k_fit: 40 to the right at scale 0.5
                // moves the holder 20 to the left.
                const float mx = (b.x0 + b.x1) / 2 - centre.x, my = (b.y0 + b.y1) / 2 - centre.y;
                holder->local_position = {centre.x - mx * k_fit, centre.y - my * k_fit, 0};
            }
            // The two tiles run from cx + 4 to cx + 252, so their common middle is cx + 128, which
            // is half a cell less half a gap.
            label(rt, root, {cx + CELL_W / 2 - GAP / 2, cy - TILE - LABEL_H / 2, 0}, e.caption, CELL_W - GAP, SUMI);
        }
        return draw_to_png(rt, static_cast<int>(width), static_cast<int>(height), SHEET_BACK, path, err);
    }

public:
    bool draw_to_png(runtime& rt, int w, int h, Color background, const std::string& path, std::string& err) {
        return gallery_draw_to_png(gl_, rt, w, h, background, path, err);
    }

private:
    gl_renderer& gl_;
    std::string out_;
};

// Only the pointer is stored, so the sprite must outlive the object.
obj_ref sprite_object(runtime& rt, obj_ref parent, const sprite* s) {
    obj_ref o = rt.objects.create("picture", parent);
    o->renderer.enabled = true;
    o->renderer.image = s;
    return o;
}

// Fixed with two decimals, so a third of a second reads "0.33s".
std::string seconds_text(float s) {
    std::ostringstream o;
    o.precision(2);
    o << std::fixed << s << "s";
    return o.str();
}

using shot = gallery_shot;
using section = gallery_section;

// The game run headless with the autopilot, drawn at the given ticks.
bool stage_frames(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir, int stage,
                  const std::vector<int64_t>& at, section& sec, std::string& err) {
    // Indexed by the stage's number, so the order must match stagename. A negative stage stands
    // for the title and never reaches this table.
    static const char* const names[STAGE_COUNT] = {"kanagawa", "moonlight", "redfuji", "night"};
    const int W = 540, H = 960;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->device.screen_width = W;
    rt->device.screen_height = H;
    rt->device.set_language("en");
    // Each run starts from the same seed, so its random choices do not hang on what was drawn
    // before it.
    rt->rng.reseed(1);
    // A writable array because mkdtemp replaces the X's in place. The pointer it returns is this
    // same buffer, which has to last until the folder is removed.
    char tmpl[] = "/tmp/kelpora-gallery-XXXXXX";
    const char* data = ::mkdtemp(tmpl);
    if (!data) {
        err = "cannot make a temporary data folder";
        return false;
    }
    rt->data.set_folder(data);
    app a;
    // A failure here skips the run but not the clean-up below, so the temporary folder goes away
    // in either case.
    bool ok = start_app(*rt, asset_dir, a, err) && gl.load_fonts(rt->text, err);
    if (ok) {
        general& g = *a.gen;
        if (stage >= 0) {
            // Set before the first frame runs. For the title neither field is touched and the app
            // goes on as start_app left it.
            g.pdata.stage = stagename(stage);
            g.pdata.mode_next = playmode::PLAY1;
        }
        autopilot bot;
        headless_finger finger;
        runtime& r = *rt;
        // The hook holds references to bot, finger and g, all local to this block, which is why it
        // is cleared before the block ends.
        a.main->before_tick = [&] {
            // Looked up afresh on every tick, since the play object need not exist yet or may have
            // been replaced; until it is there the bot is given null.
            const game_object* pc = r.objects.find_child(r.scenes.root_of("play"), "play_controler").get();
            const bot_touch t = bot.decide(g, pc ? pc->get_component<wave_controler>() : nullptr);
            if (t.down) finger.set(t.phase, t.world);
            else finger.hold();
            finger.apply(r);
        };
        const std::string name = stage >= 0 ? names[stage] : "title";
        // One run goes through all the ticks, so they must be in rising order; an earlier tick
        // after a later one would just draw the present state again.
        for (int64_t tick : at) {
            // Counts the frames that did not move the tick, over the whole wait for one picture
            // and not only in a row. It ends a wait that would otherwise go on for ever when the
            // tick stands still.
            int64_t idle = 0;
            while (a.main->tick_count < tick && !rt->device.quit_requested) {
                int64_t before = a.main->tick_count;
                rt->frame(1.0f / 60.0f);
                if (a.main->tick_count == before && ++idle > 100000) break;
            }
            // The file is named after the tick asked for, the caption after the tick reached; they
            // differ if the wait ended early.
            const std::string file = "shot_" + name + "_" + std::to_string(tick) + ".png";
            // The assignment is meant: ok carries a failed picture out of the loop to the return
            // value.
            if (!(ok = gallery_frame_to_png(gl, *rt, W, H, out_dir + "/" + file, err))) break;
            sec.shots.push_back({file, name + " at tick " + std::to_string(a.main->tick_count)});
        }
        a.main->before_tick = nullptr;
    }
    // The runtime goes before its data folder is deleted, so nothing it does while closing finds
    // the folder gone.
    rt.reset();
    std::error_code ec;
    // The error code form does not throw on a file system error, and a failed deletion does not
    // change the result of the run.
    fs::remove_all(data, ec);
    return ok;
}

// Mesa's drivers keep allocations until the process ends and are unloaded with the context;
// pinned, they stay named for the sanitizer build's leak checker (suppressed in main.cpp).
void pin_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            // RTLD_NOLOAD takes only what is already in the process, and RTLD_NODELETE keeps it
            // mapped even after its last close. The main program is listed with an empty name and
            // is passed over.
            if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// Works one character at a time, so the & of an inserted entity is not escaped again: a<b gives
// a&lt;b. Single quotes are left alone, so attributes must be written in double quotes.
std::string html_escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '&') o += "&amp;";
        else if (c == '"') o += "&quot;";
        else o += c;
    }
    return o;
}

bool write_index(const std::string& out_dir, const std::vector<section>& sections, std::string& err) {
    // If the file cannot be opened the stream stays in its failed state and the writes below do
    // nothing; the one test at the end reports it.
    std::ofstream o(out_dir + "/index.html");
    o << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Kelpora Wave gallery</title>\n"
         "<style>body{background:#e6d8bb;color:#1c1d26;font-family:serif;margin:2em}"
         "figure{display:inline-block;margin:0 1em 1em 0;vertical-align:top}"
         "img{max-width:100%;border:1px solid #1c1d26}img.shot{width:270px}</style></head><body>\n"
         "<h1>Kelpora Wave gallery</h1>\n";
    for (const section& s : sections) {
        o << "<h2>" << html_escape(s.title) << "</h2>\n";
        for (const shot& sh : s.shots) {
            // rfind from position 0 can match only at the start, so this tests the prefix. Stage
            // frames are shown 270 wide and link to the full picture; other files keep their size
            // up to the page's width.
            const bool small = sh.file.rfind("shot_", 0) == 0;
            o << "<figure><a href=\"" << html_escape(sh.file) << "\"><img " << (small ? "class=\"shot\" " : "")
              << "src=\"" << html_escape(sh.file) << "\" alt=\"" << html_escape(sh.caption) << "\"></a><figcaption>"
              << html_escape(sh.caption) << "</figcaption></figure>\n";
        }
    }
    o << "</body></html>\n";
    if (!o) {
        err = out_dir + "/index.html: cannot be written";
        return false;
    }
    return true;
}

}  // namespace

bool gallery_draw_to_png(gl_renderer& gl, runtime& rt, int w, int h, Color background, const std::string& path,
                         std::string& err) {
    rt.main_camera.position = {0, 0, 0};
    // Half the height in world units gives one unit a pixel: 368 pixels need 184.
    rt.main_camera.half_height = static_cast<float>(h) / 2;
    rt.main_camera.background = background;
    // Has to come after the last change to a label's text, size or box and before the frame is
    // drawn.
    rt.text.update_labels(rt.objects, rt.text.current_language());
    return gallery_frame_to_png(gl, rt, w, h, path, err);
}

bool gallery_frame_to_png(gl_renderer& gl, runtime& rt, int w, int h, const std::string& path, std::string& err) {
    // Leaves before anything is bound, so there is nothing to undo. From here on the pixels must
    // be read while the target is still bound.
    if (!gl.make_target(w, h, err)) return false;
    gl.bind_target();
    gl.draw(rt, w, h, {0, 0, w, h});
    rgba_image img;
    gl.read_pixels(w, h, img);
    gl.unbind_target();
    // Every fourth byte from index 3 is alpha; blending may have left it below 255, which would
    // let a viewer's background show through.
    for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // the picture is opaque
    return write_png(path, img, err);
}

int gallery_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    const char* cmd = "kelpora gallery";
    std::string out_dir, asset_dir = KELPORA_DEFAULT_ASSET_DIR;
    bool shots = true;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option that comes last has no value after it, fails this test and ends up in the
        // error branch, whose message covers both cases.
        if ((args[i] == "--out" || args[i] == "--assets") && i + 1 < args.size()) {
            (args[i] == "--out" ? out_dir : asset_dir) = args[i + 1];
            ++i;
        } else if (args[i] == "--no-shots") {
            shots = false;
        } else {
            errs << cmd << ": unknown option or missing value \"" << args[i] << "\" (--out DIR, --assets DIR, --no-shots)\n";
            return 2;
        }
    }
    if (out_dir.empty()) {
        errs << cmd << ": --out DIR is needed\n";
        return 2;
    }
    std::error_code ec;
    // The outcome is not read here; the test below decides, so a folder that already exists is
    // accepted.
    fs::create_directories(out_dir, ec);
    if (!fs::is_directory(out_dir, ec)) {
        errs << cmd << ": " << out_dir << ": not a folder and cannot be made\n";
        return 1;
    }

    gl_window win;
    const gl_window_options wo = gl_window_options::off_screen();
    std::string err;
    if (!win.open(wo, err)) {
        errs << cmd << ": " << err << "\n";
        return 1;
    }
    int code = 0;
    {
        // The renderer lives in an inner block so that it is gone before the window, and with it
        // the GL context, is closed.
        gl_renderer gl;
        auto rt = std::make_unique<runtime>();
        if (!gl.init(&gl_window::get_proc, win.is_es(), err) || !gl.load_baked(rt->baked_folder(), err) ||
            !rt->load_assets(asset_dir, err) || !gl.load_fonts(rt->text, err)) {
            errs << cmd << ": " << err << "\n";
            return 1;
        }
        // Comes after the renderer is set up, as only libraries loaded by then can be pinned.
        pin_loaded_libraries();
        rt->text.set_language(language::english);
        sheet_renderer sheets(gl, out_dir);
        std::vector<section> sections;

        // the sprite sheets and the resources
        std::vector<std::string> sheet_names;
        std::vector<entry> resources;
        for (const std::string& n : rt->sprites.names()) {
            // A name such as "a/b:c" is sprite c of sheet "a/b"; a name without a colon is a
            // resource of its own.
            size_t colon = n.find(':');
            if (colon == std::string::npos) {
                const sprite* s = rt->sprites.resource(n);
                resources.push_back({n + (drawable(s) ? "" : " (no drawing)"),
                                     [s](runtime& r, obj_ref p) { return sprite_object(r, p, s); }});
            } else if (std::find(sheet_names.begin(), sheet_names.end(), n.substr(0, colon)) == sheet_names.end()) {
                // Each sheet is kept once, in the order it is first met, though its name comes up
                // for every sprite in it.
                sheet_names.push_back(n.substr(0, colon));
            }
        }
        section sprite_sec{"Sprites", {}};
        for (const std::string& sh : sheet_names) {
            std::vector<entry> es;
            for (const sprite& s : rt->sprites.sheet(sh)->sprites) {
                // Points into the sheet's own list, so the closure holds only while the runtime
                // keeps its sprites loaded.
                const sprite* p = &s;
                es.push_back({s.name + (drawable(p) ? "" : " (no drawing)"),
                              [p](runtime& r, obj_ref parent) { return sprite_object(r, parent, p); }});
            }
            // The part after the last slash, or the whole name if there is none, since npos + 1 is
            // 0: "a/b" gives "sheet_b".
            std::string stem = "sheet_" + sh.substr(sh.rfind('/') + 1);
            for (const std::string& f : sheets.render(*rt, sh, stem, es, err)) sprite_sec.shots.push_back({f, sh});
            if (!err.empty()) break;
        }
        if (err.empty())
            for (const std::string& f : sheets.render(*rt, "sprite resources (image/)", "resources", resources, err))
                sprite_sec.shots.push_back({f, "sprite resources"});
        sections.push_back(sprite_sec);

        // every template; skeletal ones at 0, 1/3 and 2/3 of each animation
        std::vector<entry> templates;
        for (const std::string& t : rt->templates.template_names()) {
            // A throwaway world: the template is built here only to read its animations, and it is
            // gone again at the end of each round.
            world probe;
            obj_ref o = rt->templates.instantiate(probe, t, {}, nullptr);
            const game_object* g = o.get();
            if (!g || !g->skeleton || !g->skeleton->data()) {
                templates.push_back({t, [t](runtime& r, obj_ref p) { return r.templates.instantiate(r.objects, t, p); }});
                continue;
            }
            for (const auto& an : g->skeleton->data()->animations) {
                for (int k = 0; k < 3; ++k) {
                    // A duration of 1.5 gives 0, 0.5 and 1.0. The end itself is not taken, as a
                    // looping animation is back at its start there.
                    const float at = an.duration * static_cast<float>(k) / 3.f;
                    const std::string anim = an.name;
                    templates.push_back({t + " " + anim + " " + seconds_text(at), [t, anim, at](runtime& r, obj_ref p) {
                                             obj_ref x = r.templates.instantiate(r.objects, t, p);
                                             if (game_object* xg = x.get(); xg && xg->skeleton) {
                                                 // The animation has to be chosen first; the update
                                                 // then moves it forward from its start to the wanted
                                                 // moment.
                                                 xg->skeleton->set_animation(0, anim, true);
                                                 xg->skeleton->update(at);
                                             }
                                             return x;
                                         }});
                }
            }
        }
        section tmpl_sec{"Templates", {}};
        if (err.empty())
            for (const std::string& f : sheets.render(*rt, "templates (animation, moment)", "templates", templates, err))
                tmpl_sec.shots.push_back({f, "templates"});
        sections.push_back(tmpl_sec);
        // The entries still hold pointers to this runtime's sprites, but none is built again after
        // this. The frames below start runtimes of their own.
        rt.reset();

        // Without shots the pages of frames are left out as well; the type page further down is
        // made either way.
        if (err.empty() && shots) {
            section shot_sec{"Frames (autopilot)", {}};
            // The return value is not needed, since a failure fills err, which ends this loop and
            // skips every later step.
            for (int st = 0; st < STAGE_COUNT && err.empty(); ++st)
                stage_frames(gl, asset_dir, out_dir, st, {60, 600, 3000}, shot_sec, err);
            if (err.empty()) stage_frames(gl, asset_dir, out_dir, -1, {120}, shot_sec, err);
            sections.push_back(shot_sec);
            if (err.empty()) page_edges(gl, asset_dir, out_dir, sections, err);
            if (err.empty()) page_ink(gl, asset_dir, out_dir, sections, err);
            if (err.empty()) page_replay(gl, asset_dir, out_dir, sections, err);
            if (err.empty()) page_empty_states(gl, asset_dir, out_dir, sections, err);
            if (err.empty()) page_colours(gl, asset_dir, out_dir, sections, err);
        }
        if (err.empty()) page_type(gl, asset_dir, out_dir, sections, err);
        // Written last and only if all went well, so after a failure the pictures made so far stay
        // in the folder without a new index.
        if (err.empty()) write_index(out_dir, sections, err);
        if (!err.empty()) {
            errs << cmd << ": " << err << "\n";
            code = 1;
        } else {
            size_t n = 0;
            for (const auto& s : sections) n += s.shots.size();
            out << cmd << ": " << n << " pictures in " << out_dir << "/index.html\n";
        }
        // Must run while the window is still open, because releasing GL objects needs its context.
        gl.shutdown();
    }
    win.close();
    return code;
}

}  // namespace kw

