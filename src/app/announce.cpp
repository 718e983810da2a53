// The screen reader's words: the screen from the mode machine, the title's state and the run's,
// the focused button's label by its handler.
#include "app/announce.h"

#include <string_view>

#include "controls/key_controls.h"
#include "core/general.h"
#include "loop/app.h"
#include "platform/runtime.h"
#include "replay/replay.h"
#include "replay/replay_words.h"
#include "title/title.h"

namespace kw {

namespace {

using words = translations;

std::string say(const general& g, const words& w) { return g.string_localize(w); }

// Indexed by the stage's number, here and through a button's argument, so the rows must keep the
// order of the stage enumeration. Each row holds Japanese, English, Traditional Chinese,
// Simplified Chinese, Korean and French, in that order, as do the other word sets below.
const words STAGE_NAMES[STAGE_COUNT] = {
    {"神奈川", "Kanagawa", "神奈川", "神奈川", "가나가와", "Kanagawa"},
    {"月夜", "Moonlit night", "月夜", "月夜", "달밤", "Nuit de lune"},
    {"赤富士", "Red Fuji", "赤富士", "赤富士", "붉은 후지", "Fuji rouge"},
    {"壇ノ浦", "Dan-no-ura", "壇之浦", "坛之浦", "단노우라", "Dan-no-ura"},
};
const words TITLE_W = {"タイトル", "Title", "標題", "标题", "타이틀", "Titre"};
const words HOWTO_W = {"遊び方", "How to play", "玩法", "玩法", "플레이 방법", "Comment jouer"};
const words RUN_W = {"プレイ中", "Run", "遊戲中", "游戏中", "플레이 중", "Partie"};
const words PAUSE_W = {"一時停止", "Paused", "暫停", "暂停", "일시 정지", "Pause"};
const words RESULT_W = {"結果", "Result", "結果", "结果", "결과", "Résultat"};
const words SCORE_W = {"スコア", "score", "分數", "分数", "점수", "score"};
const words RECORD_W = {"新記録", "new record", "新紀錄", "新纪录", "신기록", "nouveau record"};
const words QUIT_W = {"ゲームを終了しますか？", "Quit the game?", "要結束遊戲嗎？", "要退出游戏吗？", "게임을 종료할까요?",
                      "Quitter le jeu ?"};
const words PLAY_W = {"スタート", "Play", "開始", "开始", "시작", "Jouer"};

struct button_words {
    const char* handler;
    words w;
};
// Looked up by handler name, first match wins. Handlers whose words depend on a stage argument are
// dealt with in focus_words before this table is searched, and a handler with no row falls back to
// label_near. The rows reuse word sets such as HOWTO_W, which therefore have to be defined above.
const button_words BUTTONS[] = {
    {"push_howto", HOWTO_W},
    {"push_howto_next", {"次へ", "Next page", "下一頁", "下一页", "다음", "Page suivante"}},
    {"push_change_se", {"効果音の音量", "Sound effects volume", "音效音量", "音效音量", "효과음 음량", "Volume des effets"}},
    {"push_change_bgm", {"音楽の音量", "Music volume", "音樂音量", "音乐音量", "음악 음량", "Volume de la musique"}},
    {"push_character_change", {"サーファーを変える", "Change surfer", "更換衝浪手", "更换冲浪手", "서퍼 바꾸기", "Changer de surfeur"}},
    {"OpenMailer", {"開発者にメール", "Mail the developer", "寫信給開發者", "写信给开发者", "개발자에게 메일", "Écrire au développeur"}},
    {"open_twitter", {"開発者のページ", "Developer's page", "開發者頁面", "开发者页面", "개발자 페이지", "Page du développeur"}},
    {"push_pause_on", PAUSE_W},
    {"push_pause_off", {"再開", "Resume", "繼續", "继续", "계속", "Reprendre"}},
    {"push_quit", {"プレイをやめる", "Quit the run", "結束遊戲", "结束游戏", "경기 종료", "Fin de jeu"}},
    {"push_ok", {"OK", "OK", "OK", "OK", "확인", "OK"}},
    {"push_share", {"スクリーンショットを共有", "Share a screenshot", "分享截圖", "分享截图", "스크린샷 공유", "Partager une capture"}},
    {"push_myapp", {"ほかのゲーム", "Another game", "其他遊戲", "其他游戏", "다른 게임", "Un autre jeu"}},
    {"push_quit_yes", {"終了", "Quit", "結束", "退出", "종료", "Quitter"}},
    {"push_quit_no", {"もどる", "Stay", "返回", "返回", "계속", "Rester"}},
    {"push_watch", replay_words::WATCH},
    {"push_send_replay", replay_words::SEND},
};

// A label's text without its furigana: "[月夜:つきよ]ステージ" reads "月夜ステージ".
std::string without_ruby(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '[') {
            out += s[i];
            continue;
        }
        // Both searches start at the opening bracket, so the nearest colon and closing bracket
        // decide. Working on bytes is enough, since the three ASCII marks cannot occur inside a
        // multibyte UTF-8 character.
        const size_t colon = s.find(':', i), close = s.find(']', i);
        // Not a reading mark: the bracket is kept as plain text and the scan goes on behind it. In
        // "[a]b:c" the colon comes after the closing bracket, so the whole string passes through
        // unchanged.
        if (colon == std::string_view::npos || close == std::string_view::npos || colon > close) {
            out += s[i];
            continue;
        }
        out += s.substr(i + 1, colon - i - 1);
        // Leaves i on the closing bracket; the loop's own increment then steps past it, which
        // drops the reading.
        i = close;
    }
    return out;
}

// Null when the title's object or component cannot be found, and also while its general1 is unset,
// so callers take a title that is not set up yet as no title at all.
const title* shown_title(const runtime& rt) {
    const game_object* tc = rt.objects.find_child(rt.scenes.root_of("title"), "title_controler").get();
    const title* t = tc ? tc->get_component<title>() : nullptr;
    return t && t->general1 ? t : nullptr;
}

// The first label at or under a button's group, for the buttons of other screens.
std::string label_near(const runtime& rt, obj_ref b) {
    obj_ref group = rt.objects.parent_of(b);
    std::string found;
    // Depth-first walk; the lambda receives itself as an argument so that it can recurse. Once a
    // text is found the remaining calls return at once, so the first non-empty label in child
    // order wins.
    auto look = [&](auto&& self, obj_ref o) -> void {
        const game_object* g = o.get();
        if (!g || !found.empty()) return;
        if (g->label && !g->label->text.empty()) found = without_ruby(g->label->text);
        rt.objects.for_each_child(o, [&](obj_ref c) { self(self, c); });
    };
    look(look, b);
    // The button's own subtree has priority. Only when it holds no text is the parent's searched,
    // which also covers the button's siblings.
    if (found.empty() && group) look(look, group);
    return found;
}

}  // namespace

// The order of the tests is the priority of what is said: the quit panel hides everything else, a
// replay comes before the state of the run it shows, and a result comes before a pause. Modes
// other than the title and the run give an empty string.
std::string screen_words(const app& a) {
    if (!a.gen || !a.rt) return {};
    const general& g = *a.gen;
    const playdata& pd = g.pdata;
    if (a.keys && a.keys->quit_panel_open()) return say(g, QUIT_W);
    if (pd.mode_now == playmode::TITLE) {
        const title* t = shown_title(*a.rt);
        if (!t) return say(g, TITLE_W);
        // Every title mode but these two is announced as the how-to pages; GO_TO_PLAY still reads
        // as the title.
        if (t->mode != titlemode::TITLE && t->mode != titlemode::GO_TO_PLAY) return say(g, HOWTO_W);
        std::string page;
        if (const game_object* l = t->pic_text.get(); l && l->label) page = without_ruby(l->label->text);
        return page.empty() ? say(g, TITLE_W) : say(g, TITLE_W) + ": " + page;
    }
    if (pd.mode_now != playmode::PLAY1) return {};
    // The remainder keeps a stage number past the end inside the table: a value equal to
    // STAGE_COUNT reads row 0.
    const std::string stage = say(g, STAGE_NAMES[static_cast<int>(pd.stage) % STAGE_COUNT]);
    // a replay says so, with its speed, whatever the run it shows is doing
    if (const replay_desk* d = a.replays; d && d->playing())
        return say(g, replay_words::SEAL) + ": " + stage + ", " + say(g, replay_words::SPEED) + " " +
               std::to_string(d->watch_speed()) + "x";
    // FADEOUT is included so that the words stay the same while the result screen is being left.
    if (pd.pstatus == player_status::RESULT || pd.pstatus == player_status::FADEOUT) {
        std::string s = say(g, RESULT_W) + ": " + stage + ", " + say(g, SCORE_W) + " " + std::to_string(pd.score[SCORE_TOTAL]);
        if (pd.flg_new_record) s += ", " + say(g, RECORD_W);
        return s;
    }
    if (pd.flg_pause) return say(g, PAUSE_W);
    return say(g, RUN_W) + ": " + stage;
}

std::string focus_words(const app& a) {
    if (!a.keys || !a.gen || !a.rt) return {};
    obj_ref b = a.keys->focused();
    const game_object* o = b.get();
    const ui_button* ub = o ? o->get_component<ui_button>() : nullptr;
    if (!ub) return {};
    const general& g = *a.gen;
    // An argument outside the stage table is not used as an index; such a button goes on to the
    // table and the label search below.
    if (ub->handler == "push_play_start" && ub->arg >= 0 && ub->arg < STAGE_COUNT)
        return say(g, PLAY_W) + " " + say(g, STAGE_NAMES[ub->arg]);
    if (ub->handler == "push_watch_best" && ub->arg >= 0 && ub->arg < STAGE_COUNT)
        return say(g, replay_words::WATCH_BEST) + ": " + say(g, STAGE_NAMES[ub->arg]);
    for (const button_words& w : BUTTONS)
        if (ub->handler == w.handler) return say(g, w.w);
    const std::string near = label_near(*a.rt, b);
    // Last resort: the raw handler name, so that a focused button without words or a label is
    // still told apart.
    return near.empty() ? ub->handler : near;
}

}  // namespace kw
