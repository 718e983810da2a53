// The headless simulator (docs/sim.md): the trace of every root tick, the run and the command.
#include "app/sim.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/json_writer.h"
#include "app/start.h"
#include "app/ticks.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/headless/headless.h"
#include "sound/sound.h"
#include "title/title.h"
#include "waves/wave_controler.h"

namespace kw {

namespace {

// " (why)" for an errno from a failed write, nothing when the stream left none
std::string reason(int e) { return e ? std::string(" (") + std::strerror(e) + ")" : std::string(); }

// Writes the trace line of one root tick.
void write_trace_line(json_writer& w, int64_t tick, const app& a) {
    const general& g = *a.gen;
    const playdata& p = g.pdata;
    w.reset();
    w.begin_object();
    w.field("tick", tick);
    w.field("mode_now", name_of(p.mode_now));
    w.key("general");
    w.begin_object();
    w.field("SC_WIDTH", g.SC_WIDTH);
    w.field("CAMERA_HEIGHT", g.CAMERA_HEIGHT);
    w.field("PLAYER_LIMITX", g.PLAYER_LIMITX);
    w.field("ENEMY_LIMIT_X", g.ENEMY_LIMIT_X);
    w.field("AZARASHI_MOVE_LIMIT", g.AZARASHI_MOVE_LIMIT);
    w.field("panel_quit_pos", g.panel_quit_pos);
    w.end_object();

    w.key("pdata");
    w.begin_object();
    w.field("layout1", name_of(p.layout1));
    w.field("mode_now", name_of(p.mode_now));
    w.field("mode_next", name_of(p.mode_next));
    w.field("stage", name_of(p.stage));
    w.field("cnt", p.cnt);
    w.field("cnt_sc_start", p.cnt_sc_start);
    w.field("ch_pos", p.ch_pos);
    w.field("ch_spd", p.ch_spd);
    w.field("ch_pos_sub", p.ch_pos_sub);
    w.field("ch_spd_sub", p.ch_spd_sub);
    w.field("ch_flip", p.ch_flip);
    w.field("ch_angle", p.ch_angle);
    w.field("ride_num", p.ride_num);
    w.field("ride_num_last", p.ride_num_last);
    w.field("ch_hit_pos", p.ch_hit_pos);
    w.field("wave_sound_wait", p.wave_sound_wait);
    w.field("ch_live", p.ch_live);
    w.field("oneshot_animation_cnt", p.oneshot_animation_cnt);
    w.field("whale_water_hit", p.whale_water_hit);
    w.field("fan_get_count_in_jump", p.fan_get_count_in_jump);
    w.field("touch_ban_frame", p.touch_ban_frame);
    w.field("touch_alot", p.touch_alot);
    w.key("touch_pos_now");
    w.begin_array();
    for (auto& v : p.touch_pos_now) w.value(v);
    w.end_array();
    w.field("touch_pos_analog_origin", p.touch_pos_analog_origin);
    w.field("analog_release_frame", p.analog_release_frame);
    w.field("player_flip_diplay_frame", p.player_flip_diplay_frame);
    w.field("cont_lr", p.cont_lr);
    w.field("cont_lr_analog", p.cont_lr_analog);
    w.field("cont_up", p.cont_up);
    w.field("cont_up_cnt", p.cont_up_cnt);
    w.field("cont_down", p.cont_down);
    w.field("cont_down_cnt", p.cont_down_cnt);
    w.field("pstatus", name_of(p.pstatus));
    w.key("score");
    w.begin_array();
    for (int i = 0; i < 20; ++i) w.value(p.score[i]);
    w.end_array();
    w.field("flg_new_record", p.flg_new_record);
    w.field("fan_endless_point", p.fan_endless_point);
    w.field("wing_endless_point", p.wing_endless_point);
    w.field("flg_pause", p.flg_pause);
    w.field("flg_fade", p.flg_fade);
    w.field("fade_alpha", p.fade_alpha);
    w.field("splash_color", p.splash_color);
    w.field("during_tutorial", p.during_tutorial);
    w.field("enable_short_jump", p.enable_short_jump);
    w.field("menu_back_color", p.menu_back_color);
    w.field("enable_combo", p.enable_combo);
    w.field("combo_count", p.combo_count);
    w.field("combo_frame", p.combo_frame);
    w.field("disp_combo_point", p.disp_combo_point);
    w.field("fire_stock", p.fire_stock);
    w.end_object();

    const save_data& s = g.save1;
    w.key("save1");
    w.begin_object();
    w.field("volume_se", s.volume_se);
    w.field("volume_bgm", s.volume_bgm);
    w.field("character", s.character);
    w.field("menu_pic", s.menu_pic);
    w.key("hiscore");
    w.begin_array();
    for (int v : s.hiscore) w.value(v);
    w.end_array();
    w.key("play_count");
    w.begin_array();
    for (int v : s.play_count) w.value(v);
    w.end_array();
    w.key("check_howto");
    w.begin_array();
    for (bool v : s.check_howto) w.value(v);
    w.end_array();
    w.field("review_dialog", s.review_dialog);
    w.end_object();

    // the wave field, while the play scene is loaded
    const game_object* pc = a.rt->objects.find_child(a.rt->scenes.root_of("play"), "play_controler").get();
    if (const wave_controler* wc = pc ? pc->get_component<wave_controler>() : nullptr) {
        w.key("waves");
        w.begin_object();
        w.field("speed_now", wc->speed_now);
        w.field("nextwave_cnt", wc->nextwave_cnt);
        w.field("wave_count", wc->wave_count);
        w.field("wave_table_count", wc->wave_table_count);
        w.key("waved");
        w.begin_array();
        for (const wave_info& wi : wc->waved) {
            w.begin_object();
            w.field("num", wi.num);
            w.field("type", wi.type);
            w.field("active", wi.active);
            w.field("flip", wi.flip);
            w.field("wpos", wi.wpos);
            w.field("base_y", wi.base_y);
            w.end_object();
        }
        w.end_array();
        w.end_object();

        // every used creature slot
        w.key("npc");
        w.begin_array();
        for (int i = 0; i < creature_table::NPCMAX; ++i) {
            const npc_info& c = wc->creatures.npc[i];
            if (c.type == npctype::NONE) continue;
            w.begin_object();
            w.field("slot", i);
            w.field("type", name_of(c.type));
            w.field("cnt", c.cnt);
            w.field("wnum", c.wnum);
            w.field("hiton", c.hiton);
            w.field("point", c.point);
            w.field("prm1", c.prm1);
            w.field("prm2", c.prm2);
            w.field("pos", wc->creatures.npc_pos(i));
            w.end_object();
        }
        w.end_array();
    }

    // the title screen, while its scene is loaded and built
    const game_object* tc = a.rt->objects.find_child(a.rt->scenes.root_of("title"), "title_controler").get();
    if (const title* t = tc ? tc->get_component<title>() : nullptr; t && t->general1) {
        w.key("title");
        w.begin_object();
        w.field("mode", name_of(t->mode));
        w.field("menu_pic", g.save1.menu_pic);
        w.field("pic_scr_cnt", t->pic_scr_cnt);
        const game_object* strip = t->scroll_root.get();
        w.field("strip_x", strip ? strip->local_position.x : 0.f);
        w.field("camera_half_height", a.rt->main_camera.half_height);
        w.field("sc_mark_disp_on", t->sc_mark_disp_on);
        w.field("flg_img_touch", t->flg_img_touch);
        w.key("hiscore_shown");
        w.begin_array();
        for (const obj_ref& h : t->hiscore) w.value(h.alive() && h.get()->active);
        w.end_array();
        w.end_object();
    }

    const anim_cont& ac = *a.anim;
    w.key("effects");
    w.begin_object();
    w.field("end_num", ac.end_num);
    w.key("effdata");
    w.begin_array();
    for (int i = 0; i < anim_cont::EFFECT_MAX; ++i) {
        const effect& e = ac.effdata[i];
        if (e.type == efftype::NONE) continue;
        w.begin_object();
        w.field("slot", i);
        w.field("type", name_of(e.type));
        w.field("cnt", e.cnt);
        Vector3 pos = e.obj.alive() ? e.obj.get()->local_position : Vector3{};
        w.field("pos", pos);
        w.end_object();
    }
    w.end_array();
    w.end_object();

    w.key("sounds");
    w.begin_array();
    const sound& sn = *a.snd;
    for (int i = 0; i < sn.trace_count && i < sound::TRACE_MAX; ++i) {
        const sound::trace_event& e = sn.trace[i];
        switch (e.kind) {
            case sound::trace_event::effect: w.value(name_of(e.se)); break;
            case sound::trace_event::music_start: w.begin_object(); w.field("music_start", e.clip ? e.clip : ""); w.end_object(); break;
            case sound::trace_event::music_stop: w.begin_object(); w.field("music_stop", e.clip ? e.clip : ""); w.end_object(); break;
            case sound::trace_event::surf_start: w.begin_object(); w.field("surf_start", e.clip ? e.clip : ""); w.end_object(); break;
            case sound::trace_event::surf_stop: w.begin_object(); w.field("surf_stop", e.clip ? e.clip : ""); w.end_object(); break;
        }
    }
    w.end_array();

    w.key("log");
    w.begin_array();
    for (auto& l : a.rt->log.recent()) w.value(l);
    w.end_array();
    w.end_object();
    w.out += '\n';
}

}  // namespace

bool run_sim(const game_options& opt, std::ostream* trace_out, sim_summary& summary, std::string& err) {
    if (!frame_dt_in_range(opt.frame_dt)) {
        err = "--frame-dt must be seconds from 0.001 to 1";
        return false;
    }
    data_folder data;
    if (!data.open(opt.data_dir, "--data-dir " + opt.data_dir, "kelpora-sim", err)) return false;

    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->device.screen_width = opt.screen_w;
    rt->device.screen_height = opt.screen_h;
    app a;
    if (!start_game(*rt, opt, data.path(), a, err)) return false;

    json_writer w;
    w.out.reserve(8192);
    bool pending = false;
    int64_t pending_tick = 0;
    bool trace_failed = false;
    int trace_errno = 0;
    auto flush = [&] {
        if (!pending) return;
        pending = false;
        if (trace_out && !trace_failed) {
            write_trace_line(w, pending_tick, a);
            errno = 0;
            trace_out->write(w.out.data(), static_cast<std::streamsize>(w.out.size()));
            if (!*trace_out) {
                trace_failed = true;
                trace_errno = errno;
            }
        }
        a.snd->clear_trace();
        rt->log.clear_recent();
    };
    main_cont& mc = *a.main;
    // a frame that runs two ticks: the first tick's line is written just before the second
    tick_hooks hooks(*rt, a, opt, true);
    hooks.first = flush;
    hooks.attach();
    mc.after_tick = [&] {
        pending = true;
        pending_tick = mc.tick_count;
    };

    // the start-up's log lines go with the first tick; a run of frames stops at the frame that
    // reaches the last tick
    const run_end end = run_to_tick(*rt, a, opt.ticks, static_cast<float>(opt.frame_dt), [&] {
        flush();
        return !trace_failed;
    });
    if (trace_out && !trace_failed) {
        errno = 0;
        trace_out->flush();
        if (!*trace_out) {
            trace_failed = true;
            trace_errno = errno;
        }
    }
    summary.stage = a.gen->pdata.stage;
    summary.ticks = mc.tick_count;
    summary.pstatus = a.gen->pdata.pstatus;
    summary.score.assign(a.gen->pdata.score.begin(), a.gen->pdata.score.begin() + 20);
    summary.quit = rt->device.quit_requested;
    hooks.detach();
    mc.after_tick = nullptr;
    if (trace_failed) {
        err = "cannot be written" + reason(trace_errno);
        return false;
    }
    if (end == run_end::stalled) {
        err = "the game stopped ticking after tick " + std::to_string(summary.ticks) + " (" +
              std::to_string(MAX_FRAMES_WITHOUT_TICK) + " frames without one)";
        return false;
    }
    return true;
}

std::string summary_json(const sim_summary& s) {
    json_writer w;
    w.begin_object();
    w.key("summary");
    w.begin_object();
    w.field("stage", name_of(s.stage));
    w.field("ticks", s.ticks);
    w.field("pstatus", name_of(s.pstatus));
    w.key("score");
    w.begin_array();
    for (int v : s.score) w.value(v);
    w.end_array();
    w.end_object();
    w.end_object();
    return w.out;
}

int sim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    game_options opt;
    std::string err;
    if (!parse_options(frontend::sim, args, opt, err)) {
        errs << "kelpora sim: " << err << "\n";
        return 2;
    }
    std::ofstream file;
    std::ostream* trace = nullptr;
    if (opt.trace == "-") {
        trace = &out;
    } else if (!opt.trace.empty()) {
        file.open(opt.trace, std::ios::binary | std::ios::trunc);
        if (!file) {
            errs << "kelpora sim: --trace " << opt.trace << ": cannot be written\n";
            return 2;
        }
        trace = &file;
    }
    const std::string trace_name = opt.trace == "-" ? "--trace - (standard output)" : "--trace " + opt.trace;
    sim_summary s;
    if (!run_sim(opt, trace, s, err)) {
        // a trace that failed names itself; every other failure names its cause
        errs << "kelpora sim: " << (trace && trace->fail() ? trace_name + ": " : "") << err << "\n";
        return 1;
    }
    std::string line = summary_json(s) + "\n";
    if (file.is_open()) {
        errno = 0;
        file << line;
        file.close();
        if (file.fail()) {
            errs << "kelpora sim: " << trace_name << ": cannot be written" << reason(errno) << "\n";
            return 1;
        }
    }
    errno = 0;
    out << line;
    out.flush();
    if (!out) {
        errs << "kelpora sim: standard output: the summary cannot be written" << reason(errno) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kw
