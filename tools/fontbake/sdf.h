// Signed distance fields of glyph outlines: the glyph is drawn at a multiple of the atlas size,
// its exact Euclidean distance transform taken inside and out, and sampled at the atlas pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace kw::fontbake {

struct coverage_bitmap {
    int width = 0, rows = 0, pitch = 0;
    const uint8_t* pixels = nullptr;  // 8-bit coverage, row 0 at the top
    int left = 0, top = 0;            // of the bitmap's top-left corner from the pen, y upward, pixels
};

struct sdf_glyph {
    int width = 0, height = 0;  // atlas pixels, margin included
    int left = 0, top = 0;      // the top-left corner from the pen on the baseline, y upward, atlas pixels
    std::vector<uint8_t> pixels;  // 255 deep inside, 128 about the edge, 0 `spread` pixels outside
};

// `hi` is the glyph drawn `scale` times larger than the atlas; `spread` is in atlas pixels.
sdf_glyph make_sdf(const coverage_bitmap& hi, int scale, int spread);

}  // namespace kw::fontbake
