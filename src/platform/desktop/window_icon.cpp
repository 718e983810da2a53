// The window's icon, drawn: no file to find at start.
#include "platform/desktop/window_icon.h"

#include <algorithm>
#include <cmath>

namespace kw {

rgba_image make_icon(int size) {
    rgba_image img;
    img.resize(size, size);
    auto px = [](uint32_t rgb, uint8_t* p) {
        p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = 255;
    };
    float s = float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = img.at(x, y);
            float fx = (x + 0.5f) / s, fy = (y + 0.5f) / s;
            // rounded paper tile
            float cx = std::clamp(fx, 0.16f, 0.84f), cy = std::clamp(fy, 0.16f, 0.84f);
            if ((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) > 0.16f * 0.16f) continue;
            px(0xe6d8bb, p);
            if ((fx - 0.64f) * (fx - 0.64f) + (fy - 0.34f) * (fy - 0.34f) < 0.17f * 0.17f) px(0xc8442b, p);
            // the wave: a swell whose crest curls to the left, foam along its top
            float crest = 0.62f + 0.12f * std::sin(fx * 6.2f + 1.2f);
            if (fy > crest) px(fy < crest + 0.06f ? 0xf3eedd : (fy > 0.84f ? 0x163a63 : 0x2f5f8f), p);
        }
    return img;
}

}  // namespace kw
