// Effect animation: one pass a tick over slots 0 .. end_num, by the steps the kinds share.
#include <array>
#include <cmath>
#include <utility>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "effects/effect_kinds.h"
#include "platform/runtime.h"

namespace kw {

namespace {

// One tick of the object of slot i, of kind K, by the steps its row asks for.
template <int K>
void step_object(int i, effect& e, game_object& g, Color splash, const sprite* const* chidori_frames) {
    constexpr const fx::kind_def& kind = fx::KINDS[K];
    constexpr const fx::tick_def& k = kind.tick;
    const int cnt = e.cnt;
    const float fc = static_cast<float>(cnt);
    Vector2& sp = e.speed;

    if constexpr (k.law.has_value()) {
        constexpr fx::speed_law law = *k.law;
        sp = {sp.x * law.keep.x - law.fall.x, sp.y * law.keep.y - law.fall.y};
    }
    if constexpr (k.moves) {
        if (cnt >= k.move_from) {
            g.local_position.x += sp.x;
            g.local_position.y += sp.y - k.sink;
        }
    } else if constexpr (k.sink != 0) {
        g.local_position.y -= k.sink;
    }
    if constexpr (k.grow.has_value()) {
        if (cnt >= k.grow->from && cnt <= k.grow->to) {
            e.scale *= k.grow->factor;
            g.local_scale = {e.scale, e.scale, 1};
        }
    }
    if constexpr (k.object_grow.has_value()) {
        constexpr float f = k.object_grow->factor;
        if constexpr (k.object_grow->flat) g.local_scale = {g.local_scale.x * f, g.local_scale.y * f, 1};
        else g.local_scale = g.local_scale * f;
    }
    if constexpr (k.spins.has_value()) {
        constexpr fx::spin s = *k.spins;
        if constexpr (s.from == fx::spin_from::table) g.local_rotation = {0, 0, s.rate * fc + s.start};
        else if constexpr (s.from == fx::spin_from::drawn_start) g.local_rotation = {0, 0, e.angle + s.rate * fc};
        else g.local_rotation = {0, 0, fc * e.angle};
    }
    if constexpr (k.fades.has_value()) {
        constexpr fx::fade f = *k.fades;
        auto show = [&](float alpha) {
            const Color c{f.rgb.r, f.rgb.g, f.rgb.b, alpha};
            const Color shown = f.splash ? splash * c : c;
            if constexpr (f.skeleton) {
                if (g.skeleton) g.skeleton->tint = shown;
            } else {
                if (e.render) e.render->color = shown;
            }
        };
        if (cnt < f.fade_in) show(fc / static_cast<float>(f.fade_in));
        if (cnt >= f.from) show(static_cast<float>(kind.end_tick - cnt) / static_cast<float>(f.over));
        else if (f.opaque_before) show(1);
    }
    // a plain if: under the sanitizers a function's address compared with null is no constant
    // expression; the optimiser folds it all the same
    if (k.special != nullptr) {
        fx::tick_ctx t{e, g, i, cnt, fc, chidori_frames};
        k.special(t);
    }
}

// One tick of slot i, of kind K: its object's step, and its end. Each kind gets its own copy, with
// the steps it does not take left out.
template <int K>
void tick_of_kind(anim_cont& ac, int i, effect& e, const sprite* const* chidori_frames) {
    constexpr const fx::kind_def& kind = fx::KINDS[K];
    game_object* g = e.obj.get();
    if constexpr (kind.tick.ends_with_holder) {
        if (!g) {
            // went with the object it was shown on; nothing is left to destroy
            e.type = efftype::NONE;
            e.render = nullptr;
            return;
        }
    }
    // An object that vanished with its parent is not touched; the slot still ends on time.
    if (g) step_object<K>(i, e, *g, ac.general1->pdata.splash_color, chidori_frames);
    if constexpr (kind.end_tick != 0) {
        if (e.cnt == kind.end_tick) {
            ac.delete_effect_num(i);
            if constexpr (kind.spawn.shows_combo_point) ac.general1->pdata.disp_combo_point = false;
        }
    }
}

using tick_fn = void (*)(anim_cont&, int, effect&, const sprite* const*);

template <int... K>
constexpr std::array<tick_fn, sizeof...(K)> ticks_of_kinds(std::integer_sequence<int, K...>) {
    return {&tick_of_kind<K>...};
}
constexpr auto TICK_OF_KIND = ticks_of_kinds(std::make_integer_sequence<int, EFFTYPE_COUNT>{});

}  // namespace

// Nothing here allocates: a full pool ticks every frame of a run.
void anim_cont::anim_update() {
    if (!general1) return;
    constexpr float TICK_SECONDS = 1.0f / static_cast<float>(general::FRAMERATE);
    // end_num is read again for every slot
    for (int i = 0; i <= end_num; ++i) {
        effect& e = effdata[i];
        e.cnt += 1;
        e.time += TICK_SECONDS;
        if (e.type == efftype::NONE) continue;
        TICK_OF_KIND[static_cast<int>(e.type)](*this, i, e, chidori_frames_);
    }
    if (end_num >= 1 && effdata[end_num].type == efftype::NONE) --end_num;
}

}  // namespace kw
