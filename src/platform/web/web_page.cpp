// The WebGL context and the renderer's entry points in the browser.
#include "platform/web/web_page.h"

#include <emscripten/html5.h>

#include <GLES2/gl2.h>

#include <cstring>

#include "platform/gl/gl_api.h"

namespace kw {

// Gives the renderer what it needs from the browser: a current WebGL 1 context, and GL function
// addresses looked up by name. Those functions act on whichever context is current, so the context
// has to be made before they are called.
bool make_web_gl_context(const char* canvas, std::string& err) {
    EmscriptenWebGLContextAttributes at;
    emscripten_webgl_init_context_attributes(&at);
    at.alpha = false;
    at.depth = false;
    at.stencil = false;
    at.antialias = false;
    at.premultipliedAlpha = true;
    // The browser may drop the picture once it is shown, so every frame has to be drawn whole.
    at.preserveDrawingBuffer = false;
    at.majorVersion = 1;
    at.minorVersion = 0;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(canvas, &at);
    if (ctx <= 0 || emscripten_webgl_make_context_current(ctx) != EMSCRIPTEN_RESULT_SUCCESS) {
        err = "no WebGL: this browser cannot draw the game (WebGL is switched off or missing)";
        return false;
    }
    return true;
}

void* web_gl_entry(const char* name) {
// Each listed function becomes one comparison: Clear matches "glClear" and answers &glClear.
#define KW_GL_ENTRY(ret, fn, args) \
    if (std::strcmp(name, "gl" #fn) == 0) return reinterpret_cast<void*>(&gl##fn);
    KW_GL_FUNCTIONS(KW_GL_ENTRY)
    KW_GL_OPTIONAL_FUNCTIONS(KW_GL_ENTRY)
#undef KW_GL_ENTRY
    return nullptr;
}

}  // namespace kw
