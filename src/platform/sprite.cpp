// Sprite manifest loading and lookup by exact name.
#include "platform/sprite.h"

#include "platform/asset_audit.h"
#include "platform/file_read.h"
#include "platform/load_time.h"

#include <nlohmann/json.hpp>

namespace kw {

// Turns a JSON manifest into two lists of sprites, those grouped in named sheets and single
// resources, and answers lookups by exact name with a linear search. Both lists go through the
// same entry reader, which reports a malformed entry in err, while JSON exceptions are caught in
// one place, the loader. Lookups return pointers into the lists, so a later load makes earlier
// pointers invalid. A name that is not found is passed to asset_miss and answered with nullptr.
KW_LOAD_TIME_BEGIN
namespace {

// An entry is either a bare string, which sets the name and leaves every other field at its
// default, or an object with a required name and optional fields. A value of the wrong JSON type
// that is not tested here throws from get, and load_manifest turns that into err.
bool read_sprite(const nlohmann::json& j, sprite& out, std::string& err, const std::string& where) {
    if (j.is_string()) {
        out.name = j.get<std::string>();
        return true;
    }
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) {
        err = where + ": a sprite needs a \"name\"";
        return false;
    }
    out.name = j["name"].get<std::string>();
    auto vec2 = [&](const char* key, Vector2& v) {
        // An absent key is no error and keeps the default, so a sprite without a pivot stays at
        // 0.5, 0.5. The test has to come first, because operator[] on a const json must not be
        // given a missing key.
        if (!j.contains(key)) return true;
        const auto& a = j[key];
        if (!a.is_array() || a.size() != 2 || !a[0].is_number() || !a[1].is_number()) {
            err = where + " \"" + out.name + "\": \"" + key + "\" must be two numbers";
            return false;
        }
        v = {a[0].get<float>(), a[1].get<float>()};
        return true;
    };
    if (!vec2("size", out.size) || !vec2("pivot", out.pivot)) return false;
    if (j.contains("texture")) out.texture = j["texture"].get<int>();
    if (j.contains("uv")) {
        const auto& a = j["uv"];
        if (!a.is_array() || a.size() != 4) {
            err = where + " \"" + out.name + "\": \"uv\" must be four numbers";
            return false;
        }
        out.u0 = a[0].get<float>(), out.v0 = a[1].get<float>(), out.u1 = a[2].get<float>(), out.v1 = a[3].get<float>();
    }
    return true;
}

}  // namespace

bool sprite_library::load_manifest(const std::string& path, std::string& err) {
    std::string text;
    if (!read_whole_file(path, text)) {
        err = path + ": cannot be opened";
        return false;
    }
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
        // Cleared only once the text has parsed, so a syntax error keeps the earlier lists. A bad
        // entry further on leaves what was read before it.
        sheets_.clear();
        resources_.clear();
        if (j.contains("sheets")) {
            for (auto& [sheet_name, list] : j["sheets"].items()) {
                if (!list.is_array()) {
                    err = path + ": sheet \"" + sheet_name + "\" must be a list";
                    return false;
                }
                sprite_sheet sh;
                sh.name = sheet_name;
                for (auto& e : list) {
                    sprite s;
                    if (!read_sprite(e, s, err, path + ": sheet \"" + sheet_name + "\"")) return false;
                    sh.sprites.push_back(std::move(s));
                }
                sheets_.push_back(std::move(sh));
            }
        }
        if (j.contains("resources")) {
            for (auto& e : j["resources"]) {
                sprite s;
                if (!read_sprite(e, s, err, path + ": resources")) return false;
                resources_.push_back(std::move(s));
            }
        }
    } catch (const nlohmann::json::exception& e) {
        err = path + ": " + e.what();
        return false;
    }
    return true;
}
KW_LOAD_TIME_END

const sprite_sheet* sprite_library::sheet(std::string_view name) const {
    for (auto& s : sheets_)
        if (s.name == name) return &s;
    asset_miss(asset_kind::sheet, {}, name);
    return nullptr;
}

const sprite* sprite_library::resource(std::string_view path) const {
    for (auto& s : resources_)
        if (s.name == path) return &s;
    if (!path.empty()) asset_miss(asset_kind::resource, {}, path);  // asking for no picture misses nothing
    return nullptr;
}

// A missing sheet has already been reported by sheet(), so only a missing sprite within a known
// sheet is reported here.
const sprite* sprite_library::in_sheet(std::string_view sheet_name, std::string_view sprite_name) const {
    const sprite_sheet* sh = sheet(sheet_name);
    if (!sh) return nullptr;
    for (auto& s : sh->sprites)
        if (s.name == sprite_name) return &s;
    if (!sprite_name.empty()) asset_miss(asset_kind::sprite, sheet_name, sprite_name);
    return nullptr;
}

std::vector<std::string> sprite_library::names() const {
    std::vector<std::string> out;
    // A sheet sprite is listed with its sheet in front, as "sheet:sprite", while a resource is
    // listed by its bare path.
    for (auto& sh : sheets_)
        for (auto& s : sh.sprites) out.push_back(sh.name + ":" + s.name);
    for (auto& s : resources_) out.push_back(s.name);
    return out;
}

}  // namespace kw
