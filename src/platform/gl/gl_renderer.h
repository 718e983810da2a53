// The renderer on OpenGL ES 2 (and WebGL 1, and desktop GL 2.1 with the same shaders): uploads
// the baked atlas pages and textures, builds each frame's batches from the display objects and
// draws them with premultiplied-alpha blending through one dynamic vertex buffer.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gl/gl_api.h"
#include "platform/gl/png_file.h"
#include "platform/gl/render_list.h"

namespace kw {

struct runtime;
class text_system;

// Where the game's picture goes in the framebuffer, in pixels from the bottom-left corner.
struct gl_viewport {
    int x = 0, y = 0, w = 0, h = 0;
};

// The largest rectangle of the aspect aspect_w : aspect_h centred in a fb_w x fb_h framebuffer,
// from the bottom-left corner: the game keeps the shape it chose its layout for and a resized
// window shows bars at the sides or at the top and bottom.
gl_viewport fit_viewport(int fb_w, int fb_h, int aspect_w, int aspect_h);

// A page of a label font's distance field: one byte a pixel, 0.5 on the glyph's edge,
// spread_px atlas pixels from the edge to 0 or 1, em_px atlas pixels per em.
struct sdf_page_view {
    int width = 0, height = 0;
    const uint8_t* pixels = nullptr;  // width * height bytes, row 0 at v = 0
    float em_px = 64;
    float spread_px = 8;
};

class gl_renderer {
public:
    gl_renderer() = default;
    ~gl_renderer();
    gl_renderer(const gl_renderer&) = delete;
    gl_renderer& operator=(const gl_renderer&) = delete;

    // With a current context: loads the entry points, compiles the shaders and makes the buffers.
    // es: the context is GL ES or WebGL (GLSL ES 1.00); otherwise desktop GL 2.1 (GLSL 1.20).
    bool init(gl_functions::loader get_proc, bool es, std::string& err);
    // Uploads the pages listed in <baked_dir>/atlas/sprites.json and learns where its mesh
    // textures lie. No file: nothing to upload (every sprite then draws as nothing).
    // later: the pages are left empty, their sprites drawing as nothing, until load_page() uploads
    // each (the browser fetches the stages' pages while the title runs).
    bool load_baked(const std::string& baked_dir, std::string& err, bool later = false);
    // Uploads atlas page `index` of the last load_baked from its file (again, if it was there).
    bool load_page(int index, std::string& err);
    // Uploads already decoded pixels (premultiplied RGBA, top row first) as atlas page `index`.
    bool set_page(int index, const rgba_image& img, std::string& err);
    // Takes a texture made outside (the browser's own decoding of the page) as atlas page
    // `index`; its parameters must be those upload() gives.
    void adopt_page(int index, GLuint texture);
    // The file atlas page `index` is read from ("" for no such page).
    const std::string& page_file(int index) const;
    bool page_loaded(int index) const {
        return index >= 0 && static_cast<size_t>(index) < pages_.size() && pages_[static_cast<size_t>(index)] != 0;
    }
    // Uploads (or replaces) a page of the label fonts (glyph vertices name their page).
    void set_font_page(int page, const sdf_page_view& view);
    // Takes a texture made outside (the browser's own decoding of the glyph page) as font page
    // `page`, drawn at em_px and spread_px; its format and parameters must be set_font_page's.
    void adopt_font_page(int page, GLuint texture, float em_px, float spread_px);
    // Uploads every page of the text system's glyph atlases.
    bool load_fonts(const text_system& text, std::string& err);

    // Draws one frame into the bound framebuffer of fb_w x fb_h pixels: clears it black, clears
    // the viewport to the camera's background and draws the play field and the interface in it.
    // The same as build() and then submit().
    void draw(const runtime& rt, int fb_w, int fb_h, gl_viewport vp);
    // The frame's batches from the display objects, for a viewport of vp (no GL).
    void build(const runtime& rt, gl_viewport vp);
    // Hands the built frame to GL: the buffer uploads, the state and the draw calls.
    void submit(const runtime& rt, int fb_w, int fb_h, gl_viewport vp);
    // The digest of the frame last built, with the camera, the sizes and the textures it would be
    // drawn with (render_list.h): equal digests, equal pictures.
    uint64_t frame_signature(const runtime& rt, int fb_w, int fb_h, gl_viewport vp) const;

    // Glyph pages the last frame's labels drew from that were not uploaded (they drew as
    // nothing): the browser then fetches their script. Empty when none.
    const std::vector<int>& missing_font_pages() const { return missing_fonts_; }
    // Draw calls of the last frame.
    int draw_calls() const { return draw_calls_; }
    const render_list& list() const { return list_; }
    const gl_functions& gl() const { return gl_; }
    int atlas_pages() const { return static_cast<int>(pages_.size()); }
    int max_texture_size() const { return max_texture_; }

    // An off-screen colour target of w x h pixels (for screenshots and tests); bind_target makes
    // it the framebuffer that draw() and read_pixels() use.
    bool make_target(int w, int h, std::string& err);
    void bind_target();
    void unbind_target();
    // Reads w x h pixels at (0, 0) of the bound framebuffer into img, top row first.
    void read_pixels(int w, int h, rgba_image& img);

    void shutdown();

private:
    struct program {
        GLuint id = 0;
        GLint proj = -1, tex = -1;
    };
    bool build_program(program& p, const char* fragment_body, std::string& err);
    GLuint upload(const rgba_image& img);
    GLuint texture_for(int id) const;

    gl_functions gl_;
    bool es_ = true;
    bool ready_ = false;
    program sprite_prog_, sdf_prog_;
    GLuint vbo_ = 0, ibo_ = 0;
    size_t vbo_bytes_ = 0, ibo_bytes_ = 0;
    GLuint white_ = 0, empty_ = 0;
    std::vector<GLuint> fonts_;
    std::vector<int> missing_fonts_;
    std::vector<GLuint> pages_;  // 0: a page not uploaded yet
    std::vector<std::string> page_files_;
    baked_textures textures_;
    GLuint fbo_ = 0, fbo_color_ = 0;
    int max_texture_ = 0;
    render_list list_;
    int draw_calls_ = 0;
    uint64_t textures_changed_ = 0;  // moves with every texture uploaded, replaced or adopted
};

}  // namespace kw
