// The settings panel: its art and texts, the value buttons and what each changes.
#include "title/settings_panel.h"

#include <string>

#include "core/general.h"
#include "core/prefs.h"
#include "core/scene_file.h"
#include "platform/runtime.h"
#include "platform/ui_input.h"
#include "sound/sound.h"

namespace kw {

namespace {

// Runs the title's settings overlay: set_up finds the scene objects and registers a handler per
// button, and until it succeeds the gates refuse every tap. A tap on a value passes live, changes
// that value and redraws what the panel shows. Preferences travel as a changed copy through store,
// which saves them, while the volumes are changed directly in the save record held by general. The
// title hooks in through callbacks that are asked or told about opening, language and volume, and
// its own buttons stay locked from opening until put_away.
constexpr int VOLUME_STEPS = 4;  // levels 0..3, as on the title's settings card

using words = translations;

// The entries are positional: Japanese, English, Traditional Chinese, Simplified Chinese, Korean,
// French, the same order as LANGUAGE_NAMES. Two swapped entries would still compile and show the
// wrong language.
const words HEADING = {"設定", "Settings", "設定", "设置", "설정", "Réglages"};
const words ON = {"オン", "On", "開啟", "开启", "켜기", "Oui"};
const words OFF = {"オフ", "Off", "關閉", "关闭", "끄기", "Non"};
const words DEVICE_LANGUAGE = {"端末の言語", "Device's language", "裝置的語言", "设备的语言", "기기 언어", "Langue de l'appareil"};
const words CONTROLS = {"キーボードとゲームパッド", "Keyboard and gamepad", "鍵盤與手把", "键盘与手柄", "키보드와 게임패드",
                        "Clavier et manette"};

// The rows' names, in the panel's order (the objects "settings_name_<row>").
struct row_words {
    const char* row;
    words name;
};
// The order has no effect on the layout, because write_texts finds each label by its name; a
// misspelt row is skipped without a log line.
const row_words ROWS[] = {
    {"language", {"言語", "Language", "語言", "语言", "언어", "Langue"}},
    {"se", {"効果音", "Sound effects", "音效", "音效", "효과음", "Effets sonores"}},
    {"bgm", {"音楽", "Music", "音樂", "音乐", "음악", "Musique"}},
    {"motion", {"動きを減らす", "Reduce motion", "減少動態效果", "减少动态效果", "동작 줄이기", "Réduire les animations"}},
    {"speed", {"ゲームの速さ", "Game speed", "遊戲速度", "游戏速度", "게임 속도", "Vitesse du jeu"}},
    {"captions", {"字幕", "Captions", "字幕", "字幕", "자막", "Sous-titres"}},
    {"vibration", {"振動", "Vibration", "震動", "振动", "진동", "Vibrations"}},
};

// What each column of the drawing of the controls does ("settings_does1".."4").
const words DOES[4] = {
    {"左右に移動", "Steer", "左右移動", "左右移动", "좌우 이동", "Diriger"},
    {"ジャンプ", "Jump", "跳躍", "跳跃", "점프", "Sauter"},
    {"下の波へ", "Drop down", "降到下方波浪", "下到下层波浪", "아래 파도로", "Descendre"},
    {"一時停止", "Pause", "暫停", "暂停", "일시 정지", "Pause"},
};

// The six languages by their own names, whatever the language of the moment: a player who cannot
// read the current one finds their own.
constexpr const char* LANGUAGE_NAMES[6] = {"日本語", "English", "繁體中文", "简体中文", "한국어", "Français"};

// The value buttons that show a label on a plate (the volumes show their step's picture).
constexpr const char* PLATE_ROWS[] = {"language", "motion", "speed", "captions", "vibration"};

}  // namespace

settings_panel::settings_panel(runtime& r) : rt(r) {}

// Either early return leaves set_up_ false, and the other methods rely on that flag before they
// use root_'s pointers, which they do not test again. A missing cover does not stop the set-up.
void settings_panel::set_up(const root_controllers& c, obj_ref owner, obj_ref below, std::vector<obj_ref> locked) {
    root_ = c;
    below_ = below;
    locked_ = std::move(locked);
    if (!root_.gen || !root_.snd || !root_.prefs) {
        rt.log.write("settings panel: general, sound or the preferences are missing");
        return;
    }
    seal = find_below(rt, below, "btn_settings");
    panel = find_below(rt, below, "settings_panel");
    cover = find_below(rt, below, "settings_cover");
    if (!seal || !panel) {
        rt.log.write("settings panel: the scene has no btn_settings or settings_panel");
        return;
    }
    set_up_ = true;
    // push_settings_open does not test is_open itself; the locked seal and may_open keep a second
    // tap from opening the panel again.
    locked_.push_back(seal);
    // the cover darkens the title and takes every tap that misses the panel's buttons
    if (game_object* cv = cover.get())
        if (ui_button* b = cv->get_component<ui_button>()) b->interactable = false;

    // A missing picture is named in the log and leaves the image without one; a missing object is
    // passed over silently.
    auto art = [&](const char* object, const char* path) {
        game_object* g = find_below(rt, below, object).get();
        if (!g) return;
        const sprite* s = rt.sprites.resource(path);
        if (!s) rt.log.write(std::string("settings panel: no picture ") + path);
        g->image.enabled = true;
        g->image.image = s;
    };
    art("btn_settings", "image/settings_seal");
    art("settings_art", "image/settings_panel");
    art("btn_settings_close", "image/settings_close");
    art("settings_controls", "image/settings_controls");
    // The temporary string lives until art returns, so handing over its c_str() is valid.
    for (const char* row : PLATE_ROWS) art(("btn_settings_" + std::string(row)).c_str(), "image/settings_plate");

    // The handlers capture this, so the panel must stay at the same address for as long as they
    // can be called.
    rt.ui.set_handler("push_settings_open", owner, [this](int) { push_settings_open(); });
    rt.ui.set_handler("push_settings_close", owner, [this](int) { push_settings_close(); });
    rt.ui.set_handler("push_settings_language", owner, [this](int) { push_settings_language(); });
    rt.ui.set_handler("push_settings_se", owner, [this](int) { push_settings_se(); });
    rt.ui.set_handler("push_settings_bgm", owner, [this](int) { push_settings_bgm(); });
    rt.ui.set_handler("push_settings_motion", owner, [this](int) { push_settings_motion(); });
    rt.ui.set_handler("push_settings_speed", owner, [this](int) { push_settings_speed(); });
    rt.ui.set_handler("push_settings_captions", owner, [this](int) { push_settings_captions(); });
    rt.ui.set_handler("push_settings_vibration", owner, [this](int) { push_settings_vibration(); });
}

// Call it after set_up, since the seal is unknown before that and nothing would move. With a half
// height of 568 the seal lands at y = 568 - 66 = 502.
void settings_panel::place_seal(float camera_half_height) {
    if (game_object* s = seal.get()) s->local_position = {SEAL_X, camera_half_height - SEAL_BELOW_TOP, 0};
}

// The panel object's active flag is the one record of being open; no second flag has to be kept in
// step with it.
bool settings_panel::is_open() const {
    const game_object* p = panel.get();
    return set_up_ && p && p->active;
}

// A handler acts only when a finger could have tapped its button now.
bool settings_panel::ready(obj_ref button, const char* handler) const {
    if (set_up_) {
        obj_ref b = button_of(rt, button);
        if (b && ui_input::tappable(rt, b)) return true;
    }
    rt.log.write(std::string(handler) + ": its button cannot be tapped now");
    return false;
}

// A value button's handler acts only while the panel is open and its button could be tapped.
bool settings_panel::live(const char* button, const char* handler) const {
    if (!is_open()) {
        rt.log.write(std::string(handler) + ": the settings panel is not open");
        return false;
    }
    return ready(find_below(rt, panel, button), handler);
}

// The earlier state of the buttons is not remembered: unlocking makes each listed button
// interactable, whatever it was before the lock.
void settings_panel::lock_title(bool locked) {
    for (obj_ref o : locked_)
        if (game_object* g = button_of(rt, o).get())
            if (ui_button* b = g->get_component<ui_button>()) b->interactable = !locked;
}

// ---- open and close ---------------------------------------------------------------------------

void settings_panel::push_settings_open() {
    if (!ready(seal, "push_settings_open")) return;
    if (may_open && !may_open()) {
        rt.log.write("push_settings_open: the title is busy");
        return;
    }
    if (game_object* p = panel.get()) p->active = true;
    lock_title(true);
    // Refreshed at each opening, because the title's own volume buttons change the save record
    // without telling the panel.
    write_texts();
    show_values();
    root_.snd->PlaySound(se_name::HOWTO);
    // The title answers by entering its SETTINGS mode. Its tick calls put_away in any other mode,
    // so without this call the panel would vanish again at the next tick.
    if (opened) opened(true);
}

void settings_panel::push_settings_close() {
    if (!is_open()) {
        rt.log.write("push_settings_close: the settings panel is not open");
        return;
    }
    if (!ready(find_below(rt, panel, "btn_settings_close"), "push_settings_close")) return;
    put_away();
    root_.snd->PlaySound(se_name::BTN3);
    if (opened) opened(false);
}

// The title calls this on each tick outside its SETTINGS mode, so the early return also keeps
// lock_title from running every time. It does not call opened: that would set the mode back to
// TITLE and undo, for example, a start of play.
void settings_panel::put_away() {
    if (!is_open()) return;
    if (game_object* p = panel.get()) p->active = false;
    lock_title(false);
}

// ---- the values -------------------------------------------------------------------------------

void settings_panel::store(const player_prefs& p) {
    prefs_store& ps = *root_.prefs;
    // Must be compared before set replaces the stored preferences; the callers changed a copy, so
    // the old language is still here to compare with.
    const bool new_language = p.language != ps.get().language;
    ps.set(p);
    ps.save();
    if (new_language) {
        write_texts();
        if (language_changed) language_changed();
    }
    show_values();
}

void settings_panel::push_settings_language() {
    if (!live("btn_settings_language", "push_settings_language")) return;
    player_prefs p = root_.prefs->get();
    // the device's first, then the six
    int at = 0;
    for (int i = 0; i < static_cast<int>(PREF_LANGUAGES.size()); ++i)
        if (p.language == PREF_LANGUAGES[i]) at = i + 1;
    // Position 0 is the device's language and i + 1 is PREF_LANGUAGES[i]. From index 2, at is 3
    // and next is 4, which picks index 3; from index 5, at is 6 and next wraps to 0.
    // LANGUAGE_CHOICES must stay one more than the array's size, or next - 1 could run past its
    // end.
    const int next = (at + 1) % LANGUAGE_CHOICES;
    p.language = next == 0 ? "" : PREF_LANGUAGES[next - 1];
    root_.snd->PlaySound(se_name::BTN4);
    store(p);
}

void settings_panel::push_settings_se() {
    if (!live("btn_settings_se", "push_settings_se")) return;
    save_data& sv = root_.gen->save1;
    sv.volume_se -= 1;
    // Each tap goes one level down and wraps from silent-most to highest: 3, 2, 1, 0, 3.
    if (sv.volume_se < 0) sv.volume_se = VOLUME_STEPS - 1;
    // Has to come before the sample below, which lets the player hear the level just chosen.
    root_.snd->volume_init();
    show_values();
    // The title shows the same level on its own button and redraws it here.
    if (volume_changed) volume_changed();
    root_.snd->PlaySound(se_name::CHIDORI);  // a sample at the new level
}

void settings_panel::push_settings_bgm() {
    if (!live("btn_settings_bgm", "push_settings_bgm")) return;
    save_data& sv = root_.gen->save1;
    sv.volume_bgm -= 1;
    // Same countdown and wrap as for the sound effects, but the music serves as the sample.
    if (sv.volume_bgm < 0) sv.volume_bgm = VOLUME_STEPS - 1;
    root_.snd->volume_init();
    show_values();
    if (volume_changed) volume_changed();
    root_.snd->music_setting_play();
}

void settings_panel::push_settings_motion() {
    if (!live("btn_settings_motion", "push_settings_motion")) return;
    player_prefs p = root_.prefs->get();
    // No callback is needed: the title's zoom asks for this preference on each tick. Its swipe
    // marks read it just once, when they are started.
    p.reduced_motion = !p.reduced_motion;
    root_.snd->PlaySound(se_name::BTN4);
    store(p);
}

void settings_panel::push_settings_speed() {
    if (!live("btn_settings_speed", "push_settings_speed")) return;
    player_prefs p = root_.prefs->get();
    int at = 0;
    // A stored speed that is not in the list counts as the first entry, so the tap moves to the
    // one after it; the last entry wraps to the first.
    for (int i = 0; i < static_cast<int>(PREF_SPEEDS.size()); ++i)
        if (p.speed == PREF_SPEEDS[i]) at = i;
    p.speed = PREF_SPEEDS[(at + 1) % PREF_SPEEDS.size()];
    root_.snd->PlaySound(se_name::BTN4);
    store(p);
}

void settings_panel::push_settings_captions() {
    if (!live("btn_settings_captions", "push_settings_captions")) return;
    player_prefs p = root_.prefs->get();
    p.captions = !p.captions;
    root_.snd->PlaySound(se_name::BTN4);
    store(p);
}

void settings_panel::push_settings_vibration() {
    if (!live("btn_settings_vibration", "push_settings_vibration")) return;
    player_prefs p = root_.prefs->get();
    p.vibration = !p.vibration;
    root_.snd->PlaySound(se_name::BTN4);
    store(p);
}

// ---- texts ------------------------------------------------------------------------------------

void settings_panel::set_label(const char* name, const std::string& text) {
    if (game_object* g = find_below(rt, panel, name).get())
        if (g->label) g->label->set_text(text);
}

void settings_panel::write_texts() {
    // This method is public and may be called before set_up has succeeded, when root_'s pointers
    // can still be null.
    if (!set_up_) return;
    const general& g = *root_.gen;
    auto say = [&](const words& w) { return g.string_localize(w); };
    set_label("settings_heading", say(HEADING));
    for (const row_words& r : ROWS) set_label(("settings_name_" + std::string(r.row)).c_str(), say(r.name));
    set_label("settings_controls_heading", say(CONTROLS));
    for (int k = 0; k < 4; ++k) set_label(("settings_does" + std::to_string(k + 1)).c_str(), say(DOES[k]));
    // Some values are words too, such as On and Off, so a new language has to redraw them as well.
    show_values();
}

void settings_panel::show_values() {
    if (!set_up_) return;
    const general& g = *root_.gen;
    const player_prefs& p = root_.prefs->get();
    auto say = [&](const words& w) { return g.string_localize(w); };
    std::string language = say(DEVICE_LANGUAGE);
    // If nothing matches, the device's-language wording stands. LANGUAGE_NAMES is read with the
    // index of PREF_LANGUAGES, so both must keep the same order and length.
    for (size_t i = 0; i < PREF_LANGUAGES.size(); ++i)
        if (p.language == PREF_LANGUAGES[i]) language = LANGUAGE_NAMES[i];
    set_label("settings_value_language", language);
    set_label("settings_value_motion", say(p.reduced_motion ? ON : OFF));
    // French writes a space before the sign
    const bool french = rt.device.lang == language::french;
    set_label("settings_value_speed", std::to_string(p.speed) + (french ? " %" : "%"));
    set_label("settings_value_captions", say(p.captions ? ON : OFF));
    set_label("settings_value_vibration", say(p.vibration ? ON : OFF));
    // A level outside 0..3 leaves the button's previous picture in place instead of asking for a
    // sprite such as "volume4".
    auto volume = [&](const char* object, int level) {
        if (level < 0 || level >= VOLUME_STEPS) return;
        if (game_object* o = find_below(rt, panel, object).get()) {
            o->image.enabled = true;
            o->image.image = g.sprite_menu(1, "volume" + std::to_string(level));
        }
    };
    volume("btn_settings_se", g.save1.volume_se);
    volume("btn_settings_bgm", g.save1.volume_bgm);
}

}  // namespace kw
