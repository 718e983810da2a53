// Geometric questions about waves: which slot holds a wave, the nearest surface point, whether a
// point is clear of or well above a surface, and the moves of the surfer between waves. Every
// answer for a wave that has ended or never started is the neutral one.
#include "core/general.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {

namespace {

constexpr float NO_POINT_Y = 100000;   // search_near_point's answer when no segment is below
constexpr float FAR_AWAY = 1000000;
constexpr float JUDGE_HALF_WIDTH = 32;  // surface points this close in x are looked at
constexpr float ON_WAVE_CLEARANCE = 40; // "clearly above": more than this over the surface
constexpr int START_POINT = 12;         // surface point the surfer starts above
constexpr float RIDE_DISTANCE = 48;     // the surfer rides this far over the surface
constexpr float NO_BASE_Y = -1000;
constexpr float NO_WAVE_Z = -100;

// A slot marked for wave_number_ride.
enum ride_mark : int8_t { MARK_SKIP = 0, MARK_BLOCKED = 1, MARK_REACHABLE = 2 };

}  // namespace

int32_t wave_controler::wave_array_number(int32_t wave_num) const {
    // active is not looked at: an ended wave carries -1, a slot never used still carries 0
    for (int i = 0; i < W_ALOT; ++i)
        if (waved[i].num == wave_num) return i;
    return -1;
}

Vector2 wave_controler::search_near_point(Vector2 p1, int32_t wavenum) const {
    Vector2 result{0, NO_POINT_Y};
    const int s = wave_array_number(wavenum);
    if (s < 0 || !wave_draw[s]) return result;
    const std::vector<Vector2>& surface = wave_draw[s]->surface;
    float best = FAR_AWAY;
    for (size_t i = 0; i + 1 < surface.size(); ++i) {
        const Vector2 a = surface[i], b = surface[i + 1], d = b - a;
        // only segments p1 lies strictly above (to the left of a -> b) take part; a point on
        // the line, and a segment of no length, are skipped here
        if ((p1.x - b.x) * d.y - (p1.y - b.y) * d.x >= 0) continue;
        const float t = general::posh_dot_and_line(p1, a, b);
        const Vector2 q = t < 0 ? a : (t >= 1 ? b : general::point_between(a, b, t));
        const float e = general::distance_vertex(p1, q);
        if (e < best) {  // the first of two equally near candidates stays
            best = e;
            result = q;
        }
    }
    return result;
}

bool wave_controler::judge_point_in_wave(Vector2 p1, int n) const {
    if (n < 0 || n >= W_ALOT || !waved[n].active || waved[n].wpos < general::WAVE_ENABLE_WPOS || !wave_draw[n])
        return false;
    for (const Vector2& s : wave_draw[n]->surface)
        if (p1.x - JUDGE_HALF_WIDTH < s.x && s.x < p1.x + JUDGE_HALF_WIDTH && s.y > p1.y) return false;
    return true;
}

bool wave_controler::judge_point_on_wave(Vector2 p1, int n) const {
    if (n < 0 || n >= W_ALOT || !waved[n].active || waved[n].wpos < general::WAVE_ENABLE_WPOS || !wave_draw[n])
        return false;
    for (const Vector2& s : wave_draw[n]->surface)
        if (p1.x - JUDGE_HALF_WIDTH < s.x && s.x < p1.x + JUDGE_HALF_WIDTH && s.y > p1.y - ON_WAVE_CLEARANCE)
            return false;
    return true;
}

void wave_controler::wave_number_ride() {
    playdata& pd = general1->pdata;
    const int32_t a = creatures.octopus_collision();
    const int32_t b = creatures.rock_collision(true);  // also shows the rock's impact when the surfer is in its box
    const int32_t c = creatures.umibouzu_collision();
    const Vector2 p = pd.ch_pos.xy();

    ride_mark mark[W_ALOT];
    for (int j = 0; j < W_ALOT; ++j) {
        const wave_info& w = waved[j];
        if (!w.active || w.num < pd.ride_num) mark[j] = MARK_SKIP;
        else if (w.num > a || w.num > b || w.num > c) mark[j] = MARK_BLOCKED;  // beyond an obstacle holding the surfer
        else mark[j] = judge_point_on_wave(p, j) ? MARK_REACHABLE : MARK_BLOCKED;
    }
    // the surfer cannot pass a wave it is not clearly above; that includes its own
    int32_t lowest = general::EXCLUSION_NUMBER;
    for (int j = 0; j < W_ALOT; ++j)
        if (mark[j] == MARK_BLOCKED && waved[j].num < lowest) lowest = waved[j].num;
    for (int j = 0; j < W_ALOT; ++j)
        if (waved[j].num > lowest) mark[j] = MARK_BLOCKED;

    int32_t target = -1;
    for (int j = 0; j < W_ALOT; ++j)
        if (mark[j] == MARK_REACHABLE && waved[j].num > target) target = waved[j].num;
    if (target < pd.ride_num) target = pd.ride_num;
    if (pd.ride_num >= target) return;

    // one wave at a time in the tutorial and in a short jump
    if (pd.during_tutorial) target = pd.ride_num + 1;
    if (pd.pstatus == player_status::JUMP_SHORT) target = pd.ride_num + 1;
    pd.ride_num_last = pd.ride_num;
    pd.ride_num = target;
    renew_wave_data_player_on();
}

bool wave_controler::ride_down_wave() {
    playdata& pd = general1->pdata;
    const int32_t below = pd.ride_num - 1;
    const int s = wave_array_number(below);
    if (s < 0 || !waved[s].active) return false;
    if (below == creatures.octopus_collision() || below == creatures.rock_collision(false) ||
        below == creatures.umibouzu_collision())
        return false;
    if (!judge_point_on_wave(pd.ch_pos.xy(), s)) return false;
    pd.ride_num = below;
    renew_wave_data_player_on();
    return true;
}

float wave_controler::base_y_player_on() const {
    const int s = wave_array_number(general1->pdata.ride_num);
    if (s < 0 || !wave_draw[s]) return NO_BASE_Y;
    return wave_draw[s]->base_y;
}

void wave_controler::renew_wave_data_player_on() {
    // a ridden wave that no longer exists leaves the surfer's effects where they were attached
    const int s = wave_array_number(general1->pdata.ride_num);
    if (s < 0 || !wave_draw[s]) return;
    general1->pdata.wave_dummy_obj = wave_draw[s]->dummy_obj_non_flip;
}

Vector3 wave_controler::set_pos_on_wave() const {
    const int32_t ride = general1->pdata.ride_num;
    for (int i = 0; i < W_ALOT; ++i)
        if (waved[i].active && waved[i].num == ride && wave_draw[i]) {
            const std::vector<Vector2>& surface = wave_draw[i]->surface;
            if (static_cast<int>(surface.size()) <= START_POINT) return {};
            const Vector2 s = surface[START_POINT];
            return {s.x, s.y + RIDE_DISTANCE, wave_z()};
        }
    return {};
}

float wave_controler::wave_z() const {
    const int32_t ride = general1->pdata.ride_num;
    for (int i = 0; i < W_ALOT; ++i)
        if (waved[i].active && waved[i].num == ride) {
            const game_object* g = waved[i].waveobj.get();
            return g ? g->local_position.z + 1 : NO_WAVE_Z;
        }
    return NO_WAVE_Z;
}

}  // namespace kw
