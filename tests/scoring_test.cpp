// Scoring: combos and their timer, the fire stock and the fan, the plover bonus, the live score
// figure, the high score and its save, the result board and the medals.
#include <vector>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

using test::run_field;
using PS = player_status;

// The digits a number figure shows, read back from its children (most significant first).
int figure_value(const general& g, const world& w, obj_ref fig) {
    // num0 is the units digit, and each later child weighs ten times the one before. A shown 200
    // is read as 0 from num0, 0 from num1 and 2 from num2, so 0 + 0 + 2 * 100.
    static const char* const names[4] = {"num0", "num1", "num2", "num3"};
    int value = 0, scale = 1;
    for (int i = 0; i < 4; ++i) {
        obj_ref c = w.find_child(fig, names[i]);
        // Reading stops at the first child that is absent or switched off, so a shorter number
        // ends there. A figure with num0 switched off therefore reads as 0, the same as a shown 0;
        // tests that care also check that the figure is active.
        if (!c || !c->active) break;
        // A digit is recognised by comparing its image with the ten digit sprites of the menu
        // sheet. An image that matches none of them adds 0, but its place still counts in the
        // scale.
        for (int d = 0; d < 10; ++d)
            if (c->renderer.image == g.sprite_menu(1, "num" + std::to_string(d))) value += d * scale;
        scale *= 10;
    }
    return value;
}

// ---- combos ------------------------------------------------------------------------------------------

TEST(combo, counts_catches_up_to_200_and_keeps_the_best) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // One catch more than the cap, so the last call has to leave the count at 200 while it still
    // refills the timer.
    for (int i = 1; i <= 201; ++i) f.pc->scoring.combo_plus({10, 20, 0});
    EXPECT_EQ(f.pd().combo_count, 200);
    EXPECT_EQ(f.pd().combo_frame, general::COMBO_MAX_FRAME);
    EXPECT_EQ(f.pd().score[COUNT_COMBOMAX], 200);
    EXPECT_TRUE(f.pc->scoring.combo_gauge->active);
    EXPECT_EQ(f.pc->scoring.combo_gauge->skeleton->current_animation(), "anim1");
    EXPECT_FALSE(f.pc->scoring.combo_gauge->skeleton->loop());
    EXPECT_NEAR(f.pc->scoring.combo_gauge->skeleton->time_scale, 2.f / 3, 1e-6);
    EXPECT_TRUE(f.pc->scoring.combo_number->active);
    EXPECT_EQ(figure_value(f.gen(), f.t.rt->objects, f.pc->scoring.combo_number), 200);
    // the closing pays combo_score[200]
    f.pd().combo_frame = 1;
    // With one tick left on the timer, this single call runs it out and closes the combo, which
    // spares the test the whole countdown.
    f.pc->scoring.combo_routine();
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 9999);
    EXPECT_TRUE(f.played("BONUS2"));
    EXPECT_EQ(f.pd().combo_count, 0);
    EXPECT_FALSE(f.pc->scoring.combo_gauge->active);
    EXPECT_FALSE(f.pc->scoring.combo_number->active);
    EXPECT_EQ(f.pd().score[COUNT_COMBOMAX], 200) << "the best combo stays";
}

TEST(combo, the_number_flies_from_the_catch_within_the_field) {
    struct place_case {
        float x, shown_x;
    };
    // x is held within 272 either side of the centre: 300 comes back as 272 and -310 as -272. The
    // height passes through unchanged, and 0 shows that a catch inside the limits is not moved.
    for (auto c : {place_case{0, 0}, place_case{300, 272}, place_case{-310, -272}}) {
        SCOPED_TRACE(c.x);
        run_field f(redfuji);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.pc->scoring.combo_plus({c.x, 50, 7});
        const effect* e = f.first_effect(efftype::COMBO_NUMBER);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->prm1, 1);
        EXPECT_FLOAT_EQ(e->obj->local_position.x, c.shown_x);
        EXPECT_FLOAT_EQ(e->obj->local_position.y, 50);
        // The position checks above are local ones, so they only fix the place on the field if the
        // number hangs directly under the root.
        EXPECT_EQ(f.t.rt->objects.parent_of(e->obj), f.pc->root);
    }
}

TEST(combo, a_stage_without_combos_counts_nothing) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // The catch itself must be refused here. If it started the timer, the routine on the next line
    // would count down and later pay a combo on a stage that has none.
    f.pc->scoring.combo_plus({0, 0, 0});
    f.pc->scoring.combo_routine();
    EXPECT_EQ(f.pd().combo_count, 0);
    EXPECT_EQ(f.pd().combo_frame, 0);
    EXPECT_EQ(f.effects(efftype::COMBO_NUMBER), 0);
}

TEST(combo, the_timer_closes_180_ticks_after_the_last_catch) {
    // the creatures' catches come before the timer in the same tick
    struct gap_case {
        int gap;      // ticks from one catch to the next
        int count;    // combo after the second catch
        int paid;     // points paid up to then
    };
    // The two gaps lie on either side of the limit. At 179 the first combo is still open and the
    // second catch makes it 2 with no pay; at 180 it has closed for 1 point and the second catch
    // opens a new combo of 1.
    for (auto c : {gap_case{179, 2, 0}, gap_case{180, 1, 1}}) {
        SCOPED_TRACE(c.gap);
        run_field f(redfuji);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.pc->scoring.combo_plus({0, 0, 0});
        f.pc->scoring.combo_routine();  // the tick of the first catch
        // Together with the call above, this makes c.gap timer calls between the two catches. For
        // 179 that is 1 + 178, leaving one tick on the timer; for 180 it is 1 + 179, which runs it
        // out.
        for (int k = 1; k < c.gap; ++k) f.pc->scoring.combo_routine();
        f.pc->scoring.combo_plus({0, 0, 0});
        f.pc->scoring.combo_routine();
        EXPECT_EQ(f.pd().combo_count, c.count);
        EXPECT_EQ(f.pd().score[SCORE_TOTAL], c.paid);
    }
    // a combo of one pays combo_score[1] with the small fanfare
    run_field f(redfuji);
    ASSERT_TRUE(f.ok());
    f.pc->scoring.combo_plus({0, 0, 0});
    // 180 calls with no further catch are just enough to close the combo, the same limit as the
    // longer gap above.
    for (int k = 0; k < 180; ++k) f.pc->scoring.combo_routine();
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 1);
    EXPECT_TRUE(f.played("BONUS1"));
    const effect* e = f.first_effect(efftype::POINT_COMBO);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->prm1, 1);
    EXPECT_EQ(e->obj->local_position, (f.gen().combo_disp_pos + Vector3{0, -8, 0}));
}

TEST(combo, the_gauge_makes_way_for_the_points) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    const Vector3 at = f.gen().combo_disp_pos;
    // No combo is open in this test, so the move depends on the flag alone. The gauge goes up by
    // 400 and its number goes with it, keeping the offset of (0, 8, -1) in both places.
    f.pd().disp_combo_point = true;
    f.pc->scoring.combo_routine();
    EXPECT_EQ(f.pc->scoring.combo_gauge->local_position, (at + Vector3{0, 400, 0}));
    EXPECT_EQ(f.pc->scoring.combo_number->local_position, (at + Vector3{0, 408, -1}));
    f.pd().disp_combo_point = false;
    // The places are worked out afresh from combo_disp_pos on each call. A version that added to
    // the current position would not come back exactly to the start.
    f.pc->scoring.combo_routine();
    EXPECT_EQ(f.pc->scoring.combo_gauge->local_position, at);
    EXPECT_EQ(f.pc->scoring.combo_number->local_position, (at + Vector3{0, 8, -1}));
}

TEST(combo, a_run_ending_with_an_open_combo_pays_it_before_the_record) {
    // total is the score before the open combo is paid and total_after the score once it has been,
    // so the first case reads 3 + 12 = 15. record says whether that final score beats
    // record_before.
    struct end_case {
        const char* name;
        int total, catches, record_before;
        int total_after;
        bool record;
    };
    // The order of steps is what these cases guard: pay the combo, cut the total to 9999, then
    // compare with the record. Compared before the pay, 3 would lose to 4; compared before the
    // cut, 9000 + 1800 = 10800 would wrongly beat 9999.
    const end_case cases[] = {
        {"combo_score[5] = 12 beats the record", 3, 5, 4, 15, true},
        // combo_score[60] = 1800 takes the total past 9999: the record is kept within the bound
        {"a combo past the top is bounded", 9000, 60, 4, 9999, true},
        {"bounded, it ties a record of 9999", 9000, 60, 9999, 9999, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_field f(redfuji);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.gen().save1.hiscore[redfuji] = c.record_before;
        f.pd().score[SCORE_TOTAL] = c.total;
        for (int i = 0; i < c.catches; ++i) f.pc->scoring.combo_plus({0, 0, 0});
        f.surfer(PS::RESULT, 0, {0, -700, 0});
        // The surfer is already in the RESULT state, so this one step has to close the combo and
        // settle the record as well.
        f.pc->move_player();
        EXPECT_EQ(f.pd().score[SCORE_TOTAL], c.total_after);
        // The timer must be stopped along with the payment, or a later combo_routine could run it
        // out and pay the same combo again.
        EXPECT_EQ(f.pd().combo_frame, 0);
        EXPECT_EQ(f.pd().flg_new_record, c.record);
        // When the total is no better than the record, the stored value must stay exactly as it
        // was.
        EXPECT_EQ(f.gen().save1.hiscore[redfuji], c.record ? c.total_after : c.record_before);
    }
}

TEST(combo, a_combo_left_open_by_a_quit_run_does_not_pay_in_the_next) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pc->scoring.combo_plus({0, 0, 0});
    f.load(redfuji);
    // 200 calls are more than the 180 a combo lasts, so a timer carried over from the first run
    // would have run out and paid by now.
    for (int k = 0; k < 200; ++k) f.pc->scoring.combo_routine();
    EXPECT_EQ(f.effects(efftype::POINT_COMBO), 0);
    EXPECT_FALSE(f.played("BONUS1"));
}

// ---- fire stock ------------------------------------------------------------------------------------------

TEST(fire_stock, fills_to_99_and_shows_itself) {
    run_field f(night);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // 21 fires more than the stock can hold, which shows that the surplus is dropped and the
    // figure stays within two digits.
    for (int i = 0; i < 120; ++i) f.pc->scoring.firecombo_get_fire();
    EXPECT_EQ(f.pd().fire_stock, 99);
    EXPECT_TRUE(f.pc->scoring.fire_gauge->active);
    EXPECT_TRUE(f.pc->scoring.fire_number->active);
    EXPECT_EQ(figure_value(f.gen(), f.t.rt->objects, f.pc->scoring.fire_number), 99);
}

TEST(fire_stock, the_fan_cashes_it_in) {
    struct fan_case {
        int stock, paid;
        bool thunder;
    };
    // Thunder comes from a stock of 20 on, so 19 and 20 stand on either side of it. 0 covers the
    // fan with nothing to cash in, and 99 is the largest stock there can be.
    for (auto c : {fan_case{0, 0, false}, fan_case{19, 187, false}, fan_case{20, 207, true}, fan_case{99, 4947, true}}) {
        SCOPED_TRACE(c.stock);
        run_field f(night);
        ASSERT_TRUE(f.ok()) << f.t.err;
        for (int i = 0; i < c.stock; ++i) f.pc->scoring.firecombo_get_fire();
        // Drops the sounds played up to here, so the checks below judge the fan alone. Without it,
        // the empty-stock case could fail on a sound from the start of the run.
        f.t.snd().clear_trace();
        f.pc->scoring.firecombo_set_fan();
        EXPECT_EQ(f.pd().score[SCORE_TOTAL], c.paid);
        EXPECT_EQ(f.pd().score[COUNT_BONUSMAX], c.paid);
        EXPECT_EQ(f.played("KAMINARI"), c.thunder);
        EXPECT_EQ(f.effects(efftype::KAMINARI), c.thunder ? 1 : 0);
        EXPECT_EQ(f.effects(efftype::POINT_COMBO), c.stock > 0 ? 1 : 0);
        // Cashing in empties the stock, so a second fan without new fires has nothing left to pay.
        EXPECT_EQ(f.pd().fire_stock, 0);
        if (c.stock == 0) {
            EXPECT_TRUE(f.sounds().empty()) << "an empty stock does nothing at all";
        } else {
            EXPECT_FALSE(f.pc->scoring.fire_gauge->active);
        }
    }
}

TEST(fire_stock, the_best_bonus_is_kept) {
    run_field f(night);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // The larger stock goes first on purpose. If the smaller bonus simply overwrote the stored
    // one, the check on COUNT_BONUSMAX would see the value for 4 instead of 10. The total, by
    // contrast, adds up both.
    for (int stock : {10, 4}) {
        for (int i = 0; i < stock; ++i) f.pc->scoring.firecombo_get_fire();
        f.pc->scoring.firecombo_set_fan();
    }
    EXPECT_EQ(f.pd().score[COUNT_BONUSMAX], f.gen().firecombo_score[10]);
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], f.gen().firecombo_score[10] + f.gen().firecombo_score[4]);
}

// ---- plovers -------------------------------------------------------------------------------------------

TEST(plovers, fly_up_while_high_and_pay_when_the_surfer_comes_down) {
    run_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // between 240 and 360 nothing happens
    f.pd().ch_pos = {0, 300, 0};
    // bonus_chidori is called directly, so the test has to move cnt itself. The 64 values cover
    // four full periods of 16, enough to catch a plover at any phase.
    for (int k = 1; k <= 64; ++k) {
        f.pd().cnt = k;
        f.pc->scoring.bonus_chidori();
    }
    EXPECT_EQ(f.pc->scoring.chidori_bonus, 0);
    // at 360 and above one plover every 16 ticks
    f.pd().ch_pos = {0, 360, 0};
    for (int k = 1; k <= 64; ++k) {
        f.pd().cnt = k;
        f.pc->scoring.bonus_chidori();
    }
    EXPECT_EQ(f.pc->scoring.chidori_bonus, 4);
    EXPECT_EQ(f.pc->scoring.chidori_stock, 4);
    EXPECT_EQ(f.pd().score[COUNT_CHIDORI], 4);
    EXPECT_EQ(f.effects(efftype::CHIDORI), 4);
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 0) << "paid only on the way down";
    // 250 is below the height that raises plovers but not below 240, so the four gathered so far
    // are neither added to nor paid.
    f.pd().ch_pos = {0, 250, 0};
    f.pc->scoring.bonus_chidori();
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 0);
    f.pd().ch_pos = {0, 239, 0};
    f.pc->scoring.bonus_chidori();
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 4);
    // Both counters go back to 0 with the payment. Otherwise each further tick below 240 would pay
    // the same plovers again.
    EXPECT_EQ(f.pc->scoring.chidori_bonus, 0);
    EXPECT_EQ(f.pc->scoring.chidori_stock, 0);
    const effect* e = f.first_effect(efftype::POINT_PLAY);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->prm1, 4);
    EXPECT_FALSE(f.played("BONUS3"));
}

TEST(plovers, a_hundred_of_them_get_the_fanfare) {
    run_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Set by hand, since gathering a hundred at one every 16 ticks would take 1600 ticks. The
    // fanfare is checked at 100 here and its absence at 4 in the test above.
    f.pc->scoring.chidori_bonus = 100;
    f.pd().ch_pos = {0, 0, 0};
    f.pc->scoring.bonus_chidori();
    EXPECT_TRUE(f.played("BONUS3"));
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 100);
}

TEST(plovers, only_moonlight_runs_the_bonus) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // 400 is well above the plover height, so only the stage can be what keeps the bonus at 0.
    f.pd().ch_pos = {0, 400, 0};
    f.pd().cnt = 0;
    f.pc->framework();  // cnt 1: a plover tick, were it moonlight
    EXPECT_EQ(f.pc->scoring.chidori_bonus, 0);
}

// ---- the live score figure ------------------------------------------------------------------------------

TEST(score_figure, counts_up_in_steps_on_even_ticks) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pc->scoring.scdisp = 0;
    f.pd().score[SCORE_TOTAL] = 2500;
    std::vector<int> shown;
    // The limit of 200 ticks ends the loop if the figure gets stuck; the count to 2500 needs only
    // 104.
    for (int tick = 1; tick <= 200 && f.pc->scoring.scdisp != 2500; ++tick) {
        f.pd().cnt = tick;
        const int before = f.pc->scoring.scdisp;
        f.pc->scoring.score_disp();
        if (tick % 2 == 1) {
            EXPECT_EQ(f.pc->scoring.scdisp, before) << "odd tick " << tick;
        } else {
            shown.push_back(f.pc->scoring.scdisp);
            EXPECT_EQ(figure_value(f.gen(), f.t.rt->objects, f.pc->scoring.pf_score), f.pc->scoring.scdisp);
        }
        ASSERT_LE(f.pc->scoring.scdisp, 2500) << "never past the total";
    }
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], 850);
    EXPECT_EQ(shown[1], 1700);
    // The step shrinks as the figure gets nearer. At 850 it is 1650 behind and still adds 850; at
    // 1700 it is 800 behind and adds only 50.
    EXPECT_EQ(shown[2], 1750);
    EXPECT_EQ(shown[3], 1800);
    // The checked values fit 2 steps of 850, 14 of 50, 16 of 5 and 20 of 1, that is 1700 + 700 +
    // 80 + 20 = 2500. One step every second tick makes 104 ticks.
    EXPECT_EQ(shown.size(), 52u) << "52 steps, 104 ticks";
    EXPECT_EQ(shown.back(), 2500);
    // the last steps: +5 while more than 20 behind, then +1
    const std::vector<int> tail(shown.end() - 23, shown.end() - 18);
    EXPECT_EQ(tail, (std::vector<int>{2470, 2475, 2480, 2481, 2482}));
    int ones = 0;
    // The comparison adds 1 for each step of exactly one point. The run from 2480 to 2500 should
    // give all twenty of them.
    for (size_t i = 1; i < shown.size(); ++i) ones += shown[i] - shown[i - 1] == 1;
    EXPECT_EQ(ones, 20);
}

TEST(score_figure, starts_from_minus_one_and_cuts_at_9999) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pd().cnt = 2;
    f.pc->scoring.score_disp();
    EXPECT_EQ(f.pc->scoring.scdisp, 0) << "a new run shows 0 at its first even tick";
    f.pd().score[SCORE_TOTAL] = 12345;
    f.pd().cnt = 3;  // odd: the figure waits, the total is cut all the same
    f.pc->scoring.score_disp();
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 9999);
    EXPECT_EQ(f.pc->scoring.scdisp, 0);
}

// ---- high score and result board ---------------------------------------------------------------------------

TEST(high_score, a_better_total_is_kept_and_saved_a_tie_is_not) {
    struct record_case {
        int before, total;
        bool record;
    };
    // A record needs a strictly greater total: 11 beats 10, while 10 against 10 does not. The last
    // case is a stage with no score yet, where a single point is enough.
    for (auto c : {record_case{10, 11, true}, record_case{10, 10, false}, record_case{10, 3, false},
                   record_case{0, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.total);
        run_field f(moonlight);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.gen().save1.hiscore[moonlight] = c.before;
        f.pd().score[SCORE_TOTAL] = c.total;
        f.pc->scoring.hiscore_update();
        EXPECT_EQ(f.pd().flg_new_record, c.record);
        EXPECT_EQ(f.gen().save1.hiscore[moonlight], c.record ? c.total : c.before);
        // The save file may appear only with a new record, so this also relies on the start of a
        // run writing none.
        EXPECT_EQ(f.t.rt->data.exists(general::SAVE_FILE), c.record);
        if (!c.record) continue;
        std::string err;
        save_data back;
        // Read back from the stored file rather than from save1, so the check covers what the next
        // start of the game would load.
        ASSERT_TRUE(save_from_xml(*f.t.rt->data.read(general::SAVE_FILE, err), back, err)) << err;
        EXPECT_EQ(back.hiscore[moonlight], c.total);
        EXPECT_EQ(back.play_count[moonlight], 1) << "the whole record goes, run counter included";
    }
}

TEST(medal, by_the_stage_thresholds) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Scores sit on or just beside a threshold where possible: for kanagawa 29 gives none and 30
    // the first medal, 99 still the first and 100 the second. No medal is a sprite of its own,
    // dummy_clear, not null, and a negative score gets it too.
    struct medal_case {
        stagename stage;
        int score;
        const char* medal;
    };
    const medal_case cases[] = {
        {kanagawa, 29, "dummy_clear"}, {kanagawa, 30, "medal1"},   {kanagawa, 99, "medal1"},
        {kanagawa, 100, "medal2"},     {kanagawa, 300, "medal3"},  {kanagawa, 500, "medal4"},
        {moonlight, 79, "dummy_clear"}, {moonlight, 700, "medal4"}, {redfuji, 999, "medal3"},
        {redfuji, 1000, "medal4"},     {night, 100, "medal1"},     {night, 1199, "medal3"},
        {night, 9999, "medal4"},       {kanagawa, -5, "dummy_clear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.stage) << " " << c.score);
        const sprite* s = f.gen().your_medal(c.stage, c.score);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, c.medal);
    }
}

TEST(result_board, each_stage_shows_its_counters) {
    struct board_case {
        stagename stage;
        const char* board;
        // The order matters: row i is matched with the i-th POINT_RESULT effect and with the child
        // named caption plus i.
        std::vector<std::pair<score_genre, float>> rows;  // counter and its height on the board
    };
    const board_case cases[] = {
        {kanagawa, "pf_result1", {{COUNT_WAVE, 100}, {COUNT_FAN, -100}}},
        {moonlight, "pf_result2", {{COUNT_WAVE, 150}, {COUNT_WING, 30}, {COUNT_HAT, -90}, {COUNT_CHIDORI, -210}}},
        {redfuji, "pf_result3", {{COUNT_WAVE, 100}, {COUNT_COMBOMAX, -100}}},
        {night, "pf_result4", {{COUNT_WAVE, 120}, {COUNT_ARCHO, -30}, {COUNT_BONUSMAX, -180}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.stage));
        run_field f(c.stage);
        ASSERT_TRUE(f.ok()) << f.t.err;
        int v = 11;
        // Each counter gets a different value, from 11 upwards, so a row that shows the wrong
        // counter is caught. On redfuji the waves show 11 and the best combo 12.
        for (auto& [counter, y] : c.rows) f.pd().score[counter] = v++;
        f.pc->scoring.result_disp();
        ASSERT_TRUE(f.pc->scoring.result_board);
        EXPECT_EQ(f.pc->scoring.result_board->name, c.board);
        EXPECT_EQ(f.t.rt->objects.parent_of(f.pc->scoring.result_board), f.pc->root);
        std::vector<const effect*> figures;
        for (const effect& e : f.t.anim().effdata)
            if (e.type == efftype::POINT_RESULT) figures.push_back(&e);
        ASSERT_EQ(figures.size(), c.rows.size());
        v = 11;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const effect& e = *figures[i];
            EXPECT_EQ(e.prm1, v++);
            // Measured from the board, which is the figure's parent, so the figures keep their
            // rows wherever the board is placed.
            EXPECT_EQ(e.obj->local_position, (Vector3{100, c.rows[i].second, -1}));
            EXPECT_FLOAT_EQ(e.obj->local_scale.x, 0.6f);
            EXPECT_EQ(f.t.rt->objects.parent_of(e.obj), f.pc->scoring.result_board);
            obj_ref cap = f.t.rt->objects.find_child(f.pc->scoring.result_board, "caption" + std::to_string(i));
            ASSERT_TRUE(cap);
            EXPECT_FALSE(cap->label->text.empty());
            EXPECT_FLOAT_EQ(cap->local_position.y, c.rows[i].second);
        }
        EXPECT_TRUE(f.pc->btn_share->active);
    }
}

TEST(result_board, new_record_mark_and_medal) {
    struct mark_case {
        bool record;
        int total;
        const char* medal;
    };
    // The record flag and the total are set by hand and hiscore_update is not called, so the board
    // is tested on its own. 120 is past the 100 for the second medal; 5 is short of the 30 for the
    // first.
    for (auto c : {mark_case{true, 120, "medal2"}, mark_case{false, 5, "dummy_clear"}}) {
        SCOPED_TRACE(c.record);
        // The language is fixed to Japanese because the last check compares the caption with its
        // exact text.
        run_field f(kanagawa, 0, 1080, 1920, "ja");
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.pd().flg_new_record = c.record;
        f.pd().score[SCORE_TOTAL] = c.total;
        f.pc->scoring.result_disp();
        EXPECT_EQ(f.t.rt->objects.find_child(f.pc->scoring.result_board, "newrecord")->active, c.record);
        EXPECT_EQ(f.pc->text_newrecord->active, c.record);
        EXPECT_EQ(f.t.rt->objects.find_child(f.pc->scoring.result_board, "medal")->renderer.image->name, c.medal);
        EXPECT_EQ(f.t.rt->objects.find_child(f.pc->scoring.result_board, "caption0")->label->text, "のった波");
    }
}

}  // namespace
}  // namespace kw
