// The caption board: up to two short lines at the bottom of the field, in the game's type.
#include "sound/captions.h"

#include "core/general.h"
#include "core/prefs.h"
#include "platform/runtime.h"

namespace kw {

namespace {

constexpr int CANVAS_ORDER = 30900;  // above the play and title canvases, below the notices
constexpr float WIDTH = 560;         // world units
// Serves as the distance between the two rows and as the label's height; the backing strip is
// scaled to 6 less.
constexpr float LINE_HEIGHT = 46;
constexpr float ABOVE_BOTTOM = 150;  // the lower line's centre over the bottom of the screen, clear of the lesson's hand
constexpr float FONT = 28;           // world units per em
constexpr Color BACK{0.08f, 0.13f, 0.24f, 0.82f};  // indigo ink, the field faintly through it
constexpr Color TEXT{0.95f, 0.93f, 0.87f, 1};      // foam

}  // namespace

// Each call passes its texts in one fixed order: Japanese, English, Traditional Chinese,
// Simplified Chinese, Korean, French. A new cue has to keep that order. The character matters for
// VOICE alone; 0 and numbers outside 1 to 4 take the default call.
std::string caption_text(const general& g, caption_cue cue, int character) {
    switch (cue) {
        case caption_cue::VOICE:
            switch (character) {
                case 1: return g.string_localize("「えいっ！」", "\"Hyah!\"", "「嘿呀！」", "「嘿呀！」", "\"얍!\"", "« Hop là ! »");
                case 2: return g.string_localize("「ケロッ！」", "\"Ribbit!\"", "「呱呱！」", "「呱呱！」", "\"개굴!\"", "« Croâ ! »");
                case 3: return g.string_localize("「ウホッ！」", "\"Hoo-hoo!\"", "「吼吼！」", "「吼吼！」", "\"우호!\"", "« Hou hou ! »");
                case 4: return g.string_localize("「ニャッ！」", "\"Meow!\"", "「喵！」", "「喵！」", "\"야옹!\"", "« Miaou ! »");
                default: return g.string_localize("「はっ！」", "\"Hah!\"", "「哈！」", "「哈！」", "\"하!\"", "« Hop ! »");
            }
        case caption_cue::COMBO:
            return g.string_localize("コンボ成功", "Combo paid", "連擊得分", "连击得分", "콤보 성공", "Combo réussi");
        case caption_cue::BONUS:
            return g.string_localize("ボーナス！", "Bonus!", "獎勵！", "奖励！", "보너스!", "Bonus !");
        case caption_cue::HIT:
            return g.string_localize("岩にぶつかった", "Crashed into a rock", "撞上岩石", "撞上岩石", "바위에 부딪힘",
                                     "Choc contre un rocher");
        case caption_cue::LIGHTNING:
            return g.string_localize("雷鳴がとどろく", "Thunder roars", "雷聲轟鳴", "雷声轰鸣", "천둥이 울린다",
                                     "Le tonnerre gronde");
        case caption_cue::MONSTER_HIT:
            return g.string_localize("海坊主に命中", "The sea monster is struck", "擊中海坊主", "击中海坊主",
                                     "바다 요괴 명중", "Le monstre marin est touché");
        case caption_cue::MONSTER_DOWN:
            return g.string_localize("海坊主が沈んだ", "The sea monster sinks", "海坊主沉沒了", "海坊主沉没了",
                                     "바다 요괴가 가라앉았다", "Le monstre marin sombre");
    }
    // Reached only by a value that matches no case, since every case returns.
    return {};
}

caption_board::caption_board(runtime& r) : rt(r) {}

// A missing owner or a missing prefs_store counts as captions off. The setting is read at each
// post, so switching it off stops new lines while those already up run out their time.
bool caption_board::enabled() const {
    const game_object* o = owner.get();
    const prefs_store* p = o ? o->get_component<prefs_store>() : nullptr;
    return p && p->get().captions;
}

void caption_board::post(const general& g, caption_cue cue, int character) {
    if (!enabled()) return;
    std::string text = caption_text(g, cue, character);
    // The match is on the text, not the cue. A repeat gets its full time back but keeps its row,
    // and needs no redraw because neither text nor visibility changes.
    for (line& l : lines_)
        if (l.left > 0 && l.text == text) {
            l.left = SECONDS;
            return;
        }
    // the newest at the bottom, the ones still shown above it; the oldest leaves when all are taken
    std::array<line, LINES> kept{};
    // The last slot is reserved for the new line, and live lines are packed upwards from just
    // above it. With both rows live, lines_[1] moves to kept[0], k reaches 0 and the old lines_[0]
    // is dropped, even if its time was just renewed.
    int k = LINES - 1;
    for (int i = LINES - 1; i >= 0 && k > 0; --i)
        if (lines_[static_cast<size_t>(i)].left > 0) kept[static_cast<size_t>(--k)] = lines_[static_cast<size_t>(i)];
    lines_ = kept;
    lines_[LINES - 1] = {std::move(text), SECONDS};
    show();
}

void caption_board::update(float frame_dt) {
    if (!object.alive()) return;
    // paused, the captions wait with the game
    const float dt = frame_dt * rt.time_scale;
    bool changed = false;
    for (line& l : lines_) {
        // Free lines are skipped, so a line reports its end once and show() isn't called again for
        // it on later frames.
        if (l.left <= 0) continue;
        l.left -= dt;
        if (l.left <= 0) {
            l.left = 0;
            l.text.clear();
            changed = true;
        }
    }
    if (changed) show();
}

// Builds the objects when there are none alive, then brings rows, texts and position into line
// with lines_. It must run after any change to a line's text or to whether it is live.
void caption_board::show() {
    if (!object.alive()) {
        object = rt.objects.create("captions");
        rt.objects.add_component<ui_canvas>(object)->sorting_order = CANVAS_ORDER;
        for (int i = 0; i < LINES; ++i) {
            // The refresh below finds the rows and their labels by these names, so both places
            // must change together.
            obj_ref row = rt.objects.create("line" + std::to_string(i), object);
            obj_ref back = rt.objects.create("back", row);
            if (game_object* b = back.get()) {
                b->image.enabled = true;
                b->image.image = rt.sprites.resource("image/dummy");
                b->image.color = BACK;
                b->local_scale = {WIDTH, LINE_HEIGHT - 6, 1};
            }
            obj_ref label = rt.objects.create("text", row);
            if (game_object* l = label.get()) {
                l->label = std::make_unique<text_label>();
                l->label->enabled = true;
                l->label->font_size = FONT;
                l->label->rect_size = {WIDTH - 20, LINE_HEIGHT};
                l->label->color = TEXT;
                l->label->sorting_order = 1;
            }
            // Row 0 sits at 46 and row 1 at 0, which makes the board's origin the lower line's
            // centre.
            if (game_object* r = row.get()) r->local_position = {0, (LINES - 1 - i) * LINE_HEIGHT, 0};
        }
    }
    game_object* o = object.get();
    if (!o) return;
    // Set again at each show, so a changed camera height takes effect with the next one. A half
    // height of 500 puts the lower line at -350 and the upper at -304.
    o->local_position = {0, -rt.main_camera.half_height + ABOVE_BOTTOM, 0};
    bool any = false;
    for (int i = 0; i < LINES; ++i) {
        const line& l = lines_[static_cast<size_t>(i)];
        obj_ref row = rt.objects.find_child(object, "line" + std::to_string(i));
        if (game_object* r = row.get()) r->active = l.left > 0;
        // An expired row keeps its old label text, since the row itself is hidden; set_text is
        // called only when a live line's words differ.
        if (game_object* t = rt.objects.find_child(row, "text").get())
            if (t->label && l.left > 0 && t->label->text != l.text) t->label->set_text(l.text);
        any = any || l.left > 0;
    }
    o->active = any;
}

// Repeated calls return the same board, because an existing component is looked for before one is
// added. Callers must handle nullptr.
caption_board* captions(runtime& rt) {
    obj_ref m = rt.objects.find_root("main_controler");
    game_object* g = m.get();
    if (!g) return nullptr;
    if (caption_board* b = g->get_component<caption_board>()) return b;
    return rt.objects.add_component<caption_board>(m, rt);
}

}  // namespace kw
