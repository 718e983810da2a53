// The art baker: SVG drawings to premultiplied, padded atlas pages and their sprites.json.
#include "tools/atlas/atlas.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <rapidxml/rapidxml.hpp>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. It hands the baker's own environment on to the
// renderer.
extern char** environ;

namespace kw::atlas {

namespace fs = std::filesystem;

namespace {

// The smallest power of two that is not below v: 600 gives 1024, 512 stays 512, and anything up to
// 1 gives 1.
int next_pow2(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// The nodes of a page lie left to right without gaps and together span its full width. Rows count
// downwards, so y is the lower edge of what is already placed above the free space.
struct skyline_node {
    int x, y, w;  // a span of the page whose free space starts at row y
};

// used_w and used_h are the furthest right and bottom edges of the cells placed so far, padding
// included; pack() cuts the page to them.
struct page_state {
    std::vector<skyline_node> sky;
    int used_w = 0, used_h = 0;
};

// Lowest row at which a cw-wide cell can sit starting at node i, or -1 if it runs off the page.
int fit_at(const page_state& p, size_t i, int cw, int ch, page_size page_max) {
    int x = p.sky[i].x;
    if (x + cw > page_max.w) return -1;
    // A cell may lie across several nodes and must clear the lowest edge among them. With nodes 30
    // wide at row 10 and 70 wide at row 4, a cell 50 wide at the first one uses 30 and then 20 of
    // the next, and comes to lie at row 10.
    int y = 0, left = cw;
    for (size_t k = i; left > 0; ++k) {
        if (k >= p.sky.size()) return -1;
        y = std::max(y, p.sky[k].y);
        left -= p.sky[k].w;
    }
    return y + ch <= page_max.h ? y : -1;
}

// Puts the cell where its bottom edge ends highest on the page, and furthest left on a tie. On an
// empty page 100 wide, a 40x30 cell leaves nodes (0, 30, 40) and (40, 0, 60). A 50x20 cell then
// ends at row 50 from the first node but at row 20 from the second, so it goes to x = 40. When
// nothing fits, the page is left unchanged.
bool place_in(page_state& p, int cw, int ch, page_size page_max, int& out_x, int& out_y) {
    int best_top = INT32_MAX, best_x = 0, best_y = 0;
    size_t best_i = SIZE_MAX;
    for (size_t i = 0; i < p.sky.size(); ++i) {
        int y = fit_at(p, i, cw, ch, page_max);
        if (y < 0) continue;
        if (y + ch < best_top || (y + ch == best_top && p.sky[i].x < best_x)) {
            best_top = y + ch;
            best_x = p.sky[i].x;
            best_y = y;
            best_i = i;
        }
    }
    if (best_i == SIZE_MAX) return false;
    skyline_node n{best_x, best_y + ch, cw};
    // The new node goes in front of the one it starts on, which keeps the list sorted by x. The
    // two overlap until the loop below has trimmed the old ones.
    p.sky.insert(p.sky.begin() + static_cast<long>(best_i), n);
    // trim the nodes the new one now covers
    for (size_t k = best_i + 1; k < p.sky.size();) {
        skyline_node& q = p.sky[k];
        int end_prev = p.sky[k - 1].x + p.sky[k - 1].w;
        if (q.x >= end_prev) break;
        int cut = end_prev - q.x;
        // A node wholly under the new one is erased, and the same index then holds its successor.
        // The first node covered only in part is shortened from the left, and those after it are
        // clear.
        if (cut >= q.w) {
            p.sky.erase(p.sky.begin() + static_cast<long>(k));
            continue;
        }
        q.x += cut;
        q.w -= cut;
        break;
    }
    // Neighbours at the same row become one node. k stays put after a merge, so a run of three or
    // more equal nodes folds into one.
    for (size_t k = 0; k + 1 < p.sky.size();) {
        if (p.sky[k].y == p.sky[k + 1].y) {
            p.sky[k].w += p.sky[k + 1].w;
            p.sky.erase(p.sky.begin() + static_cast<long>(k + 1));
        } else {
            ++k;
        }
    }
    out_x = best_x;
    out_y = best_y;
    p.used_w = std::max(p.used_w, best_x + cw);
    p.used_h = std::max(p.used_h, best_y + ch);
    return true;
}

// Reads numbers parted by blanks or commas and stops at the first thing that is none, or that is
// out of range, keeping what came before. "0 0 64px 96" gives 0, 0, 64, 96. Callers check the
// count, which is how a broken list shows.
std::vector<float> numbers(const char* s) {
    std::vector<float> out;
    while (s && *s) {
        while (*s == ' ' || *s == ',' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
        if (!*s) break;
        char* end = nullptr;
        // strtof reports a range error only through errno and does not reset it, so it is cleared
        // before each call.
        errno = 0;
        float v = std::strtof(s, &end);
        if (end == s || errno) break;
        out.push_back(v);
        s = end;
        while (std::isalpha(static_cast<unsigned char>(*s))) ++s;  // units such as "px"
    }
    return out;
}

}  // namespace

// Takes the rectangles in the order given and puts each on the first page with room, opening a new
// page after the last when none has. The caller's order therefore decides the result. A rectangle
// that cannot fit keeps page -1 and makes the result false, but the others are still placed.
bool pack(std::vector<pack_rect>& rects, page_size page_max, int padding, std::vector<page_size>& pages, bool pow2) {
    std::vector<page_state> state;
    bool all = true;
    for (auto& r : rects) {
        r.page = -1;
        int cw = r.w + 2 * padding, ch = r.h + 2 * padding;
        // This test also makes the page loop end: a cell that passes it is sure to fit on an empty
        // page.
        if (r.w <= 0 || r.h <= 0 || cw > page_max.w || ch > page_max.h) {
            all = false;
            continue;
        }
        for (size_t p = 0; p <= state.size(); ++p) {
            if (p == state.size()) state.push_back({{{0, 0, page_max.w}}, 0, 0});
            int x, y;
            if (place_in(state[p], cw, ch, page_max, x, y)) {
                r.page = static_cast<int>(p);
                // The cell holds the padding too, so the drawing itself starts padding pixels
                // further in on both axes.
                r.x = x + padding;
                r.y = y + padding;
                break;
            }
        }
    }
    pages.clear();
    for (auto& s : state) {
        // At least one pixel each way, so a page with nothing on it still has a size.
        int w = std::max(s.used_w, 1), h = std::max(s.used_h, 1);
        pages.push_back(pow2 ? page_size{next_pow2(w), next_pow2(h)} : page_size{w, h});
    }
    return all;
}

// Scales each colour by its alpha and rounds to nearest: 200 at alpha 128 becomes (25600 + 127) /
// 255 = 100. Alpha 255 changes nothing and alpha 0 gives black. Run it once per image, because a
// second pass would darken it again.
void premultiply(rgba_image& img) {
    for (size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        unsigned a = img.pixels[i + 3];
        for (int c = 0; c < 3; ++c) img.pixels[i + c] = static_cast<uint8_t>((img.pixels[i + c] * a + 127) / 255);
    }
}

// Cuts img down to its visible part in place and returns how many pixels went from each side. In
// an image 100 wide with visible columns 10 to 79, the kept range is 9 to 80, so 9 go on the left
// and 19 on the right, and 72 remain.
trim_box trim_transparent(rgba_image& img) {
    int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, y)[3] != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    // Nothing visible at all: the image stays whole and no trim is reported.
    if (x1 < 0) return {};
    // one transparent pixel stays on each side that has one
    x0 = std::max(x0 - 1, 0), y0 = std::max(y0 - 1, 0);
    x1 = std::min(x1 + 1, img.width - 1), y1 = std::min(y1 + 1, img.height - 1);
    trim_box t{x0, y0, img.width - 1 - x1, img.height - 1 - y1};
    if (t.none()) return t;
    rgba_image cut;
    cut.resize(x1 - x0 + 1, y1 - y0 + 1);
    for (int y = 0; y < cut.height; ++y)
        std::copy(img.at(x0, y0 + y), img.at(x0, y0 + y) + static_cast<size_t>(cut.width) * 4, cut.at(0, y));
    img = std::move(cut);
    return t;
}

// Copies src to (x, y) and repeats its edge pixels pad deep all round, so that filtering at the
// edge of the uv meets the drawing's own colour and not a neighbour's. Pixels that fall outside
// dst are skipped. src needs at least one pixel, since the clamp has no valid range otherwise.
void blit_extruded(const rgba_image& src, rgba_image& dst, int x, int y, int pad) {
    for (int dy = -pad; dy < src.height + pad; ++dy) {
        int ty = y + dy;
        if (ty < 0 || ty >= dst.height) continue;
        int sy = std::clamp(dy, 0, src.height - 1);
        for (int dx = -pad; dx < src.width + pad; ++dx) {
            int tx = x + dx;
            if (tx < 0 || tx >= dst.width) continue;
            int sx = std::clamp(dx, 0, src.width - 1);
            std::memcpy(dst.at(tx, ty), src.at(sx, sy), 4);
        }
    }
}

bool read_svg_box(const std::string& svg_path, svg_box& out, std::string& err) {
    std::ifstream in(svg_path, std::ios::binary);
    if (!in) {
        err = svg_path + ": cannot be opened";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // rapidxml reads up to a zero byte, so the text gets one. The nodes point into this buffer,
    // which has to live as long as doc is used.
    text.push_back('\0');
    rapidxml::xml_document<> doc;
    try {
        // In this mode the parser leaves the text untouched and puts no zero after names and
        // values. Hence the reads below pass a length each time; as bare C strings they would run
        // on into the rest of the file.
        doc.parse<rapidxml::parse_non_destructive>(text.data());
    } catch (const rapidxml::parse_error& e) {
        err = svg_path + ": not valid XML (" + e.what() + ")";
        return false;
    }
    rapidxml::xml_node<>* root = doc.first_node();
    while (root && std::string(root->name(), root->name_size()) != "svg") root = root->next_sibling();
    if (!root) {
        err = svg_path + ": no <svg> element";
        return false;
    }
    auto attr = [&](const char* n) -> std::string {
        rapidxml::xml_attribute<>* a = root->first_attribute(n);
        return a ? std::string(a->value(), a->value_size()) : std::string();
    };
    out = {};
    std::vector<float> vb = numbers(attr("viewBox").c_str());
    // Only the size is taken from the viewBox, not its origin. Width and height are a fallback for
    // a viewBox without exactly four numbers.
    if (vb.size() == 4) {
        out.w = vb[2];
        out.h = vb[3];
    } else {
        std::vector<float> w = numbers(attr("width").c_str()), h = numbers(attr("height").c_str());
        if (w.size() == 1 && h.size() == 1) {
            out.w = w[0];
            out.h = h[0];
        }
    }
    // Written as a negated test so that NaN, which strtof accepts, is refused along with zero,
    // negative and huge sizes.
    if (!(out.w > 0 && out.h > 0 && out.w < 100000 && out.h < 100000)) {
        err = svg_path + ": the <svg> needs a viewBox (or width and height) with a positive size in world units";
        return false;
    }
    std::string pv = attr("data-pivot");
    // Without the attribute the pivot keeps the default of svg_box. Fractions outside 0 to 1 are
    // accepted, as long as they are finite.
    if (!pv.empty()) {
        std::vector<float> p = numbers(pv.c_str());
        if (p.size() != 2 || !std::isfinite(p[0]) || !std::isfinite(p[1])) {
            err = svg_path + ": data-pivot must be two numbers (fractions from the bottom-left corner)";
            return false;
        }
        out.pivot_x = p[0];
        out.pivot_y = p[1];
    }
    return true;
}

namespace {

struct job {
    std::string svg, png;
    int w = 0, h = 0;
};

bool spawn_rsvg(const std::string& rsvg, const job& j, pid_t& pid, std::string& err) {
    std::string ws = std::to_string(j.w), hs = std::to_string(j.h);
    // The arguments go to the program directly and not through a shell, so spaces in a path need
    // no quoting.
    std::vector<std::string> args = {rsvg, "-w", ws, "-h", hs, "-f", "png", "-o", j.png, j.svg};
    std::vector<char*> argv;
    // argv only points into args, which therefore must not change or go away before the spawn. The
    // list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid, rsvg.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so the message is made from rc and not from
    // errno.
    if (rc != 0) {
        err = "cannot run " + rsvg + " (" + std::strerror(rc) + "); install librsvg2-bin";
        return false;
    }
    return true;
}

// Runs the jobs, a few at a time.
bool run_jobs(const std::string& rsvg, const std::vector<job>& jobs, std::string& err) {
    constexpr size_t PARALLEL = 8;
    // Maps each child to the index of its job, since children finish in any order and the error
    // has to name the right drawing.
    std::map<pid_t, size_t> running;
    size_t next = 0;
    bool ok = true;
    while (next < jobs.size() || !running.empty()) {
        // After a failure no new job is started, but the outer loop goes on until the children
        // already running have been collected.
        while (ok && next < jobs.size() && running.size() < PARALLEL) {
            pid_t pid;
            if (!spawn_rsvg(rsvg, jobs[next], pid, err)) {
                ok = false;
                break;
            }
            running[pid] = next++;
        }
        // Reached when the very first start failed, or a later one with nothing left running.
        // Waiting now would fail for want of a child and replace the useful message.
        if (running.empty()) break;
        int status = 0;
        pid_t done = ::waitpid(-1, &status, 0);
        if (done < 0) {
            // A signal only interrupted the wait; the children are still there, so it waits again.
            if (errno == EINTR) continue;
            err = std::string("waiting for rsvg-convert: ") + std::strerror(errno);
            return false;
        }
        auto it = running.find(done);
        // Waiting for -1 returns any child of this process, also one not started here, and that
        // one is passed over.
        if (it == running.end()) continue;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // Only the first failure is described; those that follow leave its message alone.
            if (ok) err = jobs[it->second].svg + ": rsvg-convert failed to render it";
            ok = false;
        }
        running.erase(it);
    }
    return ok;
}

// One drawing on its way through bake(). pw and ph stay the size of the whole drawing, while img
// shrinks with the trim, so the two differ once something has been cut.
struct item {
    bool texture = false;  // a mesh texture rather than a sprite
    std::string name;   // sprite name in its sheet, the resource path, or the texture name
    std::string sheet;  // "" for resources
    std::string svg;
    svg_box box;
    int pw = 0, ph = 0;  // baked pixels
    bool big = false;    // baked at the big drawings' scale, on their own pages
    rgba_image img;      // what goes on the page: the baked pixels less the trim
    trim_box trim;
    pack_rect rect;
};

std::vector<fs::path> svg_files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A missing folder is an empty list and not an error, so an art tree need not have them all.
    if (!fs::is_directory(dir, ec)) return out;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".svg") out.push_back(e.path());
    // A directory is read in no fixed order. The sort settles the item numbers and the order of
    // the entries in sprites.json.
    std::sort(out.begin(), out.end());
    return out;
}

// Writes beside the target and then renames over it, so a reader sees the old text or the new, not
// half of it. The temporary file is in the same folder because a rename cannot cross file systems.
bool write_text_atomic(const fs::path& path, const std::string& text, std::string& err) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        // The inner block closes the stream before the file is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            err = tmp.string() + ": cannot be written";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        err = path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

bool render_svg(const std::string& rsvg, const std::string& svg_path, int w, int h, const std::string& png_path,
                std::string& err) {
    return run_jobs(rsvg, {{svg_path, png_path, w, h}}, err);
}

bool matches_pattern(const std::string& pattern, const std::string& name) {
    // Only a star at the end is special, and it matches by prefix: "image/back*" takes
    // "image/back1", and "*" alone takes everything. A star anywhere else is an ordinary
    // character.
    if (!pattern.empty() && pattern.back() == '*') return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == name;
}

// Splits "sky=image/back*,cloud1" into the name sky and two patterns. Empty parts between commas
// are dropped, so "sky=" and "sky=,," both end up with no pattern and are refused.
bool parse_page_group(const std::string& text, bake_options::page_group& out, std::string& err) {
    const size_t eq = text.find('=');
    out = {};
    if (eq == std::string::npos || eq == 0) {
        err = "--group needs NAME=PATTERN,..., not \"" + text + "\"";
        return false;
    }
    out.name = text.substr(0, eq);
    // The name becomes part of a page's file name, so it is held to characters that are plain in a
    // path.
    for (char c : out.name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            err = "--group: a group's name is lower-case letters, digits and '_', not \"" + out.name + "\"";
            return false;
        }
    size_t at = eq + 1;
    // at may equal the length, which is the empty part after a last comma. The step to comma + 1
    // then goes past the end and stops the loop.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) out.patterns.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    if (out.patterns.empty()) {
        err = "--group " + out.name + ": no drawing named";
        return false;
    }
    return true;
}

// The area is in square world units, before any scaling; a big_area of 0 turns big drawings off.
bool is_big(const bake_options& opt, float w, float h) { return opt.big_area > 0 && w * h >= opt.big_area; }

// A 64x96 drawing at scale 2 becomes 128x192. However small the scale, at least one pixel is left
// each way.
void baked_pixels(const bake_options& opt, float w, float h, int& pw, int& ph) {
    float k = is_big(opt, w, h) ? opt.big_scale : opt.scale;
    pw = std::max(1, static_cast<int>(std::lround(w * k)));
    ph = std::max(1, static_cast<int>(std::lround(h * k)));
}

// Works in fixed steps: read the boxes, render all drawings, premultiply and trim, sort, pack,
// paint the pages, write them, then the list. Each step needs the one before: packing, for
// instance, uses the trimmed sizes. Any failure returns false with err set.
bool bake(const bake_options& opt, std::ostream& log, std::string& err) {
    for (float k : {opt.scale, opt.big_scale})
        if (!(k > 0 && k <= 8)) {
            err = "atlas: a bake scale must be above 0 and at most 8 pixels per world unit";
            return false;
        }
    if (!(opt.big_area >= 0)) {
        err = "atlas: the area of a big drawing cannot be negative";
        return false;
    }
    fs::path art(opt.art_dir), out(opt.out_dir), work = fs::path(opt.out_dir) / "work";
    std::error_code ec;
    // work lies inside the output folder, so this creates both.
    fs::create_directories(work, ec);
    if (!fs::is_directory(work, ec)) {
        err = work.string() + ": cannot be made";
        return false;
    }

    struct source {
        const char* folder;
        const char* sheet;
    };
    const source sources[] = {{"kelpora_image1", "image/kelpora_image1"},
                              {"kelpora_image2", "image/kelpora_image2"},
                              {"image", ""}};
    std::vector<item> items;
    std::vector<job> jobs;
    // Adds the drawing to items and its render job to jobs together, so index i means the same
    // drawing in both, and the file is named after that index. it is moved from and must not be
    // used afterwards.
    auto add_item = [&](item& it) {
        baked_pixels(opt, it.box.w, it.box.h, it.pw, it.ph);
        it.big = is_big(opt, it.box.w, it.box.h);
        // a drawing larger than a page is baked smaller: same world size, fewer pixels
        int room = PAGE_MAX - 2 * PADDING;
        // One factor serves both sides and keeps the shape. With room for 2000, a 4000x1000
        // drawing has k = 0.5 and becomes 2000x500. Rounding down makes sure the result does not
        // exceed the room again.
        if (it.pw > room || it.ph > room) {
            float k = std::min(float(room) / float(it.pw), float(room) / float(it.ph));
            it.pw = std::max(1, static_cast<int>(std::floor(it.pw * k)));
            it.ph = std::max(1, static_cast<int>(std::floor(it.ph * k)));
            log << "atlas: " << it.svg << " is larger than a page; baked at " << it.pw << "x" << it.ph << "\n";
        }
        jobs.push_back({it.svg, (work / ("s" + std::to_string(items.size()) + ".png")).string(), it.pw, it.ph});
        items.push_back(std::move(it));
        return true;
    };
    for (const source& s : sources)
        for (const fs::path& p : svg_files(art / s.folder)) {
            item it;
            it.sheet = s.sheet;
            // Resources carry the prefix "image/" in their name and have an empty sheet; sprites
            // of a sheet have the bare file name. Group patterns are matched against these names.
            it.name = (*s.sheet ? "" : "image/") + p.stem().string();
            it.svg = p.string();
            if (!read_svg_box(it.svg, it.box, err)) return false;
            add_item(it);
        }

    // mesh textures go on the pages too: a wave then shares its batch with the creatures on it
    for (const fs::path& p : svg_files(art / "textures")) {
        item it;
        it.texture = true;
        it.name = p.stem().string();
        it.svg = p.string();
        if (!read_svg_box(it.svg, it.box, err)) return false;
        add_item(it);
    }

    if (!run_jobs(opt.rsvg, jobs, err)) return false;

    for (size_t i = 0; i < items.size(); ++i) {
        item& it = items[i];
        if (!load_png(jobs[i].png, it.img, err)) return false;
        // The sizes in pw and ph go into sprites.json, so an image of any other size would make
        // the list wrong.
        if (it.img.width != it.pw || it.img.height != it.ph) {
            err = it.svg + ": rsvg-convert made " + std::to_string(it.img.width) + "x" + std::to_string(it.img.height) +
                  " pixels instead of " + std::to_string(it.pw) + "x" + std::to_string(it.ph);
            return false;
        }
        premultiply(it.img);
        // a mesh texture keeps its border: its uv runs over the whole picture
        if (!it.texture) it.trim = trim_transparent(it.img);
    }

    // tall first, then wide, then by name: the same art always packs the same way
    std::vector<size_t> order(items.size());
    // Sorting indices leaves items in place, still in step with jobs and in the order in which
    // sprites.json lists them.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const item &p = items[a], &q = items[b];
        if (p.img.height != q.img.height) return p.img.height > q.img.height;
        if (p.img.width != q.img.width) return p.img.width > q.img.width;
        if (p.texture != q.texture) return p.texture < q.texture;
        if (p.sheet != q.sheet) return p.sheet < q.sheet;
        return p.name < q.name;
    });
    // Big drawings get pages of their own (after the others'): a page's palette then serves
    // either the backgrounds or the sprites, and a bake may compress the two kinds differently.
    // Named groups (opt.groups) after the unnamed one, each with its sprite and its big pages.
    std::vector<int> group_of(items.size(), -1);
    // The first group with a matching pattern wins, because the loop over k stops once group_of is
    // set. Drawings matched by none stay at -1, the unnamed group.
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t k = 0; k < opt.groups.size() && group_of[i] < 0; ++k)
            for (const std::string& pat : opt.groups[k].patterns)
                if (matches_pattern(pat, items[i].name)) {
                    group_of[i] = static_cast<int>(k);
                    break;
                }
    std::vector<page_size> pages;
    std::vector<bool> big_pages;
    std::vector<int> page_groups;
    std::vector<std::pair<int, bool>> passes;  // (group, big)
    // With one named group the passes are (-1, small), (-1, big), (0, small), (0, big). This order
    // fixes the page numbers.
    for (int g = -1; g < static_cast<int>(opt.groups.size()); ++g)
        for (bool big : {false, true}) passes.push_back({g, big});
    for (const auto& [g, big_pass] : passes) {
        std::vector<size_t> group;
        for (size_t i : order)
            if (items[i].big == big_pass && group_of[i] == g) group.push_back(i);
        // An empty pass makes no page, so page numbers have no gaps.
        if (group.empty()) continue;
        std::vector<pack_rect> rects;
        for (size_t i : group) rects.push_back({items[i].img.width, items[i].img.height});
        std::vector<page_size> group_pages;
        const page_size most = big_pass ? page_size{PAGE_MAX, PAGE_MAX} : page_size{PAGE_MAX, SPRITE_PAGE_H};
        if (!pack(rects, most, PADDING, group_pages, !opt.exact_pages)) {
            err = "atlas: a drawing does not fit a page";
            return false;
        }
        // pack() numbers its pages from 0 in every pass, so the pages already there are added:
        // with three of them, its page 0 becomes page 3.
        int first = static_cast<int>(pages.size());
        for (size_t k = 0; k < group.size(); ++k) {
            items[group[k]].rect = rects[k];
            items[group[k]].rect.page += first;
        }
        pages.insert(pages.end(), group_pages.begin(), group_pages.end());
        // big_pages and page_groups grow in step with pages, so one index serves all three.
        big_pages.insert(big_pages.end(), group_pages.size(), big_pass);
        page_groups.insert(page_groups.end(), group_pages.size(), g);
    }

    std::vector<rgba_image> page_images(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) page_images[p].resize(pages[p].w, pages[p].h);
    for (auto& it : items) blit_extruded(it.img, page_images[it.rect.page], it.rect.x, it.rect.y, PADDING);

    // stale pages of an earlier, larger bake go first
    for (auto& e : fs::directory_iterator(out, ec)) {
        std::string n = e.path().filename().string();
        if (n.rfind("page", 0) == 0 && e.path().extension() == ".png") fs::remove(e.path(), ec);
    }

    // The ordered form keeps keys as they are inserted, which keeps the file the same from bake to
    // bake for the same art.
    nlohmann::ordered_json j;
    j["scale"] = opt.scale;
    if (opt.exact_pages) j["exact_pages"] = true;
    if (opt.big_area > 0) {
        j["big_area"] = opt.big_area;
        j["big_scale"] = opt.big_scale;
    }
    j["pages"] = nlohmann::ordered_json::array();
    for (size_t p = 0; p < pages.size(); ++p) {
        const int g = page_groups[p];
        // An unnamed page is "page0.png", one of the group sky "page3-sky.png". The number runs on
        // over all groups.
        std::string file = "page" + std::to_string(p) + (g < 0 ? "" : "-" + opt.groups[static_cast<size_t>(g)].name) + ".png";
        if (!write_png((out / file).string(), page_images[p], err)) return false;
        j["pages"].push_back({{"file", file}, {"width", pages[p].w}, {"height", pages[p].h}});
        if (big_pages[p]) j["pages"].back()["big"] = true;
        if (g >= 0) j["pages"].back()["group"] = opt.groups[static_cast<size_t>(g)].name;
    }
    j["sprites"] = nlohmann::ordered_json::array();
    j["textures"] = nlohmann::ordered_json::array();
    size_t textures = 0;
    for (auto& it : items) {
        const page_size& ps = pages[it.rect.page];
        // The uv covers the trimmed pixels without the padding, with v counted from the top row. A
        // picture 60 wide at x = 2 on a page 256 wide runs from 2/256 to 62/256.
        float u0 = float(it.rect.x) / float(ps.w), v0 = float(it.rect.y) / float(ps.h);
        float u1 = float(it.rect.x + it.img.width) / float(ps.w), v1 = float(it.rect.y + it.img.height) / float(ps.h);
        if (it.texture) {
            ++textures;
            j["textures"].push_back({{"name", it.name},
                                     {"size", {it.box.w, it.box.h}},
                                     {"page", it.rect.page},
                                     {"uv", {u0, v0, u1, v1}},
                                     {"pixels", {it.pw, it.ph}}});
            continue;
        }
        // size and pixels describe the whole drawing though the uv covers only what was kept; a
        // reader needs trim to put the smaller picture in its right place.
        j["sprites"].push_back({{"name", it.name},
                                {"sheet", it.sheet},
                                {"size", {it.box.w, it.box.h}},
                                {"pivot", {it.box.pivot_x, it.box.pivot_y}},
                                {"page", it.rect.page},
                                {"uv", {u0, v0, u1, v1}},
                                {"pixels", {it.pw, it.ph}}});
        // pixels cut from the left, top, right and bottom of the drawing: the uv holds the rest
        if (!it.trim.none())
            j["sprites"].back()["trim"] = {it.trim.left, it.trim.top, it.trim.right, it.trim.bottom};
    }
    // The list is written after all the pages, so it does not name a page that could not be saved.
    if (!write_text_atomic(out / "sprites.json", j.dump(1) + "\n", err)) return false;
    // The rendered files are removed only after success; a bake that fails before this leaves them
    // in work.
    fs::remove_all(work, ec);
    log << "atlas: " << items.size() - textures << " sprites and " << textures << " textures on " << pages.size()
        << " pages\n";
    return true;
}

}  // namespace kw::atlas
