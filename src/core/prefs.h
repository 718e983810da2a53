// The player's preferences: language, reduced motion, game speed, captions and vibration, kept in
// their own small file "prefs.json" beside the save (the save record keeps its own format and the
// volume steps). One prefs_store on "main_controler" owns them; the controllers are handed it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace kw {

struct runtime;
struct device_state;

// The six languages the game's texts are written in, by the codes the panel and --pref take.
inline constexpr std::array<const char*, 6> PREF_LANGUAGES = {"ja", "en", "zh-Hant", "zh-Hans", "ko", "fr"};
// The game speeds, in per cent of the scroll speed, in the panel's order.
inline constexpr std::array<int, 3> PREF_SPEEDS = {100, 85, 70};

struct player_prefs {
    std::string language;         // "" the device's, or one of PREF_LANGUAGES
    bool reduced_motion = false;  // flashes as soft fades, no zoom or overshoot on the title
    int speed = 100;              // per cent of the scroll speed: 100, 85 or 70
    bool captions = false;        // the voice lines and the cues that matter as captions
    bool vibration = true;        // phone vibration and pad rumble
    bool operator==(const player_prefs&) const = default;
};

// The defaults on this device: reduced motion follows what the system asks for (the browser's
// prefers-reduced-motion), everything else is fixed.
player_prefs prefs_defaults(const device_state& d);

// The file's text of a record, and the record read from a text over the defaults: every value that
// cannot be used keeps its default and adds a note naming it. Answers false, with the defaults
// and one note, when the text is not a JSON object.
std::string prefs_to_json(const player_prefs& p);
bool prefs_from_json(const std::string& text, player_prefs& out, std::vector<std::string>& notes);

// One preference by its name and its value as text ("speed", "85"), as --pref and the page's
// address give it: "language" takes "" or a code of PREF_LANGUAGES, "speed" 100, 85 or 70, the
// others 1 or 0 (true, false). Answers false with one line in err, leaving p untouched.
bool set_pref_text(player_prefs& p, std::string_view name, std::string_view value, std::string& err);

class prefs_store : public component {
public:
    // Reads "prefs.json" (defaults and a log line when it is missing, damaged or not a file) and
    // applies the language. Made after general, whose settings.json may replace the device's
    // language: that language is what "the device's" means here.
    explicit prefs_store(runtime& rt);

    const player_prefs& get() const { return prefs_; }

    // Replaces the preferences and applies them (the language at once); save writes them.
    void set(const player_prefs& p);
    // Writes "prefs.json" whole or not at all; answers whether it reached the disk.
    bool save();

    // The device's own language code, which an empty preference stands for.
    const std::string& device_language() const { return device_language_; }
    // The language code the game shows now.
    const std::string& language_code() const;
    // The scroll speed's factor: 1, 0.85 or 0.7.
    float speed_scale() const { return static_cast<float>(prefs_.speed) / 100.f; }

    // Counts every change of language applied since the start; a screen compares it with the
    // count it last wrote its texts at to know they are stale.
    int language_changes = 0;

    static constexpr const char* FILE_NAME = "prefs.json";

private:
    void apply_language();
    runtime& rt;
    player_prefs prefs_;
    std::string device_language_;
};

}  // namespace kw
