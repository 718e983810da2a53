// The best runs on the title: a small seal on each stage card whose best run is kept, which plays
// that run again. A stage never played, or whose kept run cannot be read, has no seal.
#include "core/general.h"
#include "core/notice.h"
#include "platform/runtime.h"
#include "replay/replay.h"
#include "replay/replay_share.h"
#include "sound/sound.h"
#include "title/title.h"

namespace kw {

namespace {

constexpr int FIRST_STAGE_CARD = 4;              // the carousel's page of the first stage
constexpr Vector3 BEST_RUN_POS{-120, -180, -1};  // left of the medal, on its line

}  // namespace

void title::show_best_runs() {
    general& g = *general1;
    for (int k = 0; k < STAGE_COUNT; ++k) {
        best_run[k] = {};
        if (g.save1.play_count[k] <= 0) continue;
        if (!replay_load(rt, static_cast<stagename>(k), true)) continue;
        obj_ref seal = rt.objects.create("best_run", pic_of(FIRST_STAGE_CARD + k));
        game_object* s = seal.get();
        if (!s) continue;
        s->local_position = BEST_RUN_POS;
        s->image.enabled = true;
        s->image.image = g.sprite_menu(1, "replay_best");
        ui_button* b = rt.objects.add_component<ui_button>(seal);
        b->handler = "push_watch_best";
        b->arg = k;
        best_run[k] = seal;
    }
}

void title::push_watch_best(int st1) {
    if (!set_up_ || st1 < 0 || st1 >= STAGE_COUNT) return;
    if (!tappable(best_run[st1], "push_watch_best")) return;
    replay_desk* desk = root_.replays;
    if (!desk || desk->playing()) return;
    const stagename st = static_cast<stagename>(st1);
    if (!rt.files.in(name_of(st))) {
        rt.log.write("push_watch_best: the stage's art is still coming");
        return;
    }
    std::optional<replay> r = replay_load(rt, st, true);
    std::string err;
    if (!r || !desk->watch(*r, err)) {
        rt.log.write("push_watch_best: " + (r ? err : std::string("the kept run cannot be read")));
        if (notice_board* b = notices(rt))
            b->post("replay", refusal_words(*general1, r ? replay_refusal::other_version : replay_refusal::damaged), 5);
        return;
    }
    sound1->PlaySound(se_name::BONUS);
}

}  // namespace kw
