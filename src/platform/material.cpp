// Material files: parsing with checks that name the file and the place, and lookup by name.
#include "platform/material.h"

#include "platform/asset_audit.h"
#include "platform/file_read.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace kw {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Turns JSON text into named materials held in a deque and finds them by a scan for the exact
// name. Folder load and single add both go through parse_material, which checks the shape and puts
// the place into err, while the caller sets the name. Load fills a separate list and add a
// separate material, so a rejected one leaves the library as it was.
bool parse_material(const json& j, material& out, const std::string& where, std::string& err) {
    if (!j.is_object()) {
        err = where + ": a material must be a JSON object";
        return false;
    }
    // Unknown keys fail rather than being skipped, so a misspelt "color" is reported instead of
    // leaving the material white.
    for (auto& [k, v] : j.items()) {
        (void)v;
        if (k != "texture" && k != "color") {
            err = where + ": unknown key \"" + k + "\" (a material has \"texture\" and \"color\")";
            return false;
        }
    }
    if (!j.contains("texture") || !j["texture"].is_string()) {
        err = where + ": \"texture\" must be a texture name";
        return false;
    }
    out.texture = j["texture"].get<std::string>();
    out.color = WHITE;
    if (j.contains("color")) {
        const json& a = j["color"];
        if (!a.is_array() || a.size() < 3 || a.size() > 4) {
            err = where + ": \"color\" must be 3 or 4 numbers";
            return false;
        }
        // Alpha stays 1 when only three numbers are given: [0.5, 0, 0] becomes (0.5, 0, 0, 1).
        float c[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < a.size(); ++i) {
            // The type test comes first because get<double> throws on a string, for example.
            if (!a[i].is_number() || !std::isfinite(a[i].get<double>()) || a[i].get<double>() < 0 ||
                a[i].get<double>() > 1) {
                err = where + ": \"color\" entry " + std::to_string(i) + " must be a number from 0 to 1";
                return false;
            }
            c[i] = a[i].get<float>();
        }
        out.color = {c[0], c[1], c[2], c[3]};
    }
    return true;
}

}  // namespace

bool material_library::load(const std::string& dir, std::string& err) {
    std::deque<material> loaded;
    std::error_code ec;
    if (!dir.empty() && fs::is_directory(dir, ec)) {
        std::vector<fs::path> files;
        for (auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".json") files.push_back(e.path());
        // Directory iteration has no fixed order; sorting keeps the material order, and which bad
        // file is reported first, the same on each run.
        std::sort(files.begin(), files.end());
        for (auto& p : files) {
            std::string text;
            if (!read_whole_file(p.string(), text)) {
                err = p.string() + ": cannot be opened";
                return false;
            }
            json j;
            try {
                j = json::parse(text);
            } catch (const json::exception& e) {
                err = p.string() + ": " + e.what();
                return false;
            }
            material m;
            m.name = p.stem().string();
            if (!parse_material(j, m, p.string(), err)) return false;
            loaded.push_back(std::move(m));
        }
    }
    materials_ = std::move(loaded);
    return true;
}

bool material_library::add(std::string_view name, const std::string& json_text, std::string& err) {
    json j;
    try {
        j = json::parse(json_text);
    } catch (const json::exception& e) {
        err = std::string(name) + ": " + e.what();
        return false;
    }
    material m;
    m.name = std::string(name);
    if (!parse_material(j, m, m.name, err)) return false;
    // Assigning into the existing element keeps its address, and push_back on a deque does not
    // move the others, so pointers from find survive both ways.
    for (auto& old : materials_)
        if (old.name == name) {
            old = std::move(m);
            return true;
        }
    materials_.push_back(std::move(m));
    return true;
}

const material* material_library::find(std::string_view name) const {
    for (auto& m : materials_)
        if (m.name == name) return &m;
    // Only lookups report a miss; add scans for itself, so a new name does not pass through here.
    asset_miss(asset_kind::material, {}, name);
    return nullptr;
}

std::vector<std::string> material_library::names() const {
    std::vector<std::string> out;
    for (auto& m : materials_) out.push_back(m.name);
    return out;
}

}  // namespace kw
