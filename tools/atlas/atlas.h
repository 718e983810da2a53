// The art baker: renders the SVG drawings of assets/art at twice their design size, packs them
// into atlas pages with extruded edges, premultiplies alpha and writes the pages and a
// sprites.json that the runtime and the renderer read. Sprites come from kelpora_image1/ (sheet
// "image/kelpora_image1"), kelpora_image2/ and image/ (resources "image/<name>"); the meshes'
// textures from textures/ go on the same pages.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/gl/png_file.h"

namespace kw::atlas {

// Pixels per world unit of the baked art: sharp on high-DPI phones.
constexpr float BAKE_SCALE = 2;
constexpr int PAGE_MAX = 2048;  // pixels, both sides of a page of big drawings; a sprite page's width
// A sprite page may run twice as tall as it is wide: all the sprites then sit on one page, so a
// run's wave, creature and spray sprites share a texture and a frame needs few draw calls.
// Every GL ES 2 phone in use takes textures of 4096 pixels a side.
constexpr int SPRITE_PAGE_H = 4096;
constexpr int PADDING = 2;      // pixels of extruded edge around every sprite

// A rectangle to place: its size in pixels without padding; place() fills page, x, y
// (the top-left pixel of the image itself, inside its padding).
struct pack_rect {
    int w = 0, h = 0;
    int page = -1, x = 0, y = 0;
};

struct page_size {
    int w = 0, h = 0;
};

// Skyline bottom-left packing into pages of at most page_max.w x page_max.h, each rectangle with
// `padding` pixels on every side. Rectangles are taken in the given order. A rectangle that
// cannot fit an empty page is left with page -1 and the call answers false. The pages come back
// shrunk to the smallest powers of two that hold what was put on them, or with pow2 false to
// exactly what was put on them.
bool pack(std::vector<pack_rect>& rects, page_size page_max, int padding, std::vector<page_size>& pages, bool pow2 = true);

// Multiplies colour by alpha in place.
void premultiply(rgba_image& img);

// Pixels cut from each side of a drawing: its fully transparent border, less one pixel of it
// kept on every side that had more, so that filtering at the cut edge still reads transparent
// texels and the drawn sprite is the same. The quads drawn are smaller by as much.
struct trim_box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool none() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};
// Cuts img to what trim_box leaves of it and answers the box; a wholly transparent drawing is
// kept whole.
trim_box trim_transparent(rgba_image& img);

// Copies src to dst at (x, y) and repeats its edge pixels `pad` pixels outward, so that
// filtering at the sprite's border never reads a neighbour.
void blit_extruded(const rgba_image& src, rgba_image& dst, int x, int y, int pad);

// What a drawing's root <svg> says: its size in world units (the viewBox, or width and height)
// and its pivot (data-pivot="px py", fractions from the bottom-left corner; default the centre).
struct svg_box {
    float w = 0, h = 0;
    float pivot_x = 0.5f, pivot_y = 0.5f;
};
bool read_svg_box(const std::string& svg_path, svg_box& out, std::string& err);

// Renders an SVG to a w x h PNG with rsvg-convert (run with an argument vector, no shell).
bool render_svg(const std::string& rsvg, const std::string& svg_path, int w, int h, const std::string& png_path,
                std::string& err);

struct bake_options {
    std::string art_dir;          // holds kelpora_image1/, kelpora_image2/, image/, textures/
    std::string out_dir;          // receives page<N>.png and sprites.json
    std::string rsvg = "rsvg-convert";
    // Pixels per world unit. The browser's bake is smaller than the desktop's; a sprite keeps its
    // size in world units at any scale, so the game draws the same, only softer.
    float scale = BAKE_SCALE;
    // Drawings of at least big_area square world units (the 880 x 1200 backgrounds) are baked at
    // big_scale instead, on pages of their own: they fill most of the pages. 0: no such rule.
    float big_area = 0;
    float big_scale = BAKE_SCALE;
    // Pages as large as what is on them rather than powers of two: less memory, and such a page
    // gets no mipmaps (GL ES 2 and WebGL 1 have none for them), which the art drawn at or above
    // its baked size does not miss.
    bool exact_pages = false;
    // Drawings put on pages of their own group, so that a loader may fetch the pages a screen
    // needs first (the browser's title before the stages). A pattern is a drawing's name as
    // sprites.json gives it ("cha1", "image/back3", a texture's "wave_fuji1"), or a prefix ending
    // in '*'; the first group with a matching pattern takes it, the rest stay in the unnamed
    // group, whose pages come first. A named group's pages are page<N>-<name>.png.
    struct page_group {
        std::string name;  // [a-z0-9_]+
        std::vector<std::string> patterns;
    };
    std::vector<page_group> groups;
};

// Reads "NAME=PATTERN,PATTERN,..." (the --group option); false with the reason.
bool parse_page_group(const std::string& text, bake_options::page_group& out, std::string& err);
// Whether a drawing's name matches a group's pattern (exact, or a prefix before a final '*').
bool matches_pattern(const std::string& pattern, const std::string& name);

// Whether a drawing of w x h world units counts as big under opt (then it goes on pages of its own,
// marked "big" in sprites.json).
bool is_big(const bake_options& opt, float w, float h);
// The pixels a drawing of w x h world units is baked at under opt (before a drawing larger than
// a page is shrunk to fit it).
void baked_pixels(const bake_options& opt, float w, float h, int& pw, int& ph);

// Bakes everything; a missing art folder bakes an empty atlas. Answers false with a message
// naming the drawing and the problem.
bool bake(const bake_options& opt, std::ostream& log, std::string& err);

}  // namespace kw::atlas
