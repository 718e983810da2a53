// kelpora_gallery: contact sheets of the art drawn by the game's own renderer off screen, and
// frames of every stage and the title, indexed in DIR/index.html.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kw {

// How a contact sheet is laid out, in pixels (one world unit a pixel). Each picture has a cell
// of two square tiles side by side, paper on the left and sumi on the right, and its name under
// them; the sheet's title runs across the top.
namespace gallery_layout {
inline constexpr int TILE = 120;
inline constexpr int GAP = 8;
inline constexpr int LABEL_H = 30;
inline constexpr int HEADER = 44;
inline constexpr int COLUMNS = 7;
inline constexpr int ROWS_PER_PAGE = 24;
inline constexpr int CELL_W = 2 * TILE + 3 * GAP;
inline constexpr int CELL_H = TILE + LABEL_H + GAP;
inline constexpr int SHEET_W = COLUMNS * CELL_W + GAP;
inline constexpr int sheet_height(int pictures) { return HEADER + (pictures + COLUMNS - 1) / COLUMNS * CELL_H + GAP; }
// Top-left corner of a tile of the k-th picture of a page (side 0 paper, 1 sumi), y down.
inline constexpr int tile_x(int k, int side) { return GAP + GAP / 2 + (k % COLUMNS) * CELL_W + side * (TILE + GAP); }
inline constexpr int tile_y(int k) { return HEADER + (k / COLUMNS) * CELL_H; }
}  // namespace gallery_layout

// A picture of the index and its caption; a titled group of them.
struct gallery_shot {
    std::string file, caption;
};
struct gallery_section {
    std::string title;
    std::vector<gallery_shot> shots;
};

class gl_renderer;

// The pages of frames, each in tools/gallery/page_NAME.cpp: they write their PNGs to out_dir and
// add their sections; false with err on a failure.
bool page_edges(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                std::vector<gallery_section>& sections, std::string& err);
bool page_ink(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
              std::vector<gallery_section>& sections, std::string& err);
// The replay page (page_replay.cpp): the result board's seals, a replay at its three speeds, the
// best run's seal on the title.
bool page_replay(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                 std::vector<gallery_section>& sections, std::string& err);
bool page_type(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
               std::vector<gallery_section>& sections, std::string& err);

struct Color;
struct runtime;
// Draws the runtime's objects, the camera on the origin showing w x h world units as as many
// pixels, into a PNG; a page's pictures are named page_NAME_... (they are no contact sheets).
bool gallery_draw_to_png(gl_renderer& gl, runtime& rt, int w, int h, Color background, const std::string& path,
                         std::string& err);
// Draws the runtime's frame as it stands (its own camera) at w x h pixels into an opaque PNG.
bool gallery_frame_to_png(gl_renderer& gl, runtime& rt, int w, int h, const std::string& path, std::string& err);
bool page_empty_states(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                       std::vector<gallery_section>& sections, std::string& err);
bool page_colours(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                  std::vector<gallery_section>& sections, std::string& err);

// `kelpora_gallery --out DIR [--assets DIR] [--no-shots]`. Returns the exit code (2 bad options).
int gallery_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

}  // namespace kw
