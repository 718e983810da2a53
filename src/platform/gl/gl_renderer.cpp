// GL side of the renderer: shaders, textures, the dynamic vertex buffer and the draw calls.
#include "platform/gl/gl_renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/file_read.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace kw {

namespace {

// GLSL ES 1.00 bodies; a header makes them GLSL 1.20 on a desktop GL 2.1 context.
const char* const VERTEX_BODY = R"(
attribute vec2 a_pos;
attribute vec2 a_uv;
attribute vec4 a_color;
attribute float a_aux;
uniform vec4 u_proj;  // world units to clip space: scale xy, offset zw
varying vec2 v_uv;
varying vec4 v_color;
varying float v_aux;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_aux = a_aux;
    gl_Position = vec4(a_pos * u_proj.xy + u_proj.zw, 0.0, 1.0);
}
)";

// Premultiplied texture times premultiplied colour.
const char* const SPRITE_BODY = R"(
uniform sampler2D u_tex;
varying vec2 v_uv;
varying vec4 v_color;
varying float v_aux;
void main() {
    gl_FragColor = texture2D(u_tex, v_uv) * v_color;
}
)";

// Distance 0.5 on the glyph's edge, smoothed over about one screen pixel.
const char* const SDF_BODY = R"(
uniform sampler2D u_tex;
varying vec2 v_uv;
varying vec4 v_color;
varying float v_aux;
void main() {
    float d = texture2D(u_tex, v_uv).a;
    float a = smoothstep(0.5 - v_aux, 0.5 + v_aux, d);
    gl_FragColor = v_color * a;
}
)";

// Draws the game's render list with GL. init loads the entry points, builds two programs around
// one vertex shader and makes the fallback textures; the atlas and font calls then fill two
// texture tables indexed by page. Each frame, build turns the runtime into vertices and batches,
// and submit uploads them and draws each non-empty batch, so build has to come first. Texture
// changes raise textures_changed_, which goes into the frame signature. The GL calls need the
// context current, shutdown included.
const char* const ES_HEADER = "#version 100\nprecision mediump float;\n";
// GLSL 1.20 gives precision words no use, so they are defined to nothing and a body may carry them
// on both kinds of context.
const char* const DESKTOP_HEADER = "#version 120\n#define lowp\n#define mediump\n#define highp\n";

// Both programs bind their attributes to these fixed slots, so submit can set up the vertex layout
// without asking a program for locations.
enum attrib : GLuint { A_POS = 0, A_UV = 1, A_COLOR = 2, A_AUX = 3 };

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while 6 & 5 leaves 4.
bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// Finds the largest centred rectangle of the given aspect. For a 1920x1080 framebuffer and 9:16,
// 1920 * 16 exceeds 1080 * 9, so the height stays 1080, the width is 607 and x is 656. The
// products are taken in 64 bits so that large sizes do not overflow.
gl_viewport fit_viewport(int fb_w, int fb_h, int aspect_w, int aspect_h) {
    if (fb_w <= 0 || fb_h <= 0 || aspect_w <= 0 || aspect_h <= 0) return {0, 0, std::max(fb_w, 0), std::max(fb_h, 0)};
    gl_viewport v;
    // wider than the game: bars left and right; taller: bars top and bottom
    if (int64_t(fb_w) * aspect_h > int64_t(fb_h) * aspect_w) {
        v.h = fb_h;
        v.w = static_cast<int>(int64_t(fb_h) * aspect_w / aspect_h);
    } else {
        v.w = fb_w;
        v.h = static_cast<int>(int64_t(fb_w) * aspect_h / aspect_w);
    }
    // Integer division can round a side to nothing: a 1x100 framebuffer at 16:9 gives height 0,
    // raised here to 1.
    v.w = std::max(v.w, 1);
    v.h = std::max(v.h, 1);
    v.x = (fb_w - v.w) / 2;
    v.y = (fb_h - v.h) / 2;
    return v;
}

gl_renderer::~gl_renderer() { shutdown(); }

// Needs gl_ loaded and es_ set. On success the new program is left current; on failure err carries
// the driver's log.
bool gl_renderer::build_program(program& p, const char* fragment_body, std::string& err) {
    const char* header = es_ ? ES_HEADER : DESKTOP_HEADER;
    auto compile = [&](GLenum type, const char* body) -> GLuint {
        GLuint s = gl_.CreateShader(type);
        // GL joins the two strings into one source; the header goes first because #version must
        // precede the rest of the shader.
        const char* parts[2] = {header, body};
        gl_.ShaderSource(s, 2, parts, nullptr);
        gl_.CompileShader(s);
        GLint ok = 0;
        gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl_.GetShaderInfoLog(s, sizeof log - 1, nullptr, log);
            err = std::string("shader does not compile: ") + log;
            gl_.DeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, VERTEX_BODY);
    if (!vs) return false;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_body);
    if (!fs) {
        gl_.DeleteShader(vs);
        return false;
    }
    p.id = gl_.CreateProgram();
    gl_.AttachShader(p.id, vs);
    gl_.AttachShader(p.id, fs);
    // Attribute bindings take effect only at the next link, so they have to come before
    // LinkProgram.
    gl_.BindAttribLocation(p.id, A_POS, "a_pos");
    gl_.BindAttribLocation(p.id, A_UV, "a_uv");
    gl_.BindAttribLocation(p.id, A_COLOR, "a_color");
    gl_.BindAttribLocation(p.id, A_AUX, "a_aux");
    gl_.LinkProgram(p.id);
    // GL keeps an attached shader alive until its program lets go of it, so both can be marked for
    // deletion here, whether or not the link worked.
    gl_.DeleteShader(vs);
    gl_.DeleteShader(fs);
    GLint ok = 0;
    gl_.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl_.GetProgramInfoLog(p.id, sizeof log - 1, nullptr, log);
        err = std::string("shader program does not link: ") + log;
        return false;
    }
    p.proj = gl_.GetUniformLocation(p.id, "u_proj");
    p.tex = gl_.GetUniformLocation(p.id, "u_tex");
    // Uniform1i writes to the current program, hence UseProgram first. Unit 0 is the one submit
    // activates, and the value stays with the program, so it is set just once.
    gl_.UseProgram(p.id);
    gl_.Uniform1i(p.tex, 0);
    return true;
}

bool gl_renderer::init(gl_functions::loader get_proc, bool es, std::string& err) {
    shutdown();
    es_ = es;
    if (!gl_.load(get_proc, err)) return false;
    if (!build_program(sprite_prog_, SPRITE_BODY, err) || !build_program(sdf_prog_, SDF_BODY, err)) return false;
    gl_.GenBuffers(1, &vbo_);
    gl_.GenBuffers(1, &ibo_);
    gl_.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_);
    // A white texel leaves the vertex colour unchanged in the sprite shader, so plain coloured
    // shapes need no program of their own.
    rgba_image white;
    white.resize(1, 1);
    std::memset(white.pixels.data(), 255, 4);
    white_ = upload(white);
    // until a font arrives, labels sample an empty field and draw as nothing
    rgba_image none;
    none.resize(1, 1);
    empty_ = upload(none);
    // Set last: build, submit and the font calls do nothing until the programs, buffers and
    // fallback textures exist.
    ready_ = true;
    return true;
}

// Makes a texture from tightly packed RGBA rows. The caller owns the returned name, and the
// texture stays bound.
GLuint gl_renderer::upload(const rgba_image& img) {
    GLuint t = 0;
    gl_.GenTextures(1, &t);
    gl_.BindTexture(GL_TEXTURE_2D, t);
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    bool pot = is_pow2(img.width) && is_pow2(img.height);
    // GL ES 2 and WebGL 1 build mipmaps only for power-of-two sizes: 1024x512 gets them, 1000x512
    // falls back to plain linear filtering.
    bool mips = pot && gl_.GenerateMipmap && img.width > 1;
    if (mips) gl_.GenerateMipmap(GL_TEXTURE_2D);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL ES 2 requires edge clamping for sizes that are not powers of two; with the default repeat
    // such a texture would be incomplete and sample as black.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Replaces the whole atlas. The order of pages in sprites.json gives each page its index, shared
// by page_files_ and pages_. With later set, the textures stay 0 until load_page, set_page or
// adopt_page fills them.
bool gl_renderer::load_baked(const std::string& baked_dir, std::string& err, bool later) {
    for (GLuint t : pages_)
        if (t) gl_.DeleteTextures(1, &t);
    pages_.clear();
    page_files_.clear();
    std::string dir = baked_dir + "/atlas/";
    if (!textures_.load(dir + "sprites.json", err)) return false;
    std::string text;
    // When the sprite table loads but the file cannot be opened here, the atlas simply has no
    // pages and the call succeeds.
    if (!read_whole_file(dir + "sprites.json", text)) return true;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
        for (const auto& p : j.at("pages")) page_files_.push_back(dir + p.at("file").get<std::string>());
    } catch (const nlohmann::json::exception& e) {
        err = dir + "sprites.json: " + e.what();
        return false;
    }
    pages_.assign(page_files_.size(), 0);
    ++textures_changed_;
    if (later) return true;
    for (size_t i = 0; i < page_files_.size(); ++i)
        if (!load_page(static_cast<int>(i), err)) return false;
    return true;
}

bool gl_renderer::load_page(int index, std::string& err) {
    if (index < 0 || static_cast<size_t>(index) >= page_files_.size()) {
        err = "atlas page " + std::to_string(index) + ": sprites.json has no such page";
        return false;
    }
    rgba_image img;
    if (!load_png(page_files_[static_cast<size_t>(index)], img, err)) return false;
    return set_page(index, img, err);
}

// Takes ownership of a texture made elsewhere and deletes the one it replaces. A bad index or a
// zero name is ignored, and the texture then remains the caller's.
void gl_renderer::adopt_page(int index, GLuint texture) {
    if (index < 0 || static_cast<size_t>(index) >= pages_.size() || !texture) return;
    GLuint& t = pages_[static_cast<size_t>(index)];
    if (t) gl_.DeleteTextures(1, &t);
    t = texture;
    ++textures_changed_;
}

const std::string& gl_renderer::page_file(int index) const {
    // A static empty string, so that a reference can be returned for an index out of range too.
    static const std::string none;
    return index >= 0 && static_cast<size_t>(index) < page_files_.size() ? page_files_[static_cast<size_t>(index)] : none;
}

bool gl_renderer::set_page(int index, const rgba_image& img, std::string& err) {
    if (index < 0 || static_cast<size_t>(index) >= pages_.size()) {
        err = "atlas page " + std::to_string(index) + ": sprites.json has no such page";
        return false;
    }
    const std::string& file = page_files_[static_cast<size_t>(index)];
    // Checked before the old texture is deleted, so a refused picture leaves the page as it was.
    if (img.width > max_texture_ || img.height > max_texture_) {
        err = file + ": larger than this GPU's textures";
        return false;
    }
    GLuint& t = pages_[static_cast<size_t>(index)];
    if (t) gl_.DeleteTextures(1, &t);
    t = upload(img);
    ++textures_changed_;
    return true;
}

void gl_renderer::set_font_page(int page, const sdf_page_view& view) {
    if (!ready_ || page < 0 || page > 4096 || !view.pixels || view.width <= 0 || view.height <= 0) return;
    GLuint t = 0;
    gl_.GenTextures(1, &t);
    gl_.BindTexture(GL_TEXTURE_2D, t);
    // Rows hold one byte a pixel; with GL's default alignment of 4 a 130-pixel row would be read
    // as 132 bytes and the glyphs would shear.
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The single channel goes in as alpha because the distance-field shader reads .a.
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, view.width, view.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, view.pixels);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    adopt_font_page(page, t, view.em_px, view.spread_px);
}

// Takes ownership of the texture. Pages may arrive in any order: the tables grow to the index and
// the gaps hold 0, which texture_for answers with the empty texture. The upper limit on page
// bounds that growth.
void gl_renderer::adopt_font_page(int page, GLuint texture, float em_px, float spread_px) {
    if (!ready_ || page < 0 || page > 4096 || !texture) return;
    if (fonts_.size() <= static_cast<size_t>(page)) fonts_.resize(static_cast<size_t>(page) + 1, 0);
    GLuint& t = fonts_[static_cast<size_t>(page)];
    if (t) gl_.DeleteTextures(1, &t);
    t = texture;
    ++textures_changed_;
    if (list_.font_pages.size() <= static_cast<size_t>(page)) list_.font_pages.resize(static_cast<size_t>(page) + 1);
    list_.font_pages[static_cast<size_t>(page)] = {std::max(em_px, 1.f), std::max(spread_px, 0.5f)};
}

// A font page's place in the text system becomes its texture index. One pixel buffer serves all
// pages, since TexImage2D has copied the data before the next page overwrites it.
bool gl_renderer::load_fonts(const text_system& text, std::string& err) {
    std::vector<uint8_t> pixels;
    const auto& pages = text.pages();
    for (size_t i = 0; i < pages.size(); ++i) {
        int w = 0, h = 0;
        if (!load_font_page_pixels(pages[i].path, pixels, w, h, err)) return false;
        set_font_page(static_cast<int>(i), {w, h, pixels.data(), float(pages[i].em_px), pages[i].spread_px});
    }
    return true;
}

// Ids from FONT upward are font pages, so FONT + 2 is font page 2; other ids except WHITE index
// the atlas. Returns 0 for an id beyond the atlas.
GLuint gl_renderer::texture_for(int id) const {
    if (id == render_texture::WHITE) return white_;
    if (id >= render_texture::FONT) {
        size_t k = static_cast<size_t>(id - render_texture::FONT);
        // until its page arrives a label samples an empty field and draws as nothing
        return k < fonts_.size() && fonts_[k] ? fonts_[k] : empty_;
    }
    // The cast turns a negative id into a huge number, so this one test covers both ends.
    if (static_cast<size_t>(id) >= pages_.size()) return 0;
    // a page still on its way draws its sprites as nothing, not as black boxes
    const GLuint t = pages_[static_cast<size_t>(id)];
    return t ? t : empty_;
}

void gl_renderer::draw(const runtime& rt, int fb_w, int fb_h, gl_viewport vp) {
    build(rt, vp);
    submit(rt, fb_w, fb_h, vp);
}

void gl_renderer::build(const runtime& rt, gl_viewport vp) {
    if (!ready_) return;
    list_.fit_view(rt.main_camera, vp.w, vp.h);
    list_.build(rt, textures_);
}

// Describes the list as build left it, so it belongs after build. A caller can compare it between
// build and submit; textures_changed_ brings in pages that arrived without any change to the
// geometry.
uint64_t gl_renderer::frame_signature(const runtime& rt, int fb_w, int fb_h, gl_viewport vp) const {
    return kw::frame_signature(list_, rt.main_camera, fb_w, fb_h, vp.x, vp.y, vp.w, vp.h, textures_changed_);
}

void gl_renderer::submit(const runtime& rt, int fb_w, int fb_h, gl_viewport vp) {
    // Reset before the ready test, so a call that draws nothing does not leave the last frame's
    // figures behind.
    draw_calls_ = 0;
    missing_fonts_.clear();
    if (!ready_) return;
    const camera& cam = rt.main_camera;
    // Stands in for a zero or negative half height, which would otherwise break the division that
    // gives the scale.
    const float half_h = cam.half_height > 0 ? cam.half_height : 1;
    // Clear obeys the scissor box but not the viewport. The first clear, with the scissor off,
    // blackens the bars; the second, with it on, fills only the game's picture.
    gl_.Disable(GL_SCISSOR_TEST);
    gl_.Viewport(0, 0, fb_w, fb_h);
    gl_.ClearColor(0, 0, 0, 1);
    gl_.Clear(GL_COLOR_BUFFER_BIT);
    gl_.Enable(GL_SCISSOR_TEST);
    gl_.Scissor(vp.x, vp.y, vp.w, vp.h);
    gl_.Viewport(vp.x, vp.y, vp.w, vp.h);
    gl_.ClearColor(cam.background.r, cam.background.g, cam.background.b, 1);
    gl_.Clear(GL_COLOR_BUFFER_BIT);
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Disable(GL_CULL_FACE);
    gl_.Enable(GL_BLEND);
    // Colours are premultiplied, so the source is added as it is: half-transparent red (0.5, 0, 0,
    // 0.5) over white gives (1, 0.5, 0.5).
    gl_.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    const auto& verts = list_.vertices();
    const auto& idx = list_.indices();
    if (!verts.empty() && !idx.empty()) {
        size_t vb = verts.size() * sizeof(render_vertex), ib = idx.size() * sizeof(uint16_t);
        gl_.BindBuffer(GL_ARRAY_BUFFER, vbo_);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        // the buffers only grow, by half again, so a steady frame reallocates nothing
        if (vb > vbo_bytes_) {
            // From 1000 bytes, a need of 1100 allocates 1500 and a need of 2000 allocates 2000.
            // The null data only reserves room; BufferSubData fills it below.
            vbo_bytes_ = std::max(vb, vbo_bytes_ + vbo_bytes_ / 2);
            gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbo_bytes_), nullptr, GL_DYNAMIC_DRAW);
        }
        if (ib > ibo_bytes_) {
            ibo_bytes_ = std::max(ib, ibo_bytes_ + ibo_bytes_ / 2);
            gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibo_bytes_), nullptr, GL_DYNAMIC_DRAW);
        }
        gl_.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vb), verts.data());
        gl_.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ib), idx.data());
        for (GLuint a : {A_POS, A_UV, A_COLOR, A_AUX}) gl_.EnableVertexAttribArray(a);
        gl_.ActiveTexture(GL_TEXTURE0);

        // play field: the main camera; interface: the same scale, centred on the screen
        float sy = 1 / half_h, sx = sy * float(vp.h) / float(std::max(vp.w, 1));
        // With half height 5, sy is 0.2; a camera at y 2 then sends world y 7 to 7 * 0.2 - 0.4 =
        // 1, the top edge. sx is corrected by the viewport's shape so that units stay square.
        const float proj[2][4] = {{sx, sy, -cam.position.x * sx, -cam.position.y * sy}, {sx, sy, 0, 0}};
        const program* cur = nullptr;
        int cur_pass = -1;
        GLuint cur_tex = 0;
        for (const render_batch& b : list_.batches()) {
            if (b.index_count == 0) continue;
            const program* p = b.shader == render_shader::sdf ? &sdf_prog_ : &sprite_prog_;
            int pass = b.pass == render_pass::ui ? 1 : 0;  // front and overlay share the play field's camera
            if (p != cur) {
                gl_.UseProgram(p->id);
                cur = p;
                // Uniforms belong to a program, so a switch forces the projection to be sent
                // again.
                cur_pass = -1;
            }
            if (pass != cur_pass) {
                gl_.Uniform4f(p->proj, proj[pass][0], proj[pass][1], proj[pass][2], proj[pass][3]);
                cur_pass = pass;
            }
            GLuint t = texture_for(b.texture);
            // Notes each absent font page once a frame, however many batches use it.
            if (b.texture >= render_texture::FONT && t == empty_) {
                const int k = b.texture - render_texture::FONT;
                if (std::find(missing_fonts_.begin(), missing_fonts_.end(), k) == missing_fonts_.end())
                    missing_fonts_.push_back(k);
            }
            if (t != cur_tex) {
                gl_.BindTexture(GL_TEXTURE_2D, t);
                cur_tex = t;
            }
            // GL ES 2 has no base-vertex draw, so the attribute pointers move instead: with
            // base_vertex 1000, index 0 reads vertex 1000. This lets 16-bit indices serve a list
            // of more than 65536 vertices.
            const char* base = reinterpret_cast<const char*>(static_cast<uintptr_t>(b.base_vertex) * sizeof(render_vertex));
            constexpr GLsizei S = sizeof(render_vertex);
            gl_.VertexAttribPointer(A_POS, 2, GL_FLOAT, GL_FALSE, S, base + offsetof(render_vertex, x));
            gl_.VertexAttribPointer(A_UV, 2, GL_FLOAT, GL_FALSE, S, base + offsetof(render_vertex, u));
            // Normalised bytes: 255 reaches the shader as 1.0.
            gl_.VertexAttribPointer(A_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, S, base + offsetof(render_vertex, r));
            gl_.VertexAttribPointer(A_AUX, 1, GL_FLOAT, GL_FALSE, S, base + offsetof(render_vertex, aux));
            // With an element buffer bound, the last argument is a byte offset: first_index 300
            // starts at byte 600.
            gl_.DrawElements(GL_TRIANGLES, b.index_count, GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(b.first_index) * sizeof(uint16_t)));
            ++draw_calls_;
        }
    }
    // Left off so that later clears are not cut to the viewport.
    gl_.Disable(GL_SCISSOR_TEST);
}

bool gl_renderer::make_target(int w, int h, std::string& err) {
    if (!gl_.has_framebuffers()) {
        err = "this GL context has no framebuffer objects";
        return false;
    }
    if (w <= 0 || h <= 0 || w > max_texture_ || h > max_texture_) {
        err = "an off-screen picture of " + std::to_string(w) + "x" + std::to_string(h) + " is beyond this GPU (" +
              std::to_string(max_texture_) + " pixels a side)";
        return false;
    }
    // The old target goes only after the checks above, so a refused size leaves it usable.
    if (fbo_) gl_.DeleteFramebuffers(1, &fbo_);
    if (fbo_color_) gl_.DeleteTextures(1, &fbo_color_);
    gl_.GenTextures(1, &fbo_color_);
    gl_.BindTexture(GL_TEXTURE_2D, fbo_color_);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The target has no mipmaps, and GL's default minifying filter expects them; without this the
    // texture would be incomplete when sampled.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.GenFramebuffers(1, &fbo_);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo_color_, 0);
    GLenum st = gl_.CheckFramebufferStatus ? gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) : GL_FRAMEBUFFER_COMPLETE;
    // Unbinds before the status is judged, so success and failure both leave the default
    // framebuffer bound.
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st != GL_FRAMEBUFFER_COMPLETE) {
        err = "the off-screen framebuffer is incomplete";
        return false;
    }
    return true;
}

void gl_renderer::bind_target() {
    if (fbo_) gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

void gl_renderer::unbind_target() {
    // BindFramebuffer is optional and may be null; without it there is no target to leave.
    if (gl_.BindFramebuffer) gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads whichever framebuffer is bound and returns it top row first.
void gl_renderer::read_pixels(int w, int h, rgba_image& img) {
    img.resize(w, h);
    gl_.Finish();
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    // GL's rows start at the bottom
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    // Swaps rows from the outside in; with height 5, rows 0 and 4 then 1 and 3 change places and
    // the middle one stays.
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* a = img.at(0, y);
        uint8_t* b = img.at(0, h - 1 - y);
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
}

void gl_renderer::shutdown() {
    // Makes a second call harmless, as when the destructor follows an explicit shutdown.
    if (!ready_) return;
    ready_ = false;
    for (GLuint t : pages_)
        if (t) gl_.DeleteTextures(1, &t);
    pages_.clear();
    page_files_.clear();
    for (GLuint t : fonts_)
        if (t) gl_.DeleteTextures(1, &t);
    fonts_.clear();
    GLuint own[] = {white_, empty_, fbo_color_};
    for (GLuint t : own)
        if (t) gl_.DeleteTextures(1, &t);
    white_ = empty_ = fbo_color_ = 0;
    if (fbo_) gl_.DeleteFramebuffers(1, &fbo_);
    fbo_ = 0;
    GLuint bufs[] = {vbo_, ibo_};
    gl_.DeleteBuffers(2, bufs);
    vbo_ = ibo_ = 0;
    // Must return to 0 with the buffers: after another init, submit would otherwise take the new,
    // empty buffers for large enough and never allocate them.
    vbo_bytes_ = ibo_bytes_ = 0;
    if (sprite_prog_.id) gl_.DeleteProgram(sprite_prog_.id);
    if (sdf_prog_.id) gl_.DeleteProgram(sdf_prog_.id);
    sprite_prog_ = {};
    sdf_prog_ = {};
}

}  // namespace kw
