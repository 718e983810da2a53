// The browser backend: calls into our page (src/platform/web/web_library.js), the WebGL context
// on the page's canvas and the GL entry points the renderer is handed.
#pragma once

#include <string>

extern "C" {
void kw_js_fail(const char* message);
void kw_js_ready(int screen_w, int screen_h);
void kw_js_mode(const char* mode);
void kw_js_screen(const char* screen);
void kw_js_sync_data(const char* path);
void kw_js_restore_data(const char* folder);
void kw_js_stopped();
int kw_js_portrait_hint(int* w, int* h);
int kw_js_share(const char* text, const char* url, const char* path);
int kw_js_open_url(const char* url);
int kw_js_share_replay(const char* fragment);
int kw_js_group_count();
int kw_js_group_state(int index, char* name, int size, int* done_bytes, int* total_bytes);
void kw_js_want_group(const char* name);
unsigned kw_js_page_texture(const char* path);
unsigned kw_js_font_texture(const char* path);
}

namespace kw {

// Makes a WebGL 1 context on the canvas (no alpha, depth, stencil or antialiasing) current.
// Without one answers false with the line the loading screen shows.
bool make_web_gl_context(const char* canvas, std::string& err);

// The renderer's GL entry points: Emscripten's own WebGL functions, found by name.
void* web_gl_entry(const char* name);

}  // namespace kw
