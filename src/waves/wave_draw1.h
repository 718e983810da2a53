// The mesh component of one wave display object: a strip of five vertex rows animated on its
// own 1/60 s clock, the riding surface taken from its top row, and the spray off a breaking crest.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;
class general;
class anim_cont;

class wave_draw1 : public behaviour {
public:
    explicit wave_draw1(runtime& rt);

    // Creation with the wave display object: the skirt, the two empty children, the mesh and its
    // arrays (allocated once, rewritten in place every animation tick) and one spray sprite per
    // column.
    void created(general& g, anim_cont& a);

    // The animation clock: at most two animation ticks per displayed frame.
    void update(float frame_dt) override;

    // A wave takes the slot; type, wave_speed, wave_cycle, wave_min, wave_max, base_y, flip1 and
    // wnum are set before the call.
    void start_wave();
    void end_wave();         // hides the spray
    void prepare4destroy();  // destroys the spray sprites
    void framework();        // one animation tick

    // Parents of effects that follow the wave, kept on the base line: the crest splashes go under
    // dummy_obj (mirrored with the wave), the surfer's spray under dummy_obj_non_flip, whose
    // x scale the wave start sets so that it stays unmirrored.
    obj_ref dummy_obj;
    obj_ref dummy_obj_non_flip;
    // The mesh's own arrays: row r (0 crest .. 4 foot) of the vertices and texture coordinates
    // at rP .. rP + P - 1.
    std::span<Vector3> vec_data;
    std::span<Vector2> uv_data;
    std::span<int32_t> tri_data;
    obj_ref self_obj;
    // The wave's opaque skirt: a band of the foot's ink from the base line down SKIRT_DEPTH, its
    // own mesh on a child drawn just behind the wave, so that nothing behind the wave shows below
    // its foot (a wave rising behind it stays hidden until its crest clears this one).
    obj_ref skirt_obj;
    std::vector<obj_ref> sp_splash;
    general* general1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    std::vector<int32_t> splash_pat;  // picture 0..5 of each spray sprite
    std::vector<float> splash_rot;    // degrees
    std::vector<float> splash_alp;    // strength 0..1: shown while above 0, its size share once left behind
    std::vector<float> splash_dx;     // drift along x, world units
    std::vector<float> splash_left;   // strength when the crest left the claw behind (its full size)
    std::unique_ptr<bool[]> splash_on;
    std::vector<float> wave_dy;       // crest height step from the previous column (breaking waves)
    std::vector<Vector2> surface;     // the riding polyline in the play field root's space, left to right
    int32_t type = 0;                 // a wave_kind
    float base_y = 0;                 // written by the wave controller every tick
    float wave_speed = 0;             // degrees of phase per animation tick
    int32_t wave_cycle = 0;           // degrees of phase from column to column
    bool splash_onoff = true;
    float wave_min = 0, wave_max = 0;
    float flip1 = -1;                 // 1 when the wave object is mirrored
    int32_t wnum = 0;
    int32_t PMAX = 0;
    int32_t cnt1 = 0;
    float time1 = 0;

    runtime& rt;

    // Horizontal pull of the surface ends: they always reach past the sides of the screen.
    static constexpr float SURFACE_END_X = 328;
    // How far below the base line the skirt reaches, world units: past the lowest a wave rising
    // behind can stand (it starts 280 under the crest's line) and past the foot of the wave in
    // front.
    static constexpr float SKIRT_DEPTH = 480;

private:
    void mesh_type1();  // BREAKING_WAVE
    void mesh_type2();  // ROLLING_SWELL
    void crest_spray();
    void set_surface();
    void set_skirt();

    mesh_renderer* mesh_ = nullptr;
    mesh_renderer* skirt_ = nullptr;
    int stage_ = 0;
};

}  // namespace kw
