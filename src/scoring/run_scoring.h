// The scoring half of a run, owned by the run's controller: the live score figure, the combos of
// catches (redfuji), the stock of ghost fires cashed in at the archer's fan (night), the plovers
// that fly up while the surfer is high (moonlight), the stage's high score and the result board
// with its medal. The creatures report their catches here. Units: world units, ticks of 1/60 s.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;
class general;
class sound;
class anim_cont;

class run_scoring {
public:
    explicit run_scoring(runtime& rt);
    // The figures and the board go with the run.
    ~run_scoring();
    run_scoring(const run_scoring&) = delete;
    run_scoring& operator=(const run_scoring&) = delete;

    // Scene start: the shared controllers, the play field's root the figures hang under, and the
    // result's share button and new-record caption on the interface.
    void setup(general& g, sound& s, anim_cont& a, obj_ref field_root, obj_ref share_button, obj_ref new_record_text);
    // The run's score at 0: the counters and the live figure (made here), no combo open.
    void start_run();
    // The stage's own figures: the combo gauge on redfuji, the fire gauge (its stock at 0) on night.
    void stage_figures();

    void combo_plus(Vector3 pos);
    void combo_routine();
    void firecombo_get_fire();
    void firecombo_set_fan();
    void bonus_chidori();
    void score_disp();
    void hiscore_update();  // first tick of the result: a total above the stage's record is kept and saved
    void result_disp();

    int scdisp = -1;  // the total the live figure shows
    // The run's game speed in per cent (the player's, when the run started). A run below 100
    // keeps its own best per stage in marks.json; the stage's high score is left to full speed.
    int run_speed = 100;
    obj_ref gentle_mark;  // the board's mark of a gentler run (on the interface)
    int chidori_stock = 0, chidori_bonus = 0;
    obj_ref pf_score;  // the live figure
    obj_ref score_plate;  // its cartouche, on the stages whose sky would swallow a white figure
    void fit_score_plate(int shown);
    obj_ref result_board;
    obj_ref combo_gauge, combo_number;
    obj_ref fire_gauge, fire_number;

    obj_ref root;
    obj_ref btn_share;
    obj_ref text_newrecord;
    general* general1 = nullptr;
    sound* sound1 = nullptr;
    anim_cont* anim_cont1 = nullptr;

    runtime& rt;

private:
    void set_active(obj_ref o, bool on);
};

}  // namespace kw
