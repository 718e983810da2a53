// The wave slots as the creatures see them: what a creature may ask about the wave it is bound
// to. The wave field (src/waves) answers; the creatures never see its meshes or its controller.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"
#include "platform/types.h"

namespace kw {

class wave_slots {
public:
    static constexpr int W_ALOT = 12;  // wave slots of a run

    // Slot s is 0 <= s < W_ALOT; every answer is the slot's as it stands, active or not.
    virtual bool slot_active(int s) const = 0;
    virtual int32_t slot_num(int s) const = 0;   // serial number of its wave; -1 once it has ended
    virtual float slot_wpos(int s) const = 0;    // progress 0..1 of its wave's life
    virtual float slot_base_y(int s) const = 0;  // base line, play field root's space
    virtual float slot_flip(int s) const = 0;    // +1 or -1: mirroring of the wave object
    // The wave display object, or null.
    virtual const game_object* slot_object(int s) const = 0;
    // The riding polyline, left to right in the play field root's space; null without a mesh.
    virtual const std::vector<Vector2>* slot_surface(int s) const = 0;
    // The wave's unmirrored child on its base line, which effects riding with the wave hang on;
    // otherwise for a slot without a mesh.
    virtual obj_ref slot_rider_parent(int s, obj_ref otherwise) const = 0;

protected:
    ~wave_slots() = default;
};

}  // namespace kw
