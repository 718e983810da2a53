// The frontends' view of the game.
#include "app/game_view.h"

#include "core/general.h"
#include "core/notice.h"
#include "links/share.h"
#include "loop/app.h"
#include "loop/main_cont.h"

namespace kw {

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
    return s;
}

void watch_touches(app& a, seen_touch& seen) {
    a.main->after_tick = [&a, &seen] {
        const playdata& pd = a.gen->pdata;
        if (pd.touch_alot <= 0) return;
        const int64_t tick = a.main->tick_count;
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
