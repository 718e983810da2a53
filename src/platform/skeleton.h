// Skeletal animation player as state: which animation plays on track 0, how fast, looped or not,
// and the tint of the whole skeleton. The frontends evaluate and draw the pose from this state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace kw {

// Bones and named animations of one skeleton, as loaded from assets/skeletons.
struct skeleton_bone {
    std::string name;
    int parent = -1;  // index into bones, -1 for the root bone
    Vector2 position{};
    float rotation = 0;  // degrees
    Vector2 scale{1, 1};
};

struct skeleton_animation {
    std::string name;
    float duration = 1;  // seconds
};

struct skeleton_data {
    std::string name;
    std::vector<skeleton_bone> bones;
    std::vector<skeleton_animation> animations;
    const skeleton_animation* find_animation(std::string_view n) const {
        for (auto& a : animations)
            if (a.name == n) return &a;
        return nullptr;
    }
    int find_bone(std::string_view n) const {
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == n) return static_cast<int>(i);
        return -1;
    }
};

class skeleton_player {
public:
    explicit skeleton_player(const skeleton_data* data) : data_(data) {}

    // Starts an animation on track 0, cross-fading from the old pose over mix_duration seconds.
    // An unknown name leaves the current animation playing and answers false.
    bool set_animation(int track, std::string_view name, bool loop);
    void update(float dt);  // dt already scaled by the runtime's global time scale

    const std::string& current_animation() const { return animation_; }
    bool loop() const { return loop_; }
    float time() const { return time_; }
    bool complete() const;  // a one-shot animation has reached its end

    float time_scale = 1;
    float mix_duration = 0;
    Color tint = WHITE;

    const skeleton_data* data() const { return data_; }
    // World position of a bone in the skeleton's local space (before the owner's transform).
    bool bone_local_position(std::string_view bone, Vector2& out) const;

private:
    const skeleton_data* data_;
    std::string animation_;
    const skeleton_animation* anim_ = nullptr;
    bool loop_ = false;
    float time_ = 0;
};

}  // namespace kw
