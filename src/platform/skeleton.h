// Skeletal animation: skeleton data as loaded from assets/skeletons (bones, slots, attachments
// and keyframed animations) and the player that evaluates a pose from it every frame.
//
// Units: a skeleton is laid out in skeleton units, which the owner's transform scales into world
// units (the surfer's object is scaled 150, so one skeleton unit is 150 world units there).
// Rotations are degrees counter-clockwise, y points up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/types.h"

namespace kw {

struct sprite;
class sprite_library;
struct mat4;
class world;
struct obj_ref;
struct game_object;

// A 2D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // Scale, then rotation (degrees counter-clockwise), then translation.
    static affine2 trs(Vector2 t, float rotation_deg, Vector2 s);
    affine2 operator*(const affine2& o) const;  // o first, then this
    Vector2 apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Vector2 translation() const { return {tx, ty}; }
};

struct skeleton_bone {
    std::string name;
    int parent = -1;  // index into bones, -1 for a root bone; a parent comes before its children
    Vector2 position{};
    float rotation = 0;  // degrees
    Vector2 scale{1, 1};
};

// A picture a slot can show: a sprite placed relative to the slot's bone.
struct skeleton_attachment {
    std::string name;
    const sprite* image = nullptr;
    Vector2 position{};
    float rotation = 0;  // degrees
    Vector2 scale{1, 1};
};

// A slot hangs one attachment at a time on a bone; slots draw in their order, first at the back.
struct skeleton_slot {
    std::string name;
    int bone = 0;
    int attachment = -1;  // the setup attachment, index into attachments; -1 shows nothing
    Color color = WHITE;
    std::vector<skeleton_attachment> attachments;
    int find_attachment(std::string_view n) const {
        for (size_t i = 0; i < attachments.size(); ++i)
            if (attachments[i].name == n) return static_cast<int>(i);
        return -1;
    }
};

// How a key moves to the next one.
enum class skeleton_curve : unsigned char {
    linear,
    stepped,  // holds its value until the next key
    smooth,   // eases in and out: 3u² − 2u³
    bezier,   // cubic bezier through (0,0), (cx1,cy1), (cx2,cy2), (1,1) of the segment
};

struct skeleton_key {
    float time = 0;  // seconds from the start of the animation
    // rotate: [0] degrees added to the setup rotation; translate: [0],[1] added to the setup
    // position; scale: [0],[1] multiplying the setup scale; color: r, g, b, a
    float value[4] = {0, 0, 0, 0};
    int attachment = -1;  // attachment keys: index into the slot's attachments, -1 hides
    skeleton_curve curve = skeleton_curve::linear;
    float bezier[4] = {0, 0, 1, 1};  // cx1, cy1, cx2, cy2 of a bezier curve
};

enum class skeleton_timeline_kind : unsigned char { rotate, translate, scale, attachment, color };

struct skeleton_timeline {
    skeleton_timeline_kind kind = skeleton_timeline_kind::rotate;
    int target = 0;  // bone index (rotate, translate, scale) or slot index (attachment, color)
    std::vector<skeleton_key> keys;  // in strictly increasing time
};

struct skeleton_animation {
    std::string name;
    float duration = 1;  // seconds
    std::vector<skeleton_timeline> timelines;
};

struct skeleton_data {
    std::string name;
    std::vector<skeleton_bone> bones;
    std::vector<skeleton_slot> slots;  // draw order
    std::vector<skeleton_animation> animations;
    // A sprite's size (world units at scale 1) times this is its size in skeleton units.
    float sprite_scale = 1;
    // The tint at which the drawing shows its own inks, alpha included: a player's tint is taken
    // relative to it, so art drawn in its final colours keeps them under the tint its game gives
    // it (white: the tint multiplies the art as it stands).
    Color ink_tint = WHITE;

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
    int find_slot(std::string_view n) const {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].name == n) return static_cast<int>(i);
        return -1;
    }
};

// Reads one skeleton file (docs/skeleton.md). where names the file in errors, which also name
// the place in it; attachments are looked up in sprites. On failure answers nullptr and err.
std::unique_ptr<skeleton_data> parse_skeleton_json(const nlohmann::json& j, const std::string& name,
                                                   const std::string& where, const sprite_library* sprites,
                                                   std::string& err);
// The same from JSON text (tools and tests).
std::unique_ptr<skeleton_data> parse_skeleton_text(std::string_view text, const std::string& name,
                                                   const std::string& where, const sprite_library* sprites,
                                                   std::string& err);

// A bone's local transform in the current pose.
struct bone_pose {
    Vector2 position{};
    float rotation = 0;  // degrees
    Vector2 scale{1, 1};
};

// What a renderer draws for one slot: the sprite's own rectangle (its size around its pivot)
// through transform, in skeleton space, coloured; image is nullptr when the slot shows nothing.
struct skeleton_slot_draw {
    const sprite* image = nullptr;
    affine2 transform;
    Color color = WHITE;  // slot colour × the player's tint
};

class skeleton_player {
public:
    // Sizes every pose buffer for data, so that frames allocate nothing; the pose starts as the
    // setup pose. data must outlive the player.
    explicit skeleton_player(const skeleton_data* data);

    // Starts an animation on track 0, cross-fading from the current pose over mix_duration
    // seconds when it replaces one that was playing. An unknown name leaves the current
    // animation playing and answers false.
    bool set_animation(int track, std::string_view name, bool loop);
    void update(float dt);  // dt already scaled by the runtime's global time scale
    // Back to the state of a new player: no animation, the setup pose, speed 1, no mix, no tint.
    void restart();

    // The name of the animation on track 0, empty before one is set.
    const std::string& current_animation() const;
    bool loop() const { return loop_; }
    float time() const { return time_; }
    bool complete() const;  // a one-shot animation has reached its end
    bool mixing() const { return mix_length_ > 0; }

    float time_scale = 1;
    float mix_duration = 0;  // seconds, taken when an animation is set
    Color tint = WHITE;

    const skeleton_data* data() const { return data_; }

    // The evaluated pose. Bone and slot indices are those of data().
    const bone_pose& bone_local(int bone) const { return local_[static_cast<size_t>(bone)]; }
    // Bone to skeleton space.
    const affine2& bone_transform(int bone) const { return world_[static_cast<size_t>(bone)]; }
    int slot_attachment(int slot) const { return slot_attachment_[static_cast<size_t>(slot)]; }
    Color slot_color(int slot) const { return slot_color_[static_cast<size_t>(slot)]; }
    size_t slot_count() const { return slot_attachment_.size(); }
    skeleton_slot_draw slot_draw(size_t slot) const;  // slots in draw order

    // Position of a bone's origin in the skeleton's space (before the owner's transform).
    bool bone_local_position(std::string_view bone, Vector2& out) const;
    // The same through the owner's world matrix: world units.
    bool bone_position(std::string_view bone, const mat4& owner_world, Vector3& out) const;

private:
    void evaluate();
    void apply_timeline(const skeleton_timeline& tl, float t);

    const skeleton_data* data_;
    const skeleton_animation* anim_ = nullptr;
    bool loop_ = false;
    float time_ = 0;
    float mix_time_ = 0, mix_length_ = 0;  // mix_length_ 0: no cross-fade under way

    std::vector<bone_pose> local_, mix_from_;
    std::vector<affine2> world_;
    std::vector<int> slot_attachment_;
    std::vector<Color> slot_color_, mix_from_color_;
};

// A bone of the skeleton on owner, in world units (the owner's world transform applied to the
// bone's skeleton-space position). False when owner is gone, has no skeleton or no such bone.
bool bone_world_position(const world& w, const obj_ref& owner, std::string_view bone, Vector3& out);

// Starts an animation on track 0 of the object's skeleton; an object without one is left alone.
// time_scale sets the track's speed, mix the seconds of cross-fade into the animation (taken
// before it starts, as set_animation reads it); a value not given stays as the skeleton had it.
void play_animation(game_object& g, std::string_view name, bool loop, std::optional<float> time_scale = std::nullopt,
                    std::optional<float> mix = std::nullopt);

}  // namespace kw
