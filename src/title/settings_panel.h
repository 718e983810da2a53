// The title's settings panel, opened by the seal right of the logo: the player's language (the
// device's or one of the six, applied at once), the sound-effect and music volume steps, reduced
// motion, game speed, captions, vibration, and a drawing of the keys and the pad. Its objects
// come from assets/scenes/settings_panel.json; every value is an ordinary button whose tap steps
// it on, and every change is written to the preferences file (the volumes to the save record, as
// the title's own volume buttons do).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/root_controllers.h"
#include "platform/object.h"

namespace kw {

struct runtime;
struct player_prefs;

class settings_panel {
public:
    explicit settings_panel(runtime& rt);

    // Finds the panel's objects below `below` (the title's canvas), gives them their art and
    // texts and registers the handlers on `owner`. `locked` are the title's buttons that a tap
    // cannot reach while the panel is open (the seal is one too).
    void set_up(const root_controllers& c, obj_ref owner, obj_ref below, std::vector<obj_ref> locked);
    // The seal sits right of the logo, this far below the top edge of the screen.
    void place_seal(float camera_half_height);

    bool is_open() const;

    // ---- buttons ----
    void push_settings_open();
    void push_settings_close();  // also what Escape and the back key do while it is open
    void push_settings_language();
    void push_settings_se();
    void push_settings_bgm();
    void push_settings_motion();
    void push_settings_speed();
    void push_settings_captions();
    void push_settings_vibration();

    // Hides the panel and gives the title its buttons back, without a sound or a word: the title
    // left its settings state by another way.
    void put_away();

    // Every text of the panel in the language of the moment.
    void write_texts();

    // Asked before the panel opens (the title is showing its carousel, not a how-to page or the
    // zoom into a stage); told when it opens or closes, when the language changed (the title
    // writes its own texts anew) and when a volume step changed (the title's own buttons).
    std::function<bool()> may_open;
    std::function<void(bool open)> opened;
    std::function<void()> language_changed;
    std::function<void()> volume_changed;

    // The language choices in the order a tap steps through them: the device's, then the six.
    static constexpr int LANGUAGE_CHOICES = 7;
    static constexpr float SEAL_X = 262;
    static constexpr float SEAL_BELOW_TOP = 66;

    obj_ref seal, panel, cover;

private:
    bool ready(obj_ref button, const char* handler) const;
    bool live(const char* button, const char* handler) const;
    void show_values();
    void store(const player_prefs& p);
    void lock_title(bool locked);
    void set_label(const char* name, const std::string& text);

    runtime& rt;
    root_controllers root_;
    obj_ref below_;
    std::vector<obj_ref> locked_;
    bool set_up_ = false;
};

}  // namespace kw
