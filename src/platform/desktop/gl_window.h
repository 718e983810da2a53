// A window (or an off-screen surface) with a GL ES 2 context through SDL2, falling back to a
// desktop GL 2.1 context that runs the same shaders.
#pragma once

#include <string>

#include "platform/gl/png_file.h"

struct SDL_Window;

namespace kw {

struct gl_window_options {
    std::string title = "Kelpora Wave";
    int width = 540, height = 960;  // window size in screen points
    bool offscreen = false;         // SDL's "offscreen" video driver: no display needed
    bool resizable = true;
    bool vsync = true;

    // A small hidden window on SDL's offscreen driver that only carries the context: the
    // pictures go into off-screen targets (shots, the gallery, tests, benchmarks).
    static gl_window_options off_screen() {
        gl_window_options o;
        o.offscreen = true;
        o.width = 64;
        o.height = 64;
        o.vsync = false;
        return o;
    }
};

class gl_window {
public:
    gl_window() = default;
    ~gl_window();
    gl_window(const gl_window&) = delete;
    gl_window& operator=(const gl_window&) = delete;

    // Opens the window and its context and makes it current. On failure answers false with one
    // line: "no display: ..." or "no OpenGL: ...".
    bool open(const gl_window_options& opt, std::string& err);
    void close();

    bool is_es() const { return es_; }
    SDL_Window* window() const { return window_; }
    // The drawable's size in device pixels (larger than the window on high-DPI screens).
    void drawable_size(int& w, int& h) const;
    void window_size(int& w, int& h) const;
    void swap();
    // 1: swaps wait for the display's vertical sync; 0: they do not.
    void set_swap_interval(int interval);
    // The window's icon (straight alpha).
    void set_icon(const rgba_image& icon);
    // SDL's GL entry point loader, for the renderer.
    static void* get_proc(const char* name);
    // What the context is, for the log: "OpenGL ES 3.2 Mesa ... (llvmpipe ...)".
    std::string describe() const;

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool es_ = false;
    bool video_ = false;
};

}  // namespace kw
