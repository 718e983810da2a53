// SDL window and GL context creation with the ES 2 / GL 2.1 fallback.
#include "platform/desktop/gl_window.h"

#include <SDL.h>
#include <SDL_opengles2.h>

namespace kw {

// Opens an SDL window with a GL context, trying ES 2.0 first and desktop GL 2.1 second, and owns
// what it took: the video subsystem, the window and the context. Each has its own marker (video_,
// window_, context_), so close() can undo a half-finished open() as well as a complete one. That
// is why reopening, the failure path and the destructor all go through it. Without a window the
// size queries give 0 x 0, and swapping or setting an icon does nothing.
gl_window::~gl_window() { close(); }

bool gl_window::open(const gl_window_options& opt, std::string& err) {
    close();
    // SDL chooses its video driver during initialisation, so the hint has to be set before the
    // next call.
    if (opt.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        err = std::string("no display: ") + SDL_GetError();
        return false;
    }
    // Set only after a successful init: SDL counts the inits of a subsystem, and close() must give
    // back exactly the one taken here.
    video_ = true;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (opt.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (opt.offscreen) flags |= SDL_WINDOW_HIDDEN;

    struct attempt {
        int profile, major, minor;
        bool es;
    };
    // Profile 0 asks for no particular profile, as profiles only came with GL 3.2.
    const attempt attempts[] = {{SDL_GL_CONTEXT_PROFILE_ES, 2, 0, true}, {0, 2, 1, false}};
    std::string why;
    for (const attempt& a : attempts) {
        // SDL reads these global attributes when it creates the window, so every attempt resets
        // them and makes a new window instead of reusing the last.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        window_ = SDL_CreateWindow(opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opt.width,
                                   opt.height, flags);
        if (!window_) {
            why = SDL_GetError();
            continue;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (context_ && SDL_GL_MakeCurrent(window_, context_) == 0) {
            es_ = a.es;
            // Interval -1 is adaptive sync, where a late frame is shown at once instead of waiting
            // for the next refresh; drivers that refuse it get plain sync.
            if (opt.vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
            if (!opt.vsync) SDL_GL_SetSwapInterval(0);
            return true;
        }
        // Read before the cleanup calls, which may replace SDL's error text. After two failures
        // err carries the reason of the second.
        why = SDL_GetError();
        if (context_) SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    err = "no OpenGL: neither a GL ES 2 nor a GL 2.1 context can be made (" + why + ")";
    close();
    return false;
}

void gl_window::close() {
    // The reverse of the order of creation: the context needs its window, and the window needs the
    // video subsystem. Clearing each marker makes a second call harmless.
    if (context_) SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
}

void gl_window::drawable_size(int& w, int& h) const {
    w = h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
}

void gl_window::window_size(int& w, int& h) const {
    w = h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
}

void gl_window::swap() {
    if (window_) SDL_GL_SwapWindow(window_);
}

void gl_window::set_swap_interval(int interval) {
    if (context_) SDL_GL_SetSwapInterval(interval);
}

void gl_window::set_icon(const rgba_image& icon) {
    if (!window_) return;
    // SDL only reads the pixels while the surface lives
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon.pixels.data()), icon.width,
                                                        icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    // SDL keeps its own copy of the icon, so the surface can go right after; the pixels still
    // belong to the caller's image.
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
}

void* gl_window::get_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

std::string gl_window::describe() const {
    if (!context_) return "no context";
    auto get = reinterpret_cast<const GLubyte*(GL_APIENTRY*)(GLenum)>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return "unknown GL";
    // glGetString may return null, which std::string must not be built from.
    auto s = [&](GLenum e) {
        const GLubyte* v = get(e);
        return v ? std::string(reinterpret_cast<const char*>(v)) : std::string("?");
    };
    return s(GL_VERSION) + " (" + s(GL_RENDERER) + ")";
}

}  // namespace kw
