// The field tables of the game's state views. A field added here shows in the trace (and, for
// the status fields, in the page's state) under the record's own member name.
#include "app/state_fields.h"

#include "app/fields.h"
#include "controls/key_controls.h"
#include "core/general.h"
#include "core/notice.h"
#include "core/prefs.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "platform/runtime.h"
#include "sound/captions.h"
#include "sound/sound.h"
#include "title/title.h"
#include "waves/wave_controler.h"

namespace kw {

namespace {

// The trace shows the first scores of a run: the total and the tallies the result board counts.
constexpr int TRACED_SCORES = 20;

// The rows written under "general" in the trace; the status view does not use them.
const field_row<general> general_rows[] = {
    KW_FIELD(general, SC_WIDTH),
    KW_FIELD(general, CAMERA_HEIGHT),
    KW_FIELD(general, PLAYER_LIMITX),
    KW_FIELD(general, ENEMY_LIMIT_X),
    KW_FIELD(general, AZARASHI_MOVE_LIMIT),
    KW_FIELD(general, panel_quit_pos),
};

// Two views share this table: the trace writes it whole, while write_status_fields picks mode_now,
// stage, pstatus and cnt by name. Renaming one of those four members means changing that list as
// well.
const field_row<playdata> pdata_rows[] = {
    KW_FIELD(playdata, layout1),
    KW_FIELD(playdata, mode_now),
    KW_FIELD(playdata, mode_next),
    KW_FIELD(playdata, stage),
    KW_FIELD(playdata, cnt),
    KW_FIELD(playdata, cnt_sc_start),
    KW_FIELD(playdata, ch_pos),
    KW_FIELD(playdata, ch_spd),
    KW_FIELD(playdata, ch_pos_sub),
    KW_FIELD(playdata, ch_spd_sub),
    KW_FIELD(playdata, ch_flip),
    KW_FIELD(playdata, ch_angle),
    KW_FIELD(playdata, ride_num),
    KW_FIELD(playdata, ride_num_last),
    KW_FIELD(playdata, ch_hit_pos),
    KW_FIELD(playdata, wave_sound_wait),
    KW_FIELD(playdata, ch_live),
    KW_FIELD(playdata, oneshot_animation_cnt),
    KW_FIELD(playdata, whale_water_hit),
    KW_FIELD(playdata, fan_get_count_in_jump),
    KW_FIELD(playdata, touch_ban_frame),
    KW_FIELD(playdata, touch_alot),
    KW_FIELD(playdata, touch_pos_now),
    KW_FIELD(playdata, touch_pos_analog_origin),
    KW_FIELD(playdata, analog_release_frame),
    KW_FIELD(playdata, player_flip_diplay_frame),
    KW_FIELD(playdata, cont_lr),
    KW_FIELD(playdata, cont_lr_analog),
    KW_FIELD(playdata, cont_up),
    KW_FIELD(playdata, cont_up_cnt),
    KW_FIELD(playdata, cont_down),
    KW_FIELD(playdata, cont_down_cnt),
    KW_FIELD(playdata, pstatus),
    {"score",
     [](json_writer& w, const playdata& p) {
         // Written by hand because the trace shows the first TRACED_SCORES entries and not the
         // whole member. The loop does not check the size, so score must hold at least 20 entries.
         w.begin_array();
         for (int i = 0; i < TRACED_SCORES; ++i) w.value(p.score[i]);
         w.end_array();
     }},
    KW_FIELD(playdata, flg_new_record),
    KW_FIELD(playdata, fan_endless_point),
    KW_FIELD(playdata, wing_endless_point),
    KW_FIELD(playdata, flg_pause),
    KW_FIELD(playdata, flg_fade),
    KW_FIELD(playdata, fade_alpha),
    KW_FIELD(playdata, splash_color),
    KW_FIELD(playdata, during_tutorial),
    KW_FIELD(playdata, enable_short_jump),
    KW_FIELD(playdata, menu_back_color),
    KW_FIELD(playdata, enable_combo),
    KW_FIELD(playdata, combo_count),
    KW_FIELD(playdata, combo_frame),
    KW_FIELD(playdata, disp_combo_point),
    KW_FIELD(playdata, fire_stock),
};

// The trace shows all of these under "save1"; the status view picks character, menu_pic and
// hiscore by name.
const field_row<save_data> save_rows[] = {
    KW_FIELD(save_data, volume_se),
    KW_FIELD(save_data, volume_bgm),
    KW_FIELD(save_data, character),
    KW_FIELD(save_data, menu_pic),
    KW_FIELD(save_data, hiscore),
    KW_FIELD(save_data, play_count),
    KW_FIELD(save_data, check_howto),
    KW_FIELD(save_data, review_dialog),
};

// Both views write this table whole under "prefs", so a row added here appears in the trace and in
// the page's state.
const field_row<player_prefs> prefs_rows[] = {
    KW_FIELD(player_prefs, language),
    KW_FIELD(player_prefs, reduced_motion),
    KW_FIELD(player_prefs, speed),
    KW_FIELD(player_prefs, captions),
    KW_FIELD(player_prefs, vibration),
};

// These go straight into the "waves" object, beside its "waved" array, so a row named "waved"
// would clash with it.
const field_row<wave_controler> wave_field_rows[] = {
    KW_FIELD(wave_controler, speed_now),
    KW_FIELD(wave_controler, nextwave_cnt),
    KW_FIELD(wave_controler, wave_count),
    KW_FIELD(wave_controler, wave_table_count),
};

// Used for every entry of waved, active or not, so a wave's place in the array is its index and
// the active field tells whether it is in use.
const field_row<wave_info> wave_rows[] = {
    KW_FIELD(wave_info, num),
    KW_FIELD(wave_info, type),
    KW_FIELD(wave_info, active),
    KW_FIELD(wave_info, flip),
    KW_FIELD(wave_info, wpos),
    KW_FIELD(wave_info, base_y),
};

// A used creature slot, with where its display object stands.
struct creature_view {
    // Free slots are left out of the array, so the place in the output does not give the slot:
    // with slots 0 and 3 used, the second entry says slot 3.
    int slot;
    // A reference into the table, not a copy. The view is built for one write_view call and must
    // not be kept beyond it.
    const npc_info& c;
    Vector3 pos;
};
// After the prefix is cut the names must still differ: a c.pos row beside pos would give the same
// key twice.
const field_row<creature_view> creature_rows[] = {
    KW_FIELD(creature_view, slot),
    KW_FIELD(creature_view, c.type),
    KW_FIELD(creature_view, c.cnt),
    KW_FIELD(creature_view, c.wnum),
    KW_FIELD(creature_view, c.hiton),
    KW_FIELD(creature_view, c.point),
    KW_FIELD(creature_view, c.prm1),
    KW_FIELD(creature_view, c.prm2),
    KW_FIELD(creature_view, pos),
};

// The title screen with the record it shows.
struct title_view {
    // One view over three sources, so that a single table can mix the title's own members with the
    // saved record and the camera.
    const title& t;
    const general& g;
    runtime& rt;
};
const field_row<title_view> title_rows[] = {
    KW_FIELD(title_view, t.mode),
    KW_FIELD(title_view, g.save1.menu_pic),
    KW_FIELD(title_view, t.pic_scr_cnt),
    {"strip_x",
     [](json_writer& w, const title_view& v) {
         // Without a strip object the position reads 0, and the key stays in the line.
         const game_object* strip = v.t.scroll_root.get();
         w.value(strip ? strip->local_position.x : 0.f);
     }},
    {"camera_half_height", [](json_writer& w, const title_view& v) { w.value(v.rt.main_camera.half_height); }},
    KW_FIELD(title_view, t.sc_mark_disp_on),
    KW_FIELD(title_view, t.flg_img_touch),
    {"hiscore_shown",
     [](json_writer& w, const title_view& v) {
         // One true or false for each entry of hiscore, in order. An entry whose object is gone
         // gives false, as alive() is tested before the object is read.
         w.begin_array();
         for (const obj_ref& h : v.t.hiscore) w.value(h.alive() && h.get()->active);
         w.end_array();
     }},
};

// A used effect slot.
struct effect_view {
    int slot;
    const effect& e;
};
const field_row<effect_view> effect_rows[] = {
    KW_FIELD(effect_view, slot),
    KW_FIELD(effect_view, e.type),
    KW_FIELD(effect_view, e.cnt),
    {"pos",
     [](json_writer& w, const effect_view& v) {
         // An effect can hold its slot while its display object is gone; its position then reads
         // as a default Vector3.
         w.value(v.e.obj.alive() ? v.e.obj.get()->local_position : Vector3{});
     }},
};

// The rows' names are the members' paths; the views show the last part ("c.type" as "type").
template <class R, std::size_t N>
void write_view(json_writer& w, const R& rec, const field_row<R> (&rows)[N]) {
    w.begin_object();
    for (const field_row<R>& row : rows) {
        // The cut is at the last dot: "g.save1.menu_pic" has it at index 7, so the key is
        // substr(8), "menu_pic". A name without a dot, such as "slot", is used whole.
        const size_t dot = row.name.rfind('.');
        w.key(dot == std::string_view::npos ? row.name : row.name.substr(dot + 1));
        row.write(w, rec);
    }
    w.end_object();
}

// Adds two keys, "waves" and "npc", to the object the caller has open; the creatures stand beside
// the waves, not inside them.
void write_waves(json_writer& w, const wave_controler& wc) {
    w.key("waves");
    w.begin_object();
    write_fields(w, wc, wave_field_rows);
    w.key("waved");
    w.begin_array();
    for (const wave_info& wi : wc.waved) write_view(w, wi, wave_rows);
    w.end_array();
    w.end_object();

    w.key("npc");
    w.begin_array();
    for (int i = 0; i < creature_table::NPCMAX; ++i) {
        const npc_info& c = wc.creatures.npc[i];
        // The position is asked for used slots alone. The temporary view lives until write_view
        // returns, which is long enough for its reference.
        if (c.type != npctype::NONE) write_view(w, creature_view{i, c, wc.creatures.npc_pos(i)}, creature_rows);
    }
    w.end_array();
}

void write_effects(json_writer& w, const anim_cont& ac) {
    w.key("effects");
    w.begin_object();
    w.field("end_num", ac.end_num);
    w.key("effdata");
    w.begin_array();
    for (int i = 0; i < anim_cont::EFFECT_MAX; ++i) {
        const effect& e = ac.effdata[i];
        // Free slots are skipped as with the creatures, and the slot field tells which ones were
        // used.
        if (e.type != efftype::NONE) write_view(w, effect_view{i, e}, effect_rows);
    }
    w.end_array();
    w.end_object();
}

// A tick's sounds: effects by name, music and surf changes as {"music_start": clip} and the like.
void write_sounds(json_writer& w, const sound& sn) {
    w.key("sounds");
    w.begin_array();
    // Both bounds count: however large trace_count is, no more than TRACE_MAX entries are read.
    for (int i = 0; i < sn.trace_count && i < sound::TRACE_MAX; ++i) {
        const sound::trace_event& e = sn.trace[i];
        const char* change = nullptr;
        switch (e.kind) {
            // The continue goes on with the for loop, so an effect is a bare string and the object
            // below is written for the other kinds. A new kind needs its own case, or change
            // reaches w.field as null.
            case sound::trace_event::effect: w.value(name_of(e.se)); continue;
            case sound::trace_event::music_start: change = "music_start"; break;
            case sound::trace_event::music_stop: change = "music_stop"; break;
            case sound::trace_event::surf_start: change = "surf_start"; break;
            case sound::trace_event::surf_stop: change = "surf_stop"; break;
        }
        w.begin_object();
        // A change without a clip is written with an empty string, so the key still shows what
        // happened.
        w.field(change, e.clip ? e.clip : "");
        w.end_object();
    }
    w.end_array();
}

// Null when the object is not found or has no such component. The trace relies on this to leave
// out the keys of a scene that is not there.
template <class C>
const C* scene_component(runtime& rt, const char* scene, const char* object) {
    const game_object* o = rt.objects.find_child(rt.scenes.root_of(scene), object).get();
    return o ? o->get_component<C>() : nullptr;
}

// The button the keys' focus is on while its ring shows: its handler's name, or null.
void write_focus(json_writer& w, const app& a) {
    // The key is written in either case, so a reader finds null, not a gap, when nothing has the
    // focus.
    w.key("focus");
    const std::string f = a.keys ? a.keys->focus_handler() : std::string();
    if (f.empty()) w.null();
    else w.value(f);
}

}  // namespace

// Replaces what the writer holds with one complete line, newline included, so one writer can serve
// a whole run. The app must be started: gen, rt, anim and snd are used without a test, while
// prefs, keys and the two scene components may be missing. The order of the calls is the order of
// the keys.
void write_trace_line(json_writer& w, int64_t tick, const app& a) {
    const general& g = *a.gen;
    w.reset();
    w.begin_object();
    w.field("tick", tick);
    w.field("mode_now", name_of(g.pdata.mode_now));
    write_object(w, "general", g, general_rows);
    write_object(w, "pdata", g.pdata, pdata_rows);
    write_object(w, "save1", g.save1, save_rows);
    // Without a wave_controler the line has neither "waves" nor "npc".
    if (const wave_controler* wc = scene_component<wave_controler>(*a.rt, "play", "play_controler")) {
        write_waves(w, *wc);
    }
    // The title also needs its general1 set; until then the "title" key is left out.
    if (const title* t = scene_component<title>(*a.rt, "title", "title_controler"); t && t->general1) {
        w.key("title");
        write_view(w, title_view{*t, g, *a.rt}, title_rows);
    }
    write_effects(w, *a.anim);
    write_sounds(w, *a.snd);
    w.key("log");
    w.begin_array();
    // The lines held since the log was last cleared. The simulator clears it after each tick's
    // line, so an entry shows once.
    for (auto& l : a.rt->log.recent()) w.value(l);
    w.end_array();
    // last, so that everything before them reads as it always has
    if (a.prefs) write_object(w, "prefs", a.prefs->get(), prefs_rows);
    write_focus(w, a);
    // with captions on, the lines on the screen at the end of the tick, oldest first; a run
    // without captions has no such key, and its lines read as they always have
    if (a.prefs && a.prefs->get().captions) {
        // With captions on the key is there even when no board is found; the array is then empty.
        w.key("captions");
        w.begin_array();
        const game_object* root = a.main_controler.get();
        if (const caption_board* b = root ? root->get_component<caption_board>() : nullptr)
            for (const caption_board::line& l : b->lines())
                if (l.left > 0) w.value(l.text);
        w.end_array();
    }
    w.end_object();
    w.out += '\n';
}

void write_status_fields(json_writer& w, const app& a) {
    if (!a.gen) return;
    const playdata& p = a.gen->pdata;
    write_fields(w, p, pdata_rows, {"mode_now", "stage", "pstatus", "cnt"});
    // A single number here, the total, where the trace has an array under the same name.
    w.field("score", p.score[SCORE_TOTAL]);
    write_fields(w, a.gen->save1, save_rows, {"character", "menu_pic", "hiscore"});
    const notice_board* board = notices(*a.rt);
    // No board gives an empty string, so "notice" is present whenever the other fields are.
    w.field("notice", board ? std::string_view(board->text_shown()) : std::string_view());
    if (a.prefs) write_object(w, "prefs", a.prefs->get(), prefs_rows);
}

}  // namespace kw
