// A run on the headless runtime, for the run's and the scoring's tests: the whole app with the play
// scene loaded on a stage (the builder the mode machine calls), and hand-made wave surfaces.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "player/play_cont.h"
#include "tests/test_app.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw::test {

struct run_field {
    test_app t;
    obj_ref scene;
    play_cont* pc = nullptr;
    wave_controler* wc = nullptr;

    explicit run_field(stagename st = kanagawa, int character = 0, int screen_w = 1080, int screen_h = 1920,
                       const std::string& lang = "en", uint64_t seed = 1)
        : t(screen_w, screen_h, lang, seed) {
        if (!t.ok) return;
        t.gen().save1.character = character;
        // the mode machine stands in the run already, so it never loads the title beside it
        t.pd().mode_now = playmode::PLAY1;
        t.mc().modecnt = 1;
        load(st);
    }
    // Loads the play scene (again) on a stage, as the mode machine does when a run starts.
    void load(stagename st) {
        if (scene) {
            t.rt->scenes.unload(*t.rt, "play");
            t.rt->objects.flush_destroyed();
        }
        pc = nullptr;
        wc = nullptr;
        t.pd().stage = st;
        t.pd().pstatus = player_status::START;
        scene = t.rt->scenes.load(*t.rt, "play");
        if (game_object* g = t.rt->objects.find_child(scene, "play_controler").get()) {
            pc = g->get_component<play_cont>();
            wc = g->get_component<wave_controler>();
        }
        t.snd().clear_trace();
    }
    bool ok() const { return pc && wc; }
    general& gen() { return t.gen(); }
    playdata& pd() { return t.pd(); }
    wave_draw1& draw(int slot) { return *wc->wave_draw[slot]; }

    // A straight surface through (0, y) rising by deg degrees, across the whole field, on a solid
    // wave (progress past the young-wave threshold).
    void surface(int slot, float y, float deg = 0, float wpos = 0.3f) {
        wave_draw1& d = draw(slot);
        const int p = d.PMAX;
        const float k = std::tan(deg * 0.017453292f);
        for (int i = 0; i < p; ++i) {
            const float x = -500 + 1000.f * static_cast<float>(i) / static_cast<float>(p - 1);
            d.surface[i] = {x, y + k * x};
        }
        wc->waved[slot].wpos = wpos;
    }
    // Ends every wave but the listed slots, so that no other wave takes part in the queries.
    void only(std::initializer_list<int> slots) {
        for (int i = 0; i < wave_controler::W_ALOT; ++i)
            if (std::find(slots.begin(), slots.end(), i) == slots.end()) wc->wave_end(i);
    }
    // The surfer in a state on a wave, with the state's tick counter at 0.
    void surfer(player_status s, int ride, Vector3 pos, Vector3 spd = {}, float angle = 0) {
        pd().pstatus = s;
        pd().ride_num = ride;
        pd().ch_pos = pos;
        pd().ch_spd = spd;
        pd().ch_angle = angle;
        pd().ch_live = true;
        pc->pcnt = 0;
    }
    // The sound effects played since the last clear, by name.
    std::vector<std::string> sounds() {
        std::vector<std::string> out;
        const sound& s = t.snd();
        for (int i = 0; i < s.trace_count; ++i)
            if (s.trace[i].kind == sound::trace_event::effect) out.push_back(name_of(s.trace[i].se));
        return out;
    }
    bool played(const char* name) {
        auto v = sounds();
        return std::find(v.begin(), v.end(), name) != v.end();
    }
    int sound_count(const char* name) {
        int k = 0;
        for (auto& s : sounds()) k += s == name;
        return k;
    }
    // The clip of the last music start since the last clear, or "".
    std::string music_started() {
        std::string clip;
        const sound& s = t.snd();
        for (int i = 0; i < s.trace_count; ++i)
            if (s.trace[i].kind == sound::trace_event::music_start) clip = s.trace[i].clip ? s.trace[i].clip : "";
        return clip;
    }
    int effects(efftype type) { return t.anim().count_effect_type(type); }
    const effect* first_effect(efftype type) {
        for (const effect& e : t.anim().effdata)
            if (e.type == type) return &e;
        return nullptr;
    }
    bool active(obj_ref o) { return o && o->active; }
    bool logged(const std::string& line) {
        for (const auto& l : t.rt->log.history())
            if (l == line) return true;
        return false;
    }
};

// A run with one live wave (the first active slot) and nothing else: no other wave, no creature,
// no effect, the surfer out of play and the sound trace cleared. Creatures are formed on that
// wave and the creature tick is stepped by hand; the wave tick is left out, so the surface, the
// base line and the progress stay where a case puts them.
struct one_wave_field : run_field {
    int slot = -1;  // the one live wave

    explicit one_wave_field(stagename st, int character = 0, int screen_w = 1080, int screen_h = 1920)
        : run_field(st, character, screen_w, screen_h) {
        if (!ok()) return;
        for (int i = 0; i < wave_controler::W_ALOT && slot < 0; ++i)
            if (wc->waved[i].active) slot = i;
        if (slot < 0) return;
        only({slot});
        wc->creatures.npc_clear();
        t.anim().delete_effect_all();
        pd().ch_live = false;  // nobody touches anything unless a case places the surfer
        t.snd().clear_trace();
    }
    bool ready() const { return slot >= 0; }
    wave_info& w() { return wc->waved[slot]; }
    // Forms one creature on the wave and answers its slot.
    int form(npctype type, int point = 0) {
        int n = -1;
        for (int i = 0; i < creature_table::NPCMAX && n < 0; ++i)
            if (wc->creatures.npc[i].type == npctype::NONE) n = i;
        wc->creatures.npc_form(type, slot, w().num, point, creature_table::NO_PARENT);
        return n;
    }
    // Creature ticks as the play tick runs them: the play counter first.
    void tick(int n = 1) {
        for (int k = 0; k < n; ++k) {
            ++pd().cnt;
            wc->creatures.npc_move();
        }
    }
    npc_info& c(int n) { return wc->creatures.npc[n]; }
    game_object& obj(int n) { return *wc->creatures.npc[n].obj.get(); }
    Vector3 pos(int n) { return wc->creatures.npc_pos(n); }
};

}  // namespace kw::test
