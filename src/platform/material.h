// The materials of the generated meshes, read by name from assets/materials: one JSON file a
// material, {"texture": "<baked texture name>", "color": [r, g, b, a]}.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render_state.h"

namespace kw {

class material_library {
public:
    // Loads every *.json of the folder (a missing folder holds no materials). A file that is not
    // a valid material names itself and the problem in err, and nothing of the folder is kept.
    bool load(const std::string& dir, std::string& err);
    // Adds or replaces a material from JSON text (tests and tools); the pointer stays valid.
    bool add(std::string_view name, const std::string& json_text, std::string& err);
    // A material by exact name, or nullptr. Pointers stay valid until the next load.
    const material* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::deque<material> materials_;
};

}  // namespace kw
