// The screen capture of a frontend that draws with the GL renderer: the game's picture as it was
// just drawn (the viewport, without the bars around it), opaque, written as PNG through a new file
// renamed into place.
#pragma once

#include <cstring>
#include <string>

#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/storage.h"

namespace kw {

// Cuts the viewport out of a framebuffer read back top row first, and makes it opaque.
inline rgba_image viewport_picture(const rgba_image& fb, gl_viewport vp) {
    rgba_image out;
    const int top = fb.height - (vp.y + vp.h);
    if (vp.w <= 0 || vp.h <= 0 || vp.x < 0 || top < 0 || vp.x + vp.w > fb.width || top + vp.h > fb.height)
        return out;
    out.resize(vp.w, vp.h);
    for (int y = 0; y < vp.h; ++y) std::memcpy(out.at(0, y), fb.at(vp.x, top + y), static_cast<size_t>(vp.w) * 4);
    for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;  // the screen is opaque
    return out;
}

// Reads the bound framebuffer back right after a draw and writes the viewport to path.
inline bool capture_frame(gl_renderer& gl, int fb_w, int fb_h, gl_viewport vp, const std::string& path,
                          std::string& err) {
    rgba_image fb;
    gl.read_pixels(fb_w, fb_h, fb);
    rgba_image pic = viewport_picture(fb, vp);
    if (pic.pixels.empty()) {
        err = path + ": the picture lies outside the framebuffer";
        return false;
    }
    std::string png;
    if (!encode_png(pic, png)) {
        err = path + ": the picture cannot be encoded";
        return false;
    }
    // the data folder is the player's: the picture goes in through a new file, never a link
    io_error io;
    if (!write_file_atomic(path, png, io)) {
        err = io.text;
        return false;
    }
    return true;
}

}  // namespace kw
