// The frontends' view of the game.
#include "app/game_view.h"

#include "core/general.h"
#include "core/notice.h"
#include "links/share.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "player/play_cont.h"
#include "title/title.h"

namespace kw {

namespace {

// Null if the object or the component is missing, as when the scene is not there, so each caller
// tests the result before using it.
template <class T>
const T* controller_of(runtime& rt, const char* scene, const char* object) {
    const game_object* o = rt.objects.find_child(rt.scenes.root_of(scene), object).get();
    return o ? o->get_component<T>() : nullptr;
}

// An empty string means that no screen is ready for input: a fade, a title still being built or
// zooming away, or another mode. A paused run still counts as "play".
const char* screen_of(runtime& rt, const playdata& pd) {
    if (pd.mode_now == playmode::PLAY1) {
        if (pd.pstatus == player_status::FADEOUT) return "";  // leaving for the title
        if (pd.pstatus != player_status::RESULT) return "play";
        // the board comes a moment after the fall, with its OK button
        const play_cont* pc = controller_of<play_cont>(rt, "play", "play_controler");
        // Until the OK button is active together with its parents, a finished run is still
        // reported as "play".
        return pc && rt.objects.active_in_hierarchy(pc->btn_ok) ? "result" : "play";
    }
    if (pd.mode_now == playmode::TITLE) {
        const title* t = controller_of<title>(rt, "title", "title_controler");
        // not yet built (its canvas takes taps until the title's first frame locks it), or zooming away
        if (!t || !t->general1 || t->mode == titlemode::GO_TO_PLAY || !rt.ui.input_enabled) return "";
        const game_object* c = t->canvas1.get();
        const ui_canvas* cv = c ? c->get_component<ui_canvas>() : nullptr;
        return cv && cv->interactable ? "title" : "";
    }
    return "";
}

}  // namespace

// Without a general the defaults are returned untouched. in_run is worked out apart from screen:
// during FADEOUT it is true while screen is empty.
game_status status_of(runtime& rt, const app& a) {
    game_status s;
    if (!a.gen) return s;
    const playdata& pd = a.gen->pdata;
    s.mode = name_of(pd.mode_now);
    s.stage = name_of(pd.stage);
    s.pstatus = name_of(pd.pstatus);
    s.cnt = pd.cnt;
    s.score = pd.score[SCORE_TOTAL];
    s.character = a.gen->save1.character;
    s.in_run = pd.mode_now == playmode::PLAY1 && pd.pstatus != player_status::RESULT;
    if (const notice_board* board = notices(rt)) s.notice = board->text_shown();
    s.screen = screen_of(rt, pd);
    return s;
}

// Parses the text into a throwaway record and returns the parser's verdict, so the live save and
// settings are not touched. A name that is none of the three known files is accepted unread.
bool data_file_readable(std::string_view name, std::string_view text) {
    if (name == general::SAVE_FILE || name == general::BACKUP_FILE) {
        save_data ignored;
        std::string why;
        return save_from_xml(text, ignored, why);
    }
    if (name == general::SETTINGS_FILE) {
        game_settings ignored;
        std::vector<std::string> notes;
        return settings_from_json(std::string(text), ignored, notes);
    }
    return true;
}

// The hook keeps references to both arguments, so they must outlive it, and a.main and a.gen must
// be set. It replaces a hook installed earlier.
void watch_touches(app& a, seen_touch& seen) {
    a.main->after_tick = [&a, &seen] {
        const playdata& pd = a.gen->pdata;
        if (pd.touch_alot <= 0) return;
        const int64_t tick = a.main->tick_count;
        // A touch goes on only if the previous tick had one too. With last_tick 40, tick 41
        // extends it, while tick 43 starts a new one and resets the first position. Only the first
        // finger's position is followed.
        if (seen.last_tick != tick - 1) {  // a new touch
            seen.first_tick = tick;
            seen.first_world = pd.touch_pos_now[0];
        }
        seen.last_tick = tick;
        seen.last_world = pd.touch_pos_now[0];
        seen.fingers = pd.touch_alot;
    };
}

int64_t ticks_run(const app& a) { return a.main ? a.main->tick_count : 0; }

void start_share(runtime& rt) { screen_shot_share(rt); }

}  // namespace kw
