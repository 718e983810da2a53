// PNG files of the art pipeline and the screenshots: 8-bit RGBA pixels, rows from the top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kw {

struct rgba_image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes, row 0 is the top row

    uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
    void resize(int w, int h) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    }
};

// Reads any PNG as RGBA; on failure answers false with the file and the reason in err.
bool load_png(const std::string& path, rgba_image& out, std::string& err);
// Writes RGBA; on failure answers false with the file in err.
bool write_png(const std::string& path, const rgba_image& img, std::string& err);
// Encodes RGBA as the bytes of a PNG file; false for an empty image.
bool encode_png(const rgba_image& img, std::string& out);

}  // namespace kw
