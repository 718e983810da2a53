// The title controller: building the screen, the fixed-step tick and its states, the buttons,
// and the unloading.
#include "title/title.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/general.h"
#include "core/marks.h"
#include "core/prefs.h"
#include "core/ruby_text.h"
#include "core/scene_file.h"
#include "effects/anim_cont.h"
#include "links/share.h"
#include "platform/runtime.h"
#include "sound/sound.h"

namespace kw {

namespace {

// The sky behind the title, one drawn at random per visit.
constexpr Color BACK_COLORS[5] = {
    {0.35f, 0.5f, 0.5f, 1},
    {0.45703125f, 0.59765625f, 0.26953125f, 1},
    {0, 0.4609375f, 0.62890625f, 1},
    {0.609375f, 0.453125f, 0.69921875f, 1},
    {0.6484375f, 0.3046875f, 0.12890625f, 1},
};

// Where the fifteen sky clouds float (z is drawn per cloud).
constexpr Vector2 CLOUD_POS[15] = {{0, 464},    {-268, 464}, {268, 464},  {-300, 232},  {0, 232},
                                   {300, 232},  {0, 0},      {-268, 0},   {268, 0},     {-300, -232},
                                   {0, -232},   {300, -232}, {0, -464},   {-268, -464}, {268, -464}};
constexpr float CLOUD_SCALE = 1.2f;
constexpr float CLOUD_DEPTH_MAX = 4;
// A screen taller than 16:9 shows more sky above and below the fifteen: the pattern goes on there
// in rows of the same pitch, the rows alternating as the fifteen do, until a row would lie wholly
// outside the picture. A cloud with its band reaches about 100 units either side of its centre.
constexpr float CLOUD_ROW_PITCH = 232;
constexpr float CLOUD_OUTER_ROW = 464;
constexpr float CLOUD_REACH = 100;
constexpr float CLOUD_ROW_X[2][3] = {{0, -268, 268}, {-300, 0, 300}};  // rows 464 + 232 k, k even / odd
constexpr float CLOUD_ROW_Z = 2;          // the middle of the fifteen's depths
constexpr float CLOUD_ROW_ANIM_SPEED = 0.9f;  // the middle of the fifteen's animation speeds

// The high score sits on the card's dark cartouche, the figure half size.
constexpr Vector3 HISCORE_POS{0, 148, -1};
constexpr Vector3 GENTLE_MARK_POS{150, 148, -1};  // right of the card's best, on its line
constexpr Vector3 HISCORE_SCALE{0.5f, 0.5f, 1};

// A stage never played shows this line on the cartouche where its best would be, in the
// caption's cream, small enough for the longest of the six.
constexpr Vector3 NOT_PLAYED_POS{0, 148, -1};
constexpr Vector2 NOT_PLAYED_BOX{176, 40};
constexpr float NOT_PLAYED_FONT = 19;
constexpr Color NOT_PLAYED_COLOR{0.937f, 0.894f, 0.812f, 1};
const translations NOT_PLAYED = {"未プレイ", "Not played yet", "尚未遊玩", "尚未游玩", "아직 플레이 전", "Pas encore joué"};

// The logo hangs this far below the top edge of the screen, whatever its height.
constexpr float LOGO_BELOW_TOP = 118;

// Swipe hint marks: they slide out to here and grow, over and over.
constexpr Vector3 SC_MARK_LEFT{-264, 0, 0};
constexpr Vector3 SC_MARK_RIGHT{264, 0, 0};
constexpr float SC_MARK_SCALE = 0.9f;
constexpr float SC_MARK_PERIOD = 1.2f;  // seconds
constexpr float SC_MARK_FADE = 2;       // seconds

constexpr float TOUCH_HINT_BLINK = 1;  // seconds per blink
constexpr int TOUCH_HINT_BLINKS = 5;

constexpr float HOWTO_OPEN_SCALE = 0.8f;
constexpr float HOWTO_OPEN_TIME = 0.1f;  // seconds
constexpr float RING_FROM = 1.5f, RING_TO = 2;
constexpr float RING_TIME = 1;  // seconds

constexpr int CHARACTER_COUNT = 5;
constexpr int VOLUME_STEPS = 4;  // levels 0..3
constexpr int FIRST_STAGE_PAGE = 4;

using caption = translations;
// By page index; index 2 is not a page.
const caption CAPTIONS[8] = {
    {"デベロッパー", "Developer", "開發者", "开发者", "개발자", "Développeur"},
    {"設定", "Settings", "設定", "设定", "설정", "Réglages et options"},
    {"", "", "", "", "", ""},
    {"プレイヤー変更", "Player Change", "變更玩家", "玩家更换", "플레이어 변경", "Changement de joueur"},
    {"[神奈川沖浪裏:かながわおきなみうら]ステージ", "Kanagawa Stage", "神奈川關卡", "神奈川舞台", "가나가와 스테이지",
     "Niveau Kanagawa"},
    {"[月夜:つきよ]ステージ", "Moonlight Stage", "月夜關卡", "月夜舞台", "달밤 스테이지", "Niveau Tsukiyo"},
    {"[赤富士:あかふじ]ステージ", "RedFuji Stage", "赤富士關卡", "赤富士舞台", "붉은 후지 스테이지", "Niveau Akafuji"},
    {"[壇ノ浦:だんのうら]ステージ", "Dan-no-ura Stage", "壇之浦關卡", "壇之浦舞台", "단노우라 스테이지",
     "Niveau Dan-no-Ura"},
};

const caption HOWTO_TEXTS[15] = {
    {"操作方法", "How to operate", "操作方法", "操作方法", "조작 방법", "Modes de déplacement"},
    {"左へ移動", "Move to the left", "往左移動", "向左移动", "왼쪽으로 이동", "Déplacement vers\nla gauche"},
    {"右へ移動", "Move to the right", "往右移動", "向右移动", "오른쪽으로 이동", "Déplacement vers\nla droite"},
    {"操作方法", "How to operate", "操作方法", "操作方法", "조작 방법", "Modes de déplacement"},
    {"ショートジャンプ", "Short jump", "小跳躍", "小跳", "쇼트 점프", "Petit saut"},
    {"下の波に降りる", "Go down to the lower wave", "降到下方波浪", "降到下面的波浪", "밑의 파도로 내려가기",
     "Descendre vers la vague\nsituée au-dessous"},
    {"左へ移動", "Move to the left", "往左移動", "向左移动", "왼쪽으로 이동", "Déplacement vers\nla gauche"},
    {"右へ移動", "Move to the right", "往右移動", "向右移动", "오른쪽으로 이동", "Déplacement vers\nla droite"},
    {"上の波に乗っていこう。", "Let's ride the wave above.", "乘上上方波浪吧", "上到上面的波浪", "위의 파도를 타고 가자",
     "Montons sur la vague du haut!"},
    {"波はだんだん下がってきます。\nプレイヤーが画面の下に落ちてしまうと\nゲーム終了です。",
     "The waves gradually come down.\nThe game ends when the player falls\nto the bottom of the screen.",
     "波浪會漸漸下降。\n玩家掉到畫面下方的話遊戲就會結束。", "波浪逐渐降落\n玩家落到画面外则游戏结束。",
     "파도는 점점 내려옵니다.\n플레이어가 화면 아래로 떨어지면 게임 종료입니다.",
     "La vague commence à descendre\npetit à petit.\nSi le joueur passe au-dessous de l'écran,c'est la fin de la "
     "partie."},
    {"鶴の羽は取るたびに得点がアップします。", "Your score will go up each time you get a crane's feather.",
     "每取得一片羽毛就能提高分數。", "获得仙鹤羽毛时得分提高。", "학 날개는 잡을 때마다 득점이 올라갑니다.",
     "Pour chaque plume de grue attrapée,\nvous gagnez des points\nspéciaux supplémentaires."},
    {"笠を上に飛ばすと高得点です。", "Flying the hat above will give you a high score. ", "飛越斗笠上方可獲得高分。",
     "飞到斗笠上会得到高分。", "삿갓을 위로 날리면 고득점입니다.",
     "Si vous sautez au-dessus\ndu chapeau de paille,\nvous remportez le score maximum."},
    {"魚や鳥を取っていくと、\nコンボがカウントされます。\n間が空くとコンボ終了となり、\nそのときのコンボ数に応じて\nボーナスがもらえます。",
     "Combos are counted when you get fish and birds. When there is a gap, the combo ends, and you receive a bonus "
     "according to the number of combos at that time. ",
     "不斷取得魚或鳥，可進入連擊(Combo)狀態。\n若超過時間間隔則會結束連擊，\n這時候會依連擊數獲得獎勵。",
     "抓到鱼或鸟的话，算作连招。\n产生间隔，连招即为结束，\n同时会根据连招次数获得相应奖励。",
     "물고기나 새를 계속 잡으면 콤보가 카운트됩니다. 사이가 비면 콤보가 종료되며, 그때의 콤보 개수에 따라 보너스를 "
     "받을 수 있습니다.",
     "Dès que vous commencez à attraper des poissons ou des oiseaux, le compteur de combo démarre. Si vous vous "
     "arrêtez un instant, les combos prennent fin, et vous recevez un bonus en fonction du nombre\nde combos réalisés "
     "à ce moment."},
    {"怨霊たちを取ると魂がストックされます。", "Souls are stocked when you get the ghosts.", "取得怨靈們就可以儲存靈魂。",
     "抓到怨灵之后会积攒魂。", "원령들을 잡으면 영혼이 저장됩니다.",
     "Si vous attrapez les 'onryō',\nleurs esprits seront stockés."},
    {"扇を取ると、ストックされている魂が\nボーナス点になります。",
     "When you get a fan,\nthe stocked souls turn into bonus points.", "取得扇子的話，\n儲存的靈魂就會變成獎勵分數。",
     "获得扇子的话积攒的魂会变为奖励分。", "부채를 잡으면 저장되어 있는 영혼이 보너스 점수가 됩니다.",
     "Si vous attrapez l'éventail,\nles esprits stockés se\ntransformeront alors en bonus."},
};

bool is_howto_state(titlemode m) { return m >= titlemode::HOWTO1 && m <= titlemode::HOWTO_CONT2; }

}  // namespace

const char* name_of(titlemode m) {
    switch (m) {
        case titlemode::NONE: return "NONE";
        case titlemode::TITLE: return "TITLE";
        case titlemode::HOWTO1: return "HOWTO1";
        case titlemode::HOWTO2: return "HOWTO2";
        case titlemode::HOWTO3: return "HOWTO3";
        case titlemode::HOWTO4: return "HOWTO4";
        case titlemode::HOWTO_CONT1: return "HOWTO_CONT1";
        case titlemode::HOWTO_CONT2: return "HOWTO_CONT2";
        case titlemode::GO_TO_PLAY: return "GO_TO_PLAY";
        case titlemode::SETTINGS: return "SETTINGS";
    }
    return "NONE";
}

title::title(runtime& r, const root_controllers& c) : rt(r), settings(r), root_(c) {
    for (int i = 0; i < 8; ++i) picpos_x[i] = 1760 - PIC_PITCH * static_cast<float>(i);
}

title::~title() {
    // the root scene goes first when the app shuts down, and the pool with it
    if (set_up_ && anim_cont1 && root_.main_controler.alive()) {
        // A run loaded in the same frame as this unload has already spawned its own clouds:
        // only the title's go then.
        if (rt.scenes.loaded("play")) anim_cont1->delete_effect_type(efftype::MENU_CLOUD);
        else anim_cont1->delete_effect_all();
    }
    for (obj_ref& h : hiscore) {
        if (h.alive()) rt.objects.destroy(h);
        h = {};
    }
}

// ---- pages ------------------------------------------------------------------------------------

bool title::is_page(int menu_pic) {
    for (int p : PAGE_ORDER)
        if (p == menu_pic) return true;
    return false;
}

int title::stage_of_page(int menu_pic) {
    return menu_pic >= FIRST_STAGE_PAGE && menu_pic < FIRST_STAGE_PAGE + STAGE_COUNT ? menu_pic - FIRST_STAGE_PAGE : -1;
}

int title::neighbour_page(int menu_pic, int dir) {
    for (int i = 0; i < PAGE_COUNT; ++i)
        if (PAGE_ORDER[i] == menu_pic) {
            const int j = i + (dir > 0 ? 1 : -1);
            return j >= 0 && j < PAGE_COUNT ? PAGE_ORDER[j] : -1;
        }
    return -1;
}

obj_ref title::pic_of(int menu_pic) const {
    switch (menu_pic) {
        case 0: return pic1;
        case 1: return pic2;
        case 3: return pic4;
        case 4: return pic5;
        case 5: return pic6;
        case 6: return pic7;
        case 7: return pic8;
        default: return {};
    }
}

obj_ref title::howto_page(titlemode m) const {
    switch (m) {
        case titlemode::HOWTO1: return howto1;
        case titlemode::HOWTO2: return howto2;
        case titlemode::HOWTO3: return howto3;
        case titlemode::HOWTO4: return howto4;
        case titlemode::HOWTO_CONT1: return howto_cont1;
        case titlemode::HOWTO_CONT2: return howto_cont2;
        default: return {};
    }
}

// ---- helpers ----------------------------------------------------------------------------------

void title::set_active(obj_ref o, bool on) {
    if (game_object* g = o.get()) g->active = on;
}

void title::set_interactable(bool on) {
    if (game_object* c = canvas1.get())
        if (ui_canvas* cv = c->get_component<ui_canvas>()) cv->interactable = on;
}

// A handler acts only when a finger could have tapped its button now; a scripted press of a
// button that is hidden or locked does nothing and says so.
bool title::tappable(obj_ref button, const char* handler) const {
    obj_ref b = button_of(rt, button);
    if (b && ui_input::tappable(rt, b)) return true;
    rt.log.write(std::string(handler) + ": its button cannot be tapped now");
    return false;
}

void title::set_mode(titlemode m) {
    mode = m;
    general1->pdata.cnt = 0;
}

void title::set_label(obj_ref o, const std::string& text) {
    if (game_object* g = o.get())
        if (g->label) g->label->set_text(text);
}

void title::start_tween(obj_ref o, tween_property p, Vector3 to, float duration, int loops) {
    if (!o.alive()) return;
    tween_def t;
    t.target = o;
    t.property = p;
    t.to = to;
    t.duration = duration;
    t.loops = loops;
    t.looping = loop_kind::restart;
    rt.tweens.start(t);
}

void title::register_handlers() {
    obj_ref me = owner;
    rt.ui.set_handler("push_play_start", me, [this](int st) { push_play_start(st); });
    rt.ui.set_handler("push_change_se", me, [this](int) { push_change_se(); });
    rt.ui.set_handler("push_change_bgm", me, [this](int) { push_change_bgm(); });
    rt.ui.set_handler("push_character_change", me, [this](int) { push_character_change(); });
    rt.ui.set_handler("push_howto", me, [this](int) { push_howto(); });
    rt.ui.set_handler("push_howto_next", me, [this](int) { push_howto_next(); });
    rt.ui.set_handler("OpenMailer", me, [this](int) { OpenMailer(); });
    rt.ui.set_handler("open_twitter", me, [this](int) { open_twitter(); });
    rt.ui.set_handler("push_watch_best", me, [this](int st) { push_watch_best(st); });
}

// The pictures come by name from the art; the scene only lays them out. A picture that is not
// drawn yet leaves its place empty and is named in the log.
void title::assign_art() {
    auto resource = [&](obj_ref o, const char* path) {
        game_object* g = o.get();
        if (!g) return;
        const sprite* s = rt.sprites.resource(path);
        if (!s) rt.log.write(std::string("title: no picture ") + path);
        g->image.enabled = true;
        g->image.image = s;
    };
    auto sheet1 = [&](obj_ref o, const char* name, bool renderer) {
        game_object* g = o.get();
        if (!g) return;
        const sprite* s = general1->sprite_menu(1, name);
        if (!s) rt.log.write(std::string("title: no sprite ") + name);
        if (renderer) {
            g->renderer.enabled = true;
            g->renderer.image = s;
        } else {
            g->image.enabled = true;
            g->image.image = s;
        }
    };
    resource(pic1, "image/title_pic_dev");
    resource(pic2, "image/title_pic_settings");
    resource(pic4, "image/title_pic_player");
    resource(pic5, "image/title_pic_kanagawa");
    resource(pic6, "image/title_pic_moonlight");
    resource(pic7, "image/title_pic_redfuji");
    resource(pic8, "image/title_pic_night");
    const struct {
        obj_ref page;
        const char* art;
    } pages[] = {{howto1, "image/howto_page1"},         {howto2, "image/howto_page2"},
                 {howto3, "image/howto_page3"},         {howto4, "image/howto_page4"},
                 {howto_cont1, "image/howto_page_cont1"}, {howto_cont2, "image/howto_page_cont2"}};
    for (const auto& p : pages) resource(rt.objects.find_child(p.page, "art"), p.art);
    sheet1(btn_howto, "btn_howto", false);
    sheet1(eff_howto, "eff_howto", false);
    sheet1(img_sc1, "sc_mark", true);
    sheet1(img_sc2, "sc_mark", true);
    sheet1(img_touch, "img_touch", false);
    sheet1(btn_mail, "btn_mail", false);
    sheet1(btn_link, "btn_link", false);
}

void title::set_howto_texts() {
    const general& g = *general1;
    for (int k = 0; k < 15; ++k) {
        const caption& c = HOWTO_TEXTS[k];
        set_label(howto_txt[k], g.string_localize(c));
    }
}

// ---- start ------------------------------------------------------------------------------------

void title::start() {
    if (!set_up_) created();
}

void title::created() {
    sound1 = root_.snd;
    general1 = root_.gen;
    anim_cont1 = root_.anim;
    if (!general1 || !sound1 || !anim_cont1) {
        rt.log.write("title: general, sound or anim_cont is missing");
        return;
    }
    set_up_ = true;
    set_up_canvas();
    set_up_settings();
    start_visit();
    // the selectors and the carousel
    disp_volume();
    disp_character();
    pic_change();
    pic_size_change(1);
    if (game_object* s = scroll_root.get()) s->local_position = {picpos_x[general1->save1.menu_pic], 0, 0};
    show_logo();
    start_swipe_marks();
    paint_sky();
    show_stage_records();
    set_howto_texts();
    show_medals();
    show_best_runs();
    want_shown_stage();
}

// The camera and the menu canvas, the handlers and the art; the stored page checked.
void title::set_up_canvas() {
    general& g = *general1;
    save_data& sv = g.save1;
    rt.main_camera.half_height = g.CAMERA_HEIGHT;
    set_interactable(false);
    register_handlers();
    assign_art();
    show_link_buttons();
    if (game_object* l = logo.get()) l->local_position.y = g.CAMERA_HEIGHT - LOGO_BELOW_TOP;
    // a stored page that is not one of the seven opens the first stage
    if (!is_page(sv.menu_pic)) {
        rt.log.write("title: menu_pic " + std::to_string(sv.menu_pic) + " is not a page, showing the first stage");
        sv.menu_pic = FIRST_STAGE_PAGE;
    }
}

// The settings panel over the carousel: it opens only on the carousel, stills it while open, and
// a new language rewrites the title's texts.
void title::set_up_settings() {
    settings.set_up(root_, owner, canvas1,
                    {img_se, img_bgm, cha_img, pic5, pic6, pic7, pic8, btn_howto, btn_mail, btn_link});
    settings.place_seal(general1->CAMERA_HEIGHT);
    settings.may_open = [this] { return mode == titlemode::TITLE; };
    settings.opened = [this](bool open) { mode = open ? titlemode::SETTINGS : titlemode::TITLE; };
    settings.language_changed = [this] { write_texts(); };
    settings.volume_changed = [this] { disp_volume(); };
}

void title::write_texts() {
    show_logo();
    pic_change();
    set_howto_texts();
    for (obj_ref o : not_played) set_label(o, general1->string_localize(NOT_PLAYED));
}

// The visit's own state: the title mode, no swipe under way, the fade lifted.
void title::start_visit() {
    playdata& pd = general1->pdata;
    mode = titlemode::TITLE;
    pic_scr_cnt = 0;
    flg_img_touch = false;
    more_fingers = false;
    pd.cnt = 0;
    pd.flg_fade = false;
}

// The logo in the device's language.
void title::show_logo() {
    general& g = *general1;
    if (game_object* l = logo.get()) {
        l->renderer.enabled = true;
        l->renderer.image = g.sprite_menu(2, g.string_localize("logo_jp", "logo_en", "logo_en", "logo_en", "logo_en",
                                                               "logo_en"));
    }
}

// The swipe hint marks either side of the carousel, pulsing outwards.
void title::start_swipe_marks() {
    sc_mark_disp_on = true;
    if (reduced_motion()) return;  // the marks stand still
    start_tween(img_sc1, tween_property::local_position, SC_MARK_LEFT, SC_MARK_PERIOD, -1);
    start_tween(img_sc1, tween_property::local_scale, {-SC_MARK_SCALE, SC_MARK_SCALE, 1}, SC_MARK_PERIOD, -1);
    start_tween(img_sc2, tween_property::local_position, SC_MARK_RIGHT, SC_MARK_PERIOD, -1);
    start_tween(img_sc2, tween_property::local_scale, {SC_MARK_SCALE, SC_MARK_SCALE, 1}, SC_MARK_PERIOD, -1);
}

bool title::reduced_motion() const { return root_.prefs && root_.prefs->get().reduced_motion; }

// One of the five skies, and the clouds, which take the sky's colour.
void title::paint_sky() {
    playdata& pd = general1->pdata;
    const int r = rt.rng.range_int(0, 5);
    pd.menu_back_color = BACK_COLORS[r];
    rt.main_camera.background = pd.menu_back_color;
    for (const Vector2& p : CLOUD_POS) {
        const float z = rt.rng.range_real(0, CLOUD_DEPTH_MAX);
        anim_cont1->effect_set({.type = efftype::MENU_CLOUD, .pos1 = {p.x, p.y, z}, .scale1 = CLOUD_SCALE,
            .parent = root});
    }
    extend_clouds();
}

// The rows beyond the fifteen on a tall screen. They are plain objects of the scene, not effects:
// they take no slot of the effect pool and draw nothing from the random source, so the sky and
// every run after it go on exactly as on a 16:9 screen.
void title::extend_clouds() {
    const float half_height = general1->CAMERA_HEIGHT;
    for (int k = 1; CLOUD_OUTER_ROW + CLOUD_ROW_PITCH * static_cast<float>(k) - CLOUD_REACH < half_height; ++k) {
        const float y = CLOUD_OUTER_ROW + CLOUD_ROW_PITCH * static_cast<float>(k);
        for (const float side : {1.f, -1.f})
            for (const float x : CLOUD_ROW_X[k % 2]) {
                obj_ref c = rt.templates.instantiate(rt.objects, "pf_cloud_title", root, &rt.log);
                game_object* g = c.get();
                if (!g) return;
                g->local_position = {x, side * y, CLOUD_ROW_Z};
                g->local_scale = {100 * CLOUD_SCALE, 100 * CLOUD_SCALE, 1};
                if (g->skeleton) {
                    g->skeleton->set_animation(0, "anim1", true);
                    g->skeleton->time_scale = CLOUD_ROW_ANIM_SPEED;
                    g->skeleton->tint = general1->pdata.menu_back_color;
                }
                ++extra_clouds;
            }
    }
}

// Each stage's high score on its card, shown once the stage has been played. At a gentler game
// speed the card shows that speed's own best instead, with the gentle mark beside it: the card
// tells the record of the runs the player is about to play.
void title::show_stage_records() {
    general& g = *general1;
    const save_data& sv = g.save1;
    const int speed = root_.prefs ? root_.prefs->get().speed : 100;
    const player_marks marks = speed != 100 ? marks_load(rt) : player_marks{};
    for (int k = 0; k < STAGE_COUNT; ++k) {
        obj_ref card = pic_of(FIRST_STAGE_PAGE + k);
        obj_ref fig = rt.templates.instantiate(rt.objects, "pf_number_ui", card, &rt.log);
        hiscore[k] = fig;
        const int* gentle = marks.best_at(speed, static_cast<stagename>(k));
        if (game_object* f = fig.get()) {
            f->local_position = HISCORE_POS;
            f->local_scale = HISCORE_SCALE;
            g.set_pf_number_ui(gentle ? *gentle : sv.hiscore[k], fig, WHITE, true);
            f->active = gentle ? *gentle > 0 : sv.play_count[k] > 0;
            if (!f->active) show_not_played(k, card);
        }
        if (!gentle || *gentle <= 0) continue;
        obj_ref mark = rt.objects.create("gentle_mark", card);
        if (game_object* m = mark.get()) {
            m->local_position = GENTLE_MARK_POS;
            m->image.enabled = true;
            m->image.image = g.sprite_menu(1, "gentle_mark");
        }
    }
}

// The empty cartouche of a stage without a record says so, rather than look like a lost label.
void title::show_not_played(int k, obj_ref card) {
    obj_ref o = rt.objects.create("not_played", card);
    game_object* g = o.get();
    if (!g) return;
    g->local_position = NOT_PLAYED_POS;
    g->label = std::make_unique<text_label>();
    g->label->enabled = true;
    g->label->color = NOT_PLAYED_COLOR;
    g->label->font_size = NOT_PLAYED_FONT;
    g->label->rect_size = NOT_PLAYED_BOX;
    g->label->align = text_align::middle_center;
    g->label->set_text(general1->string_localize(NOT_PLAYED));
    not_played[static_cast<size_t>(k)] = o;
}

// Each stage's medal for its high score.
void title::show_medals() {
    general& g = *general1;
    const obj_ref medals[STAGE_COUNT] = {meadal_kanagawa, meadal_moon, meadal_redfuji, meadal_dannoura};
    for (int k = 0; k < STAGE_COUNT; ++k)
        if (game_object* m = medals[k].get()) {
            m->image.enabled = true;
            m->image.image = g.your_medal(static_cast<stagename>(k), g.save1.hiscore[k]);
        }
}

// ---- the tick ---------------------------------------------------------------------------------

void title::update(float frame_dt) {
    if (!set_up_ || !running) return;
    const float step = 1.0f / static_cast<float>(general::FRAMERATE);
    time1 += frame_dt;
    // strict: exactly one tick's worth of time does not yet run a tick; never more than two per frame
    if (time1 > step) {
        framework();
        time1 -= step;
    }
    if (time1 > step && running) {
        framework();
        time1 -= step;
    }
}

void title::framework() {
    general& g = *general1;
    playdata& pd = g.pdata;
    ++pd.cnt;
    show_link_buttons();
    if (pd.touch_alot >= 2) more_fingers = true;
    else if (pd.touch_alot == 0) more_fingers = false;
    pic_size_change(0.1f);
    // the panel belongs to the settings state: whatever takes the title out of it closes it
    if (mode != titlemode::SETTINGS) settings.put_away();
    switch (mode) {
        case titlemode::TITLE:
            if (pd.cnt == 1) howto_un_disp();
            if (pd.cnt > TITLE_INPUT_TICK) set_interactable(true);
            disp_eff_howto();
            scroll_check();
            show_wait();
            break;
        case titlemode::HOWTO1:
        case titlemode::HOWTO2:
        case titlemode::HOWTO3:
        case titlemode::HOWTO4:
        case titlemode::HOWTO_CONT1:
        case titlemode::HOWTO_CONT2:
            if (pd.cnt == 1) howto_open();
            break;
        case titlemode::GO_TO_PLAY:
            if (pd.cnt == 1) {
                set_interactable(false);
                pd.flg_fade = true;
            }
            // with reduced motion the picture stands still and the white fade alone carries it
            if (!reduced_motion())
                rt.main_camera.half_height = g.CAMERA_HEIGHT - ZOOM_STEP * static_cast<float>(pd.cnt);
            if (pd.cnt == ZOOM_TICKS) {
                running = false;
                set_active(owner, false);
                pd.mode_next = playmode::PLAY1;
            }
            break;
        case titlemode::SETTINGS:
        case titlemode::NONE: break;
    }
}

// ---- buttons ----------------------------------------------------------------------------------

void title::push_play_start(int st1) {
    if (!set_up_) return;
    playdata& pd = general1->pdata;
    // the end of a swipe over a picture is no press
    if (std::fabs(pd.cont_lr_analog) > SWIPE_PRESS_LIMIT) return;
    if (st1 < 0 || st1 >= STAGE_COUNT) {
        rt.log.write("push_play_start: no stage " + std::to_string(st1));
        return;
    }
    if (!tappable(pic_of(FIRST_STAGE_PAGE + st1), "push_play_start")) return;
    if (!rt.files.in(name_of(static_cast<stagename>(st1)))) {
        sound1->PlaySound(se_name::BONUS);  // the tap is heard at once; the zoom waits for the art
        wait_for_stage(st1);
        return;
    }
    end_wait();
    pd.stage = static_cast<stagename>(st1);
    set_mode(titlemode::GO_TO_PLAY);
    sound1->PlaySound(se_name::BONUS);
}

// ---- a stage whose art is still coming ----------------------------------------------------------
// Only the browser fetches a stage's art after the title; everywhere else every group is in and
// none of this runs.

// The arrived percentage sits on the card below its dark cartouche, in the high score's figures.
constexpr Vector3 WAIT_POS{0, 60, -1};
constexpr Vector3 WAIT_SCALE{0.8f, 0.8f, 1};
constexpr Color WAIT_COLOR{1, 0.86f, 0.35f, 1};

void title::want_shown_stage() {
    const int page = general1->save1.menu_pic;
    if (page >= FIRST_STAGE_PAGE && page < FIRST_STAGE_PAGE + STAGE_COUNT)
        rt.files.want_first(name_of(static_cast<stagename>(page - FIRST_STAGE_PAGE)));
}

void title::wait_for_stage(int st1) {
    if (waiting_stage != st1) end_wait();
    waiting_stage = st1;
    rt.files.want_first(name_of(static_cast<stagename>(st1)));
    if (!wait_figure.get()) {
        wait_figure = rt.templates.instantiate(rt.objects, "pf_number_ui", pic_of(FIRST_STAGE_PAGE + st1), &rt.log);
        if (game_object* f = wait_figure.get()) {
            f->local_position = WAIT_POS;
            f->local_scale = WAIT_SCALE;
        }
    }
    show_wait();
}

// Once a tick while a stage waits: the figure follows the bytes; the run starts when all are in,
// unless the player has swiped to another page meanwhile.
void title::show_wait() {
    if (waiting_stage < 0) return;
    const int st1 = waiting_stage;
    if (general1->save1.menu_pic != FIRST_STAGE_PAGE + st1) {
        end_wait();
        return;
    }
    const char* files = name_of(static_cast<stagename>(st1));
    if (rt.files.in(files)) {
        end_wait();
        general1->pdata.stage = static_cast<stagename>(st1);
        set_mode(titlemode::GO_TO_PLAY);
        return;
    }
    const int percent = std::clamp(static_cast<int>(rt.files.fraction(files) * 100), 0, 99);
    general1->set_pf_number_ui(percent, wait_figure, WAIT_COLOR, true);
}

void title::end_wait() {
    waiting_stage = -1;
    if (wait_figure.get()) rt.objects.destroy(wait_figure);
    wait_figure = {};
}

void title::push_change_se() {
    if (!set_up_ || !tappable(img_se, "push_change_se")) return;
    save_data& sv = general1->save1;
    sv.volume_se -= 1;
    if (sv.volume_se < 0) sv.volume_se = VOLUME_STEPS - 1;
    sound1->volume_init();
    disp_volume();
    sound1->PlaySound(se_name::CHIDORI);  // a sample at the new level
}

void title::push_change_bgm() {
    if (!set_up_ || !tappable(img_bgm, "push_change_bgm")) return;
    save_data& sv = general1->save1;
    sv.volume_bgm -= 1;
    if (sv.volume_bgm < 0) sv.volume_bgm = VOLUME_STEPS - 1;
    sound1->volume_init();
    disp_volume();
    sound1->music_setting_play();
}

void title::push_character_change() {
    if (!set_up_) return;
    if (std::fabs(general1->pdata.cont_lr_analog) > SWIPE_PRESS_LIMIT) return;
    if (!tappable(cha_img, "push_character_change")) return;
    sound1->PlaySound(se_name::BTN4);
    save_data& sv = general1->save1;
    sv.character += 1;
    if (sv.character > CHARACTER_COUNT - 1) sv.character = 0;
    disp_character();
}

void title::disp_volume() {
    const save_data& sv = general1->save1;
    auto show = [&](obj_ref o, int level) {
        if (game_object* g = o.get()) {
            g->image.enabled = true;
            g->image.image = general1->sprite_menu(1, "volume" + std::to_string(level));
        }
    };
    if (sv.volume_se < 0 || sv.volume_se >= VOLUME_STEPS) return;
    show(img_se, sv.volume_se);
    if (sv.volume_bgm >= 0 && sv.volume_bgm < VOLUME_STEPS) show(img_bgm, sv.volume_bgm);
}

void title::disp_character() {
    const int c = general1->save1.character;
    if (c < 0 || c >= CHARACTER_COUNT) return;
    if (game_object* g = cha_img.get()) {
        g->image.enabled = true;
        g->image.image = general1->sprite_menu(1, "cha" + std::to_string(c + 1));
    }
}

// The developer page's mail and globe stand only where settings.json gives them somewhere to go.
void title::show_link_buttons() {
    const game_settings& s = general1->settings1;
    set_active(btn_mail, !s.support_mail.empty());
    set_active(btn_link, !s.developer_page.empty());
}

void title::OpenMailer() {
    if (!set_up_ || !tappable(btn_mail, "OpenMailer")) return;
    open_support_mail(rt, general1->settings1);
}

void title::open_twitter() {
    if (!set_up_ || !tappable(btn_link, "open_twitter")) return;
    open_developer_page(rt, general1->settings1);
}

// ---- the carousel -----------------------------------------------------------------------------

void title::scroll_check() {
    save_data& sv = general1->save1;
    const playdata& pd = general1->pdata;
    if (game_object* s = scroll_root.get())
        s->local_position = general::midpos(s->local_position, {picpos_x[sv.menu_pic], 0, 0}, STRIP_FOLLOW);
    if (pic_scr_cnt > 0) {
        --pic_scr_cnt;
        return;
    }
    if (more_fingers) return;
    // a swipe to the right brings the page on the left
    if (pd.cont_lr > 0) page_step(-1);
    else if (pd.cont_lr < 0) page_step(1);
}

bool title::page_step(int dir) {
    save_data& sv = general1->save1;
    if (mode != titlemode::TITLE || pic_scr_cnt > 0) return false;
    const int next = neighbour_page(sv.menu_pic, dir);
    if (next < 0) return false;
    sv.menu_pic = next;
    sound1->PlaySound(se_name::BTN2, 2);
    pic_scr_cnt = SCROLL_LOCK;
    pic_change();
    want_shown_stage();
    sc_mark_fadeout();
    return true;
}

void title::pic_change() {
    const general& g = *general1;
    const int page = g.save1.menu_pic;
    set_active(btn_howto, false);
    set_active(pic_text, false);
    if (pic_text_ruby) pic_text_ruby->disable();
    if (page >= 0 && page < 8) {
        const caption& c = CAPTIONS[page];
        set_label(pic_text, g.string_localize(c));
    }
    if (page == 3) disp_character();
    else if (page >= FIRST_STAGE_PAGE && page < FIRST_STAGE_PAGE + STAGE_COUNT) set_active(btn_howto, true);
    set_active(pic_text, true);
    if (pic_text_ruby) pic_text_ruby->enable();
}

void title::pic_size_change(float degree) {
    const int current = general1->save1.menu_pic;
    for (int p : PAGE_ORDER) {
        game_object* g = pic_of(p).get();
        if (!g) continue;
        const float target = p == current ? PIC_SELECTED : 1.f;
        g->local_scale.x += (target - g->local_scale.x) * degree;
        g->local_scale.y += (target - g->local_scale.y) * degree;
        g->local_scale.z = 1;
    }
    if (current == 3 && !flg_img_touch) {
        flg_img_touch = true;
        if (game_object* t = img_touch.get()) t->image.color.a = 1;
        start_tween(img_touch, tween_property::alpha, {0, 0, 0}, TOUCH_HINT_BLINK, TOUCH_HINT_BLINKS - 1);
    }
}

void title::sc_mark_fadeout() {
    if (!sc_mark_disp_on) return;
    sc_mark_disp_on = false;
    start_tween(img_sc1, tween_property::alpha, {0, 0, 0}, SC_MARK_FADE);
    start_tween(img_sc2, tween_property::alpha, {0, 0, 0}, SC_MARK_FADE);
}

// ---- the how-to pages -------------------------------------------------------------------------

void title::push_howto() {
    if (!set_up_) return;
    const playdata& pd = general1->pdata;
    if (std::fabs(pd.cont_lr_analog) > SWIPE_PRESS_LIMIT || mode != titlemode::TITLE) return;
    if (!tappable(btn_howto, "push_howto")) return;
    switch (general1->save1.menu_pic) {
        case 4: set_mode(titlemode::HOWTO1); break;
        case 5: set_mode(titlemode::HOWTO2); break;
        case 6: set_mode(titlemode::HOWTO3); break;
        case 7: set_mode(titlemode::HOWTO4); break;
        default: break;
    }
}

void title::push_howto_next() {
    if (!set_up_ || !is_howto_state(mode)) return;
    if (!tappable(rt.objects.find_child(howto_page(mode), "cover"), "push_howto_next")) return;
    switch (mode) {
        case titlemode::HOWTO1: set_mode(titlemode::HOWTO_CONT1); break;
        case titlemode::HOWTO2:
        case titlemode::HOWTO3:
        case titlemode::HOWTO4: set_mode(titlemode::HOWTO_CONT2); break;
        default: set_mode(titlemode::TITLE); break;
    }
}

void title::howto_un_disp() {
    for (obj_ref p : {howto1, howto2, howto3, howto4, howto_cont1, howto_cont2}) set_active(p, false);
}

void title::howto_open() {
    howto_un_disp();
    obj_ref page = howto_page(mode);
    if (game_object* p = page.get()) {
        p->active = true;
        p->local_scale = {HOWTO_OPEN_SCALE, HOWTO_OPEN_SCALE, 1};
        start_tween(page, tween_property::local_scale, {1, 1, 1}, HOWTO_OPEN_TIME);
    }
    sound1->PlaySound(se_name::HOWTO);
    if (mode >= titlemode::HOWTO1 && mode <= titlemode::HOWTO4)
        general1->save1.check_howto[static_cast<int>(mode) - static_cast<int>(titlemode::HOWTO1)] = true;
}

void title::disp_eff_howto() {
    const general& g = *general1;
    const int k = g.save1.menu_pic - FIRST_STAGE_PAGE;
    if (k < 0 || k >= STAGE_COUNT) return;
    if (g.save1.check_howto[k]) {
        set_active(eff_howto, false);
        return;
    }
    if (g.pdata.cnt % HOWTO_RING_PERIOD != 1) return;
    game_object* e = eff_howto.get();
    if (!e) return;
    rt.tweens.kill_all(eff_howto);
    e->active = true;
    e->local_scale = {RING_FROM, RING_FROM, 1};
    e->image.color = WHITE;
    start_tween(eff_howto, tween_property::local_scale, {RING_TO, RING_TO, 1}, RING_TIME);
    start_tween(eff_howto, tween_property::alpha, {0, 0, 0}, RING_TIME);
}

}  // namespace kw
