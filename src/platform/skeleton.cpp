// Skeletal animation player state and the bind-pose bone lookup.
#include "platform/skeleton.h"

#include <cmath>

namespace kw {

bool skeleton_player::set_animation(int track, std::string_view name, bool loop) {
    if (track != 0) return false;
    const skeleton_animation* a = data_ ? data_->find_animation(name) : nullptr;
    if (!a) return false;
    animation_.assign(name);
    anim_ = a;
    loop_ = loop;
    time_ = 0;
    return true;
}

void skeleton_player::update(float dt) {
    if (!anim_) return;
    time_ += dt * time_scale;
    if (loop_ && anim_->duration > 0) time_ = std::fmod(time_, anim_->duration);
}

bool skeleton_player::complete() const { return anim_ && !loop_ && time_ >= anim_->duration; }

bool skeleton_player::bone_local_position(std::string_view bone, Vector2& out) const {
    if (!data_) return false;
    int i = data_->find_bone(bone);
    if (i < 0) return false;
    // walk up to the root composing the bind-pose transforms
    Vector2 p{0, 0};
    for (int b = i; b != -1; b = data_->bones[b].parent) {
        const skeleton_bone& sb = data_->bones[b];
        float r = sb.rotation * 0.017453292f;
        Vector2 q{p.x * sb.scale.x, p.y * sb.scale.y};
        p = {q.x * std::cos(r) - q.y * std::sin(r) + sb.position.x, q.x * std::sin(r) + q.y * std::cos(r) + sb.position.y};
    }
    out = p;
    return true;
}

}  // namespace kw
