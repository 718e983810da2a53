// The page's keyboard, gamepad and live regions on the game's side (web/controls.js is the
// page's): the kw_web_key and kw_web_pad calls feed the runtime's device, and after each frame the
// live regions hear what changed and the phone vibrates for the rumble the game asked for.
#pragma once

namespace kw {

struct app;
struct runtime;

// From the start on, the keys and the pad go to this runtime; `away` tells when the page is in
// the background (no key is taken then).
void attach_page_controls(runtime& rt, const app& a, const bool* away);
// After every game frame.
void page_controls_frame();

}  // namespace kw
