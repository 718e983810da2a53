// marks.json: the gentler speeds' bests and the finished lessons.
//
//   {"gentle_best": {"85": [0, 0, 0, 0], "70": [0, 0, 0, 0]}, "lesson_done": [false, false, false, false]}
//
// The lists are by stage, in the game's order (kanagawa, moonlight, redfuji, night).
#include "core/marks.h"

#include <nlohmann/json.hpp>

#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

// Looks up, serializes, parses and stores the player's marks. Loading reads the text from the data
// folder and parses it into a record that starts at its defaults, so whatever is refused stays at
// zero or false and leaves a note for the log. Saving turns the whole record back into text. The
// index into GENTLE_SPEEDS is also the row of gentle_best, and the lookup, the writer and the
// parser all rely on that pairing.
int* player_marks::best_at(int speed, stagename st) {
    const int s = static_cast<int>(st);
    if (s < 0 || s >= STAGE_COUNT) return nullptr;
    for (size_t k = 0; k < GENTLE_SPEEDS.size(); ++k)
        if (GENTLE_SPEEDS[k] == speed) return &gentle_best[k][static_cast<size_t>(s)];
    return nullptr;
}

const int* player_marks::best_at(int speed, stagename st) const {
    // The other overload changes nothing itself, so casting const away only shares the search, and
    // the pointer goes back out as const.
    return const_cast<player_marks*>(this)->best_at(speed, st);
}

std::string marks_to_json(const player_marks& m) {
    nlohmann::ordered_json j;
    nlohmann::ordered_json bests = nlohmann::ordered_json::object();
    // Each row is filed under its speed, not its index: gentle_best[0] goes under "85". Reordering
    // GENTLE_SPEEDS therefore does not hand a stored best to another speed.
    for (size_t k = 0; k < GENTLE_SPEEDS.size(); ++k) bests[std::to_string(GENTLE_SPEEDS[k])] = m.gentle_best[k];
    j["gentle_best"] = bests;
    j["lesson_done"] = m.lesson_done;
    return j.dump() + "\n";
}

bool marks_from_json(const std::string& text, player_marks& out, std::vector<std::string>& notes) {
    const std::string file = player_marks::FILE_NAME;
    // Cleared before any check, so an early return leaves the defaults and a reused record keeps
    // nothing from before.
    out = {};
    if (text.find('\0') != std::string::npos) {
        notes.push_back(file + ": a zero byte in the file: using the defaults");
        return false;
    }
    // The false turns exceptions off: malformed text comes back as a discarded value, which the
    // next test catches.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        notes.push_back(file + ": not a JSON object: using the defaults");
        return false;
    }
    auto list_of_four = [&](const nlohmann::json& v, const std::string& key) {
        // The exact length lets the loops below index by stage without running off the list.
        if (v.is_array() && v.size() == STAGE_COUNT) return true;
        notes.push_back(file + ": \"" + key + "\" must be a list of four, one a stage: using the default");
        return false;
    };
    for (const auto& item : j.items()) {
        const std::string& key = item.key();
        const nlohmann::json& v = item.value();
        if (key == "gentle_best") {
            if (!v.is_object()) {
                notes.push_back(file + ": \"gentle_best\" must be an object: using the default");
                continue;
            }
            for (const auto& sp : v.items()) {
                // Stays null when the key matches no gentler speed, as "100" does; otherwise it
                // points at stage 0 of that speed's row.
                int* first = nullptr;
                for (size_t k = 0; k < GENTLE_SPEEDS.size(); ++k)
                    if (sp.key() == std::to_string(GENTLE_SPEEDS[k])) first = out.gentle_best[k].data();
                const std::string name = "gentle_best." + sp.key();
                if (!first) {
                    notes.push_back(file + ": unknown speed \"" + sp.key() + "\" left alone");
                    continue;
                }
                // Skips this speed alone; a good list under the other speed is still taken.
                if (!list_of_four(sp.value(), name)) continue;
                // Entries are judged one by one: a -5 at index 1 leaves that stage at 0 with a
                // note, and the other three are still read.
                for (int s = 0; s < STAGE_COUNT; ++s) {
                    const nlohmann::json& e = sp.value()[static_cast<size_t>(s)];
                    // a best is a total the score figure can show
                    if (e.is_number_integer() && e.get<long long>() >= 0 && e.get<long long>() <= general::SCOREMAX)
                        first[s] = e.get<int>();
                    else
                        notes.push_back(file + ": \"" + name + "\"[" + std::to_string(s) + "] must be 0 to " +
                                        std::to_string(general::SCOREMAX) + ": using 0");
                }
            }
        } else if (key == "lesson_done") {
            if (!list_of_four(v, key)) continue;
            for (int s = 0; s < STAGE_COUNT; ++s) {
                const nlohmann::json& e = v[static_cast<size_t>(s)];
                if (e.is_boolean()) out.lesson_done[static_cast<size_t>(s)] = e.get<bool>();
                else notes.push_back(file + ": \"lesson_done\"[" + std::to_string(s) + "] must be true or false: using false");
            }
        } else {
            notes.push_back(file + ": unknown key \"" + key + "\" left alone");
        }
    }
    // Also true when single values were refused; the notes tell of those.
    return true;
}

player_marks marks_load(runtime& rt) {
    player_marks m;
    // Asked before reading because a failed read is logged, and a player without the file should
    // cause no log line.
    if (!rt.data.exists(player_marks::FILE_NAME)) return m;
    std::string err;
    std::optional<std::string> text = rt.data.read(player_marks::FILE_NAME, err);
    if (!text) {
        rt.log.write(std::string(player_marks::FILE_NAME) + ": cannot be read (" + err + "): using the defaults");
        return m;
    }
    std::vector<std::string> notes;
    // The result can be ignored: on false m already holds the defaults, and the notes carry the
    // reason.
    marks_from_json(*text, m, notes);
    for (const std::string& n : notes) rt.log.write(n);
    return m;
}

bool marks_save(runtime& rt, const player_marks& m) {
    std::string err;
    // The file is replaced by this record alone, so m must hold every mark to be kept, not just
    // the changed one.
    if (rt.data.write_atomic(player_marks::FILE_NAME, marks_to_json(m), err)) return true;
    rt.log.write(std::string(player_marks::FILE_NAME) + ": cannot be written (" + err + ")");
    return false;
}

}  // namespace kw
