// Sprites by name: the two shared sprite sheets and the sprite resources loaded by path.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/types.h"

namespace kw {

struct sprite {
    std::string name;
    Vector2 size{};       // world units at scale 1
    Vector2 pivot{0.5f, 0.5f};
    int texture = -1;     // atlas page, -1 until the art is baked
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // The part of the drawing on the page, as fractions of its size from the bottom-left corner:
    // the bake leaves out a transparent border, and u0..v1 hold the rest.
    float trim_x0 = 0, trim_y0 = 0, trim_x1 = 1, trim_y1 = 1;
};

struct sprite_sheet {
    std::string name;
    std::vector<sprite> sprites;  // in the sheet's order
};

class sprite_library {
public:
    // Reads the sprite manifest (JSON); on failure answers false and describes the problem in err.
    bool load_manifest(const std::string& path, std::string& err);

    const sprite_sheet* sheet(std::string_view name) const;
    // A sprite resource by path (such as "image/back1"), or nullptr.
    const sprite* resource(std::string_view path) const;
    // A sprite of a sheet by exact name, or nullptr.
    const sprite* in_sheet(std::string_view sheet_name, std::string_view sprite_name) const;

    std::vector<std::string> names() const;  // every sheet sprite and resource, for the asset listing

private:
    std::vector<sprite_sheet> sheets_;
    std::vector<sprite> resources_;
};

}  // namespace kw
