// Reading a small record the player's folder keeps as a JSON object (settings.json, prefs.json).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kw {

// Parses `text` as one JSON object into `out`; false with a note naming `file` when it is not
// one. The JSON reader would stop at a zero byte and take what stands before it, so a text with
// one is damaged, not a shorter record.
inline bool read_json_object(const std::string& text, const std::string& file, nlohmann::json& out,
                             std::vector<std::string>& notes) {
    if (const size_t zero = text.find('\0'); zero != std::string::npos) {
        notes.push_back(file + ": a zero byte at offset " + std::to_string(zero) + ": using the defaults");
        return false;
    }
    out = nlohmann::json::parse(text, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        notes.push_back(file + ": not a JSON object: using the defaults");
        return false;
    }
    return true;
}

}  // namespace kw
