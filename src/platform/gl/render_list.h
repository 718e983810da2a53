// One frame as draw batches: walks the display-object tree, orders what it draws and writes the
// vertices and triangles of every sprite, mesh, skeleton and label, merging neighbours that share
// a texture and a shader. Plain C++ without GL, so that the ordering and the batching can be
// checked without a screen; the GL renderer uploads and draws what it built.
//
// Draw order: the play field first, then everything under an interface canvas.
// - Play field: by depth first, far to near. The camera looks down -z, so a larger world z is
//   farther away (clouds at z 90..110 behind the waves, the fade mask at z -500 in front of
//   everything); then by sorting order, smaller first; then in tree order.
// - Interface: by canvas sorting order, then in tree order (the canvas space is the root
//   camera's world units, centred on the screen).
// - Front: play-field sprites of sorting order FRONT_ORDER up to OVERLAY_ORDER lie over the rest
//   of the play field whatever their depth, ordered among themselves as the play field; the
//   number figures and the result boards are drawn so, so no creature or spray ever crosses them.
// - Overlay: play-field sprites of sorting order OVERLAY_ORDER and above lie over the interface
//   too, ordered as the play field; the fade mask (order 32000) covers everything this way.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/camera.h"
#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;
struct sprite;

struct render_vertex {
    float x, y;      // world units (the pass's camera maps them to the screen)
    float u, v;      // texture coordinates, v = 0 at the top row of the texture
    uint8_t r, g, b, a;  // premultiplied colour
    float aux;       // SDF labels: half-width of the edge's smoothing in distance units
};
static_assert(sizeof(render_vertex) == 24);

enum class render_shader : uint8_t { sprite, sdf };
enum class render_pass : uint8_t { play, front, ui, overlay };

// Sorting orders from this one up draw over the rest of the play field.
constexpr int FRONT_ORDER = 10000;
// Sorting orders from this one up draw over the interface.
constexpr int OVERLAY_ORDER = 30000;

// Texture identities of a frame; the GL renderer maps them to its texture objects.
namespace render_texture {
constexpr int WHITE = -1;      // a white pixel: untextured meshes
constexpr int FONT = 1 << 20;  // + page of the SDF font atlases
// 0 .. FONT - 1: atlas pages
}  // namespace render_texture

// The mesh textures of the bake, by name: each lies on an atlas page like a sprite, so that a
// wave and the creatures on it share a texture and a batch. A mesh's uv runs 0..1 over the
// texture (u across, v from the bottom row up) and is clamped there.
struct baked_textures {
    struct rect {
        int page = -1;
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // v0 the top row
        // the part of the picture the uv holds (a sprite's trimmed border is not on the page)
        float trim_x0 = 0, trim_y0 = 0, trim_x1 = 1, trim_y1 = 1;
    };
    std::unordered_map<std::string, int> index;  // name -> rects
    std::vector<rect> rects;
    // Reads the "textures" of a baked sprites.json; no file: none. Broken: false and err.
    bool load(const std::string& sprites_json, std::string& err);
};

struct render_batch {
    render_pass pass;
    render_shader shader;
    int texture;
    int base_vertex;  // the batch's indices count from this vertex
    int first_index;
    int index_count;
};

// What one frame drew, for tests and the benchmark.
struct render_stats {
    int sprites = 0, meshes = 0, skeletons = 0, labels = 0, ui_images = 0;
    int culled = 0;  // sprites, glyphs and mesh triangles left out as outside the view
};

class render_list {
public:
    // Most vertices one batch may address with 16-bit indices (GL ES 2 and WebGL 1).
    static constexpr int BATCH_VERTICES = 65536;

    // A material names a baked texture or, failing that, a sprite resource of the atlas.
    void build(const runtime& rt, const baked_textures& textures);

    // Screen pixels per world unit of the pass cameras (labels smooth their edges over about a
    // pixel) and the pages of the label font: atlas pixels per em and of distance spread.
    float px_per_unit = 1;

    // What the pass cameras see, in world units: sprites, glyphs and mesh triangles wholly
    // outside are left out of the frame (a wave is wider than a phone's screen). Unbounded
    // until the renderer sets them.
    struct view_rect {
        float x0 = -INFINITY, y0 = -INFINITY, x1 = INFINITY, y1 = INFINITY;
    };
    view_rect play_view, ui_view;
    // The pixels per unit and both views for a camera on a viewport of w x h pixels (the
    // interface's canvas space is the camera's scale centred on the screen).
    void fit_view(const camera& cam, int w, int h);
    struct font_page_params {
        float em_px = 64, spread_px = 8;
    };
    std::vector<font_page_params> font_pages;

    const std::vector<render_vertex>& vertices() const { return vertices_; }
    const std::vector<uint16_t>& indices() const { return indices_; }
    const std::vector<render_batch>& batches() const { return batches_; }
    const render_stats& stats() const { return stats_; }
    // A 64-bit digest of the frame as built: every vertex (place, texture place, colour, edge),
    // every index and every batch (pass, shader, texture, range). Two frames with the same
    // digest hand GL the same work.
    uint64_t signature() const;

private:
    enum class kind : uint8_t { sprite, ui_image, mesh, skeleton, label };
    struct item {
        render_pass pass;
        kind k;
        float depth;         // world z
        int order;           // sorting order (play field), canvas sorting order (interface)
        int canvas_seq;      // tree position of the canvas (interface)
        int seq;             // tree position of the object, times 8 plus the part
        const game_object* obj;
        mat4 m;
    };
    struct walk_state {
        render_pass pass;
        int canvas_order, canvas_seq;
    };

    void visit(const world& w, const game_object& g, const mat4& parent, walk_state st);
    void emit(const item& it, const runtime& rt, const baked_textures& textures);
    void emit_quad(const item& it, const mat4& m, const sprite& s, Color c, bool flip_x, bool flip_y);
    const view_rect& view_of(render_pass p) const { return p == render_pass::ui ? ui_view : play_view; }
    // Makes room for n vertices in a batch of this kind; answers the batch's base vertex.
    int open_batch(render_pass pass, render_shader shader, int texture, int n);

    struct sort_key {
        uint64_t a, b;
        uint32_t index;
    };

    std::vector<item> items_;
    std::vector<sort_key> keys_;
    std::vector<render_vertex> vertices_;
    std::vector<uint16_t> indices_;
    std::vector<render_batch> batches_;
    std::vector<Vector2> mesh_points_;     // a mesh's vertices in world units, while it is emitted
    std::vector<uint16_t> mesh_visible_;   // its triangles that reach the view
    render_stats stats_;
    int seq_ = 0;
};

// The digest of everything that decides a frame's pixels: the built list, the camera (its place,
// scale and background), the framebuffer and the viewport, and a count the renderer moves
// whenever a texture is uploaded or replaced.
uint64_t frame_signature(const render_list& list, const camera& cam, int fb_w, int fb_h, int vp_x, int vp_y, int vp_w,
                         int vp_h, uint64_t textures_changed);

// Premultiplied 8-bit colour.
void premultiplied(Color c, uint8_t out[4]);

}  // namespace kw
