// Lookups by name that found nothing. The asset listing (tools/assets) runs the game with a
// listener installed and so learns every sprite, template, animation, bone, material and scene
// that the code asks for and the assets lack. With no listener a miss costs one test; nothing
// here allocates.
#pragma once

#include <string_view>

namespace kw {

enum class asset_kind { sheet, sprite, resource, template_object, animation, bone, material, sound, scene };

inline const char* asset_kind_name(asset_kind k) {
    switch (k) {
        case asset_kind::sheet: return "sheet";
        case asset_kind::sprite: return "sprite";
        case asset_kind::resource: return "resource";
        case asset_kind::template_object: return "template";
        case asset_kind::animation: return "animation";
        case asset_kind::bone: return "bone";
        case asset_kind::material: return "material";
        case asset_kind::sound: return "sound";
        case asset_kind::scene: return "scene";
    }
    return "?";
}

// where: the sheet of a sprite, the skeleton of an animation or a bone; empty for the others.
using asset_miss_listener = void (*)(void* ctx, asset_kind kind, std::string_view where, std::string_view name);

namespace asset_audit_detail {
inline asset_miss_listener listener = nullptr;
inline void* context = nullptr;
inline int quiet = 0;
}  // namespace asset_audit_detail

// One listener at a time (the game runs on one thread); nullptr removes it.
inline void set_asset_miss_listener(asset_miss_listener l, void* ctx) {
    asset_audit_detail::listener = l;
    asset_audit_detail::context = ctx;
}

inline void asset_miss(asset_kind kind, std::string_view where, std::string_view name) {
    if (asset_audit_detail::listener && asset_audit_detail::quiet == 0)
        asset_audit_detail::listener(asset_audit_detail::context, kind, where, name);
}

// Held around lookups that probe on purpose and expect misses (the baked atlas naming drawings
// that the game does not use).
class asset_miss_quiet {
public:
    asset_miss_quiet() { ++asset_audit_detail::quiet; }
    ~asset_miss_quiet() { --asset_audit_detail::quiet; }
    asset_miss_quiet(const asset_miss_quiet&) = delete;
    asset_miss_quiet& operator=(const asset_miss_quiet&) = delete;
};

}  // namespace kw
