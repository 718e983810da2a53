// The player's preferences and their file "prefs.json".
//
// The file is a JSON object of five keys, written whole through the storage's write_atomic (a
// temporary file, synced and renamed), so it is the old file or the new one and never torn:
//
//   {"language": "", "reduced_motion": false, "speed": 100, "captions": false, "vibration": true}
//
// Reading is forgiving: a missing file or key keeps the default without a word; a file that is not
// a JSON object (truncated, a zero byte, not a regular file) gives every default with one log
// line; a value of the wrong type or out of range keeps its default with a log line naming it. The
// file is only read at start and only written when a preference changes on the settings panel; it
// never touches the save record.
#include "core/prefs.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/json_record.h"
#include "platform/runtime.h"

namespace kw {

namespace {

bool known_language(std::string_view code) {
    if (code.empty()) return true;
    for (const char* c : PREF_LANGUAGES)
        if (code == c) return true;
    return false;
}

bool known_speed(long long v) {
    for (int s : PREF_SPEEDS)
        if (v == s) return true;
    return false;
}

// The rows of the record: its name, and how a value as text and as JSON is taken.
enum class pref_kind { language, flag, speed };
struct pref_row {
    const char* name;
    pref_kind kind;
    bool player_prefs::*flag;  // for pref_kind::flag
};
constexpr pref_row PREF_ROWS[] = {
    {"language", pref_kind::language, nullptr},
    {"reduced_motion", pref_kind::flag, &player_prefs::reduced_motion},
    {"speed", pref_kind::speed, nullptr},
    {"captions", pref_kind::flag, &player_prefs::captions},
    {"vibration", pref_kind::flag, &player_prefs::vibration},
};

const pref_row* find_pref(std::string_view name) {
    for (const pref_row& r : PREF_ROWS)
        if (name == r.name) return &r;
    return nullptr;
}

std::string language_list() {
    std::string s;
    for (const char* c : PREF_LANGUAGES) s += std::string(s.empty() ? "" : ", ") + c;
    return s;
}

}  // namespace

player_prefs prefs_defaults(const device_state& d) {
    player_prefs p;
    p.reduced_motion = d.reduced_motion;
    return p;
}

std::string prefs_to_json(const player_prefs& p) {
    nlohmann::ordered_json j;
    j["language"] = p.language;
    j["reduced_motion"] = p.reduced_motion;
    j["speed"] = p.speed;
    j["captions"] = p.captions;
    j["vibration"] = p.vibration;
    return j.dump(2) + "\n";
}

bool prefs_from_json(const std::string& text, player_prefs& p, std::vector<std::string>& notes) {
    const std::string file = prefs_store::FILE_NAME;
    nlohmann::json j;
    if (!read_json_object(text, file, j, notes)) return false;
    auto refuse = [&](const std::string& key, const std::string& why, const std::string& def) {
        notes.push_back(file + ": \"" + key + "\" " + why + ": using the default " + def);
    };
    for (const auto& item : j.items()) {
        const pref_row* r = find_pref(item.key());
        if (!r) {
            notes.push_back(file + ": unknown key \"" + item.key() + "\" left alone");
            continue;
        }
        const nlohmann::json& v = item.value();
        switch (r->kind) {
            case pref_kind::language:
                if (!v.is_string()) refuse(r->name, "must be a string", "\"" + p.language + "\"");
                else if (!known_language(v.get_ref<const std::string&>()))
                    refuse(r->name, "must be empty or one of " + language_list(), "\"" + p.language + "\"");
                else p.language = v.get<std::string>();
                break;
            case pref_kind::flag:
                if (!v.is_boolean()) refuse(r->name, "must be true or false", p.*(r->flag) ? "true" : "false");
                else p.*(r->flag) = v.get<bool>();
                break;
            case pref_kind::speed:
                // a float, a negative or a figure too large for any integer is no speed either
                if (!v.is_number_integer() || !known_speed(v.get<long long>()))
                    refuse(r->name, "must be 100, 85 or 70", std::to_string(p.speed));
                else p.speed = v.get<int>();
                break;
        }
    }
    return true;
}

bool set_pref_text(player_prefs& p, std::string_view name, std::string_view value, std::string& err) {
    const pref_row* r = find_pref(name);
    if (!r) {
        err = "--pref has no preference \"" + std::string(name) +
              "\" (language, reduced_motion, speed, captions, vibration)";
        return false;
    }
    const std::string v(value);
    switch (r->kind) {
        case pref_kind::language:
            if (!known_language(v)) {
                err = "--pref language must be empty or one of " + language_list() + ", not \"" + v + "\"";
                return false;
            }
            p.language = v;
            return true;
        case pref_kind::flag:
            if (v == "1" || v == "true") p.*(r->flag) = true;
            else if (v == "0" || v == "false") p.*(r->flag) = false;
            else {
                err = "--pref " + std::string(r->name) + " must be 1 or 0, not \"" + v + "\"";
                return false;
            }
            return true;
        case pref_kind::speed: {
            int n = 0;
            auto res = std::from_chars(v.data(), v.data() + v.size(), n);
            if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || !known_speed(n)) {
                err = "--pref speed must be 100, 85 or 70, not \"" + v + "\"";
                return false;
            }
            p.speed = n;
            return true;
        }
    }
    return false;
}

// ---- the store --------------------------------------------------------------------------------

prefs_store::prefs_store(runtime& r) : rt(r), device_language_(r.device.language_code) {
    prefs_ = prefs_defaults(rt.device);
    const std::string file = FILE_NAME;
    // a missing file is the first start, or a player who never opened the panel: nothing is
    // written until a preference changes, so that the defaults keep following the device
    if (rt.data.exists(FILE_NAME)) {
        std::string err;
        if (std::optional<std::string> text = rt.data.read(FILE_NAME, err)) {
            std::vector<std::string> notes;
            player_prefs read = prefs_;
            if (prefs_from_json(*text, read, notes)) prefs_ = read;
            for (const std::string& n : notes) rt.log.write(n);
        } else {
            rt.log.write(file + ": cannot be read (" + err + "): using the defaults");
        }
    }
    apply_language();
}

void prefs_store::set(const player_prefs& p) {
    const bool new_language = p.language != prefs_.language;
    prefs_ = p;
    if (new_language) apply_language();
}

bool prefs_store::save() {
    std::string err;
    if (rt.data.write_atomic(FILE_NAME, prefs_to_json(prefs_), err)) return true;
    rt.log.write(std::string(FILE_NAME) + ": cannot be written (" + err + "): the preferences hold until the game ends");
    return false;
}

const std::string& prefs_store::language_code() const { return rt.device.language_code; }

void prefs_store::apply_language() {
    const std::string& code = prefs_.language.empty() ? device_language_ : prefs_.language;
    if (code != rt.device.language_code) ++language_changes;
    rt.device.set_language(code);
}

}  // namespace kw
