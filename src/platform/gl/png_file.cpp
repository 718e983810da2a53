// PNG reading and writing through stb, compiled static into this file only so that other parts
// of the build may carry their own copy of stb without clashing symbols.
#include "platform/gl/png_file.h"

#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace kw {

// Moves 8-bit RGBA images between memory and PNG through stb: a file into an rgba_image, and an
// rgba_image into a file or a byte string. Loading copies stb's own buffer into the image and
// frees it; both writers check the pixel count against the size first.
bool load_png(const std::string& path, rgba_image& out, std::string& err) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) {
        const char* why = stbi_failure_reason();
        err = path + ": cannot be read as PNG (" + (why ? why : "unknown reason") + ")";
        return false;
    }
    out.resize(w, h);
    std::memcpy(out.pixels.data(), data, out.pixels.size());
    stbi_image_free(data);
    return true;
}

bool encode_png(const rgba_image& img, std::string& out) {
    out.clear();
    // stb gets only a pointer and the sizes, so a short vector would be read past its end: 2 x 3
    // pixels need exactly 24 bytes.
    if (img.width <= 0 || img.height <= 0 || img.pixels.size() != static_cast<size_t>(img.width) * img.height * 4)
        return false;
    // stb may hand over the file in several pieces, so each is appended to the last.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    return stbi_write_png_to_func(append, &out, img.width, img.height, 4, img.pixels.data(), img.width * 4) != 0;
}

bool write_png(const std::string& path, const rgba_image& img, std::string& err) {
    if (img.width <= 0 || img.height <= 0 || img.pixels.size() != static_cast<size_t>(img.width) * img.height * 4) {
        err = path + ": empty image";
        return false;
    }
    if (!stbi_write_png(path.c_str(), img.width, img.height, 4, img.pixels.data(), img.width * 4)) {
        err = path + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace kw
