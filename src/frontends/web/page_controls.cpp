// The page's keys and gamepad to the device, and the live regions' and the vibration's news back.
#include "frontends/web/page_controls.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/announce.h"
#include "platform/runtime.h"

// The page's side (src/platform/web/web_library.js).
extern "C" {
// The live region: what = 0 the screen shown, 1 the focused button's label.
void kw_js_announce(int what, const char* text);
// A short vibration of the phone (and of the pad, where the browser offers it).
void kw_js_vibrate(int ms, float strength);
}

namespace kw {

namespace {

struct page_state {
    runtime* rt = nullptr;
    const app* a = nullptr;
    const bool* away = nullptr;
    std::string said_screen, said_focus;  // what the live regions last said
    uint32_t rumbled = 0;                 // the last rumble carried out
};
page_state page;

}  // namespace

void attach_page_controls(runtime& rt, const app& a, const bool* away) {
    page.rt = &rt;
    page.a = &a;
    page.away = away;
    page.rumbled = rt.device.rumble.serial;
    rt.device.can_quit = false;  // a page never closes itself: Escape on the title asks nothing
}

void page_controls_frame() {
    if (!page.rt || !page.a) return;
    const std::string screen = screen_words(*page.a), focus = focus_words(*page.a);
    if (screen != page.said_screen) {
        page.said_screen = screen;
        kw_js_announce(0, screen.c_str());
    }
    if (focus != page.said_focus) {
        page.said_focus = focus;
        kw_js_announce(1, focus.c_str());
    }
    const rumble_request& r = page.rt->device.rumble;
    if (r.serial != page.rumbled) {
        page.rumbled = r.serial;
        kw_js_vibrate(r.ms, r.strength);
    }
}

}  // namespace kw

extern "C" {

// The code names of the keys the game reads, in the order kw_web_key numbers them from 1:
// "ArrowLeft,ArrowRight,...".
EMSCRIPTEN_KEEPALIVE const char* kw_web_key_names() {
    static std::string names;
    if (names.empty())
        for (int i = 1; i < kw::KEY_COUNT; ++i) names += std::string(i > 1 ? "," : "") + kw::code_of(static_cast<kw::key>(i));
    return names.c_str();
}

// A key went down (1) or up (0); k numbers the names above from 1. Others are ignored.
EMSCRIPTEN_KEEPALIVE void kw_web_key(int k, int down) {
    if (!kw::page.rt || (kw::page.away && *kw::page.away) || k < 1 || k >= kw::KEY_COUNT) return;
    kw::page.rt->device.keys.event(static_cast<kw::key>(k), down != 0);
}

// The first gamepad of the standard mapping: connected, its left stick, the kw::pad_button bits held.
EMSCRIPTEN_KEEPALIVE void kw_web_pad(int connected, float lx, float ly, int buttons) {
    if (!kw::page.rt) return;
    kw::pad_state p;
    p.connected = connected != 0;
    if (p.connected) {
        p.lx = std::isfinite(lx) ? std::clamp(lx, -1.f, 1.f) : 0.f;
        p.ly = std::isfinite(ly) ? std::clamp(ly, -1.f, 1.f) : 0.f;
        p.buttons = static_cast<uint32_t>(buttons);
    }
    kw::page.rt->device.pad = p;
}

// The live regions' last words, for the test hook: {"screen": ..., "focus": ...}.
EMSCRIPTEN_KEEPALIVE const char* kw_web_said() {
    static std::string out;
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') q += '\\';
            if (static_cast<unsigned char>(c) >= 0x20) q += c;
        }
        return q + "\"";
    };
    out = "{\"screen\": " + quoted(kw::page.said_screen) + ", \"focus\": " + quoted(kw::page.said_focus) +
          ", \"pad\": " + (kw::page.rt && kw::page.rt->device.pad.connected ? "true" : "false") + "}";
    return out.c_str();
}

}  // extern "C"
