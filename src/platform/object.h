// The display-object tree: named objects with local transforms, parents, an active flag,
// attached renderers and controllers. Objects live in a slab and are reached by handles
// that know when their object has been destroyed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/render_state.h"
#include "platform/skeleton.h"
#include "platform/types.h"

namespace kw {

class world;
struct game_object;
struct sprite;

// A handle to a display object. It stays valid to hold after the object is destroyed;
// get() then answers nullptr. Identities are never reused while the runtime lives.
struct obj_ref {
    world* w = nullptr;
    int32_t slot = -1;
    int32_t id = 0;

    game_object* get() const;
    bool alive() const { return get() != nullptr; }
    explicit operator bool() const { return alive(); }
    game_object* operator->() const;  // asserts the object is alive
    bool operator==(const obj_ref& o) const { return id == o.id && w == o.w; }
};

// What a sprite renderer draws: a picture, a tint, a draw-order key and mirroring.
struct sprite_renderer {
    bool enabled = false;
    const sprite* image = nullptr;
    Color color = WHITE;
    int sorting_order = 0;
    bool flip_x = false;
    bool flip_y = false;
};

// A picture on the interface canvas (used by the title's number figures and panels).
struct ui_image {
    bool enabled = false;
    const sprite* image = nullptr;
    Color color = WHITE;
};

// Base of everything that can be attached to an object and found again by type:
// the game's controllers and the runtime's own parts (audio sources).
class component {
public:
    virtual ~component() = default;
    obj_ref owner;
};

// A component that the runtime calls once per displayed frame while its object is in a live scene.
class behaviour : public component {
public:
    ~behaviour() override;
    virtual void start() {}
    virtual void update(float frame_dt) { (void)frame_dt; }
    // Going to (true) and returning from (false) the background.
    virtual void on_background(bool paused) { (void)paused; }
    bool started = false;
    // Order of registration, unique while the world lives: tells a behaviour apart from a later
    // one that the allocator placed at the same address.
    uint64_t serial = 0;
};

// The interface canvas: what lies below an object with a canvas is drawn over the play field,
// in the root camera's world units, and takes taps, but only while the canvas is interactable.
class ui_canvas : public component {
public:
    bool interactable = true;
    int sorting_order = 0;
};

// A button: a tap (press and release on the same button) calls the handler of that name with
// its argument. Its touch area is its image's rectangle.
class ui_button : public component {
public:
    std::string handler;
    int arg = 0;
    bool interactable = true;
};

struct game_object {
    int32_t id = 0;  // 0: the slot is free
    std::string name;
    bool dying = false;  // its destruction is under way (components may still look at it)
    bool active = true;
    Vector3 local_position{};
    Vector3 local_scale{1, 1, 1};
    Vector3 local_rotation{};  // Euler degrees; 2D objects use z only

    sprite_renderer renderer;
    ui_image image;
    std::unique_ptr<skeleton_player> skeleton;
    std::unique_ptr<mesh_renderer> mesh;
    std::unique_ptr<text_label> label;
    std::vector<std::unique_ptr<component>> components;

    // tree links, as slab slots (-1: none)
    int32_t parent = -1, first_child = -1, last_child = -1, next_sibling = -1, prev_sibling = -1;

    obj_ref self;

    template <class T>
    T* get_component() const {
        for (auto& c : components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
};

// 4x4 affine matrix (column vectors) for world transforms.
struct mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static mat4 trs(Vector3 t, Vector3 euler_deg, Vector3 s);
    mat4 operator*(const mat4& o) const;
    Vector3 apply(Vector3 p) const;
};

class world {
public:
    world();
    ~world();
    world(const world&) = delete;
    world& operator=(const world&) = delete;

    obj_ref create(std::string_view name, obj_ref parent = {});
    // Destroys the object and all its children (and their components).
    void destroy(obj_ref o);
    // Marks for destruction at the end of the frame (the way scenes are unloaded).
    void destroy_later(obj_ref o);
    void flush_destroyed();
    // Destroys every object, roots in creation order. The runtime does this first as it shuts
    // down, so that components still find its services alive while they go.
    void destroy_all();

    void set_parent(obj_ref child, obj_ref parent);
    obj_ref parent_of(obj_ref o) const;
    // Direct child with that name, or an empty handle.
    obj_ref find_child(obj_ref o, std::string_view name) const;
    // Descendant by a path of names separated by '/', e.g. "panel/ok".
    obj_ref find_path(obj_ref o, std::string_view path) const;
    // First live root-level object (no parent) with that name.
    obj_ref find_root(std::string_view name) const;
    // First object anywhere with that name (depth first from the roots, in creation order).
    obj_ref find(std::string_view name) const;

    template <class F>
    void for_each_child(obj_ref o, F&& f) const {
        const game_object* g = o.get();
        if (!g) return;
        for (int32_t c = g->first_child; c != -1; c = slab_[c].next_sibling) f(slab_[c].self);
    }
    // Root-level objects in creation order.
    template <class F>
    void for_each_root(F&& f) const {
        for (int32_t c = first_root_; c != -1; c = slab_[c].next_sibling) f(slab_[c].self);
    }

    template <class F>
    void for_each_skeleton(F&& f) {
        for (auto& g : slab_)
            if (g.id != 0 && g.skeleton) f(*g.skeleton);
    }

    mat4 world_matrix(obj_ref o) const;
    Vector3 world_position(obj_ref o) const;
    // Active in the hierarchy: it and every ancestor are active.
    bool active_in_hierarchy(obj_ref o) const;

    int live_count() const { return live_; }
    // Grows the store to hold n objects, so that spawning up to that many allocates nothing
    // for the store itself.
    void reserve(int n);

    template <class T, class... A>
    T* add_component(obj_ref o, A&&... args) {
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = c.get();
        raw->owner = o;
        o->components.push_back(std::move(c));
        if constexpr (std::is_base_of_v<behaviour, T>) {
            raw->serial = ++behaviour_serial_;
            behaviours_.push_back(raw);
        }
        return raw;
    }
    // Every behaviour in the order it was added.
    const std::vector<behaviour*>& behaviours() const { return behaviours_; }
    void unregister_behaviour(behaviour* b);

    game_object* resolve(int32_t slot, int32_t id) const {
        if (slot < 0 || slot >= static_cast<int32_t>(slab_.size())) return nullptr;
        game_object* g = const_cast<game_object*>(&slab_[slot]);
        return (g->id == id && id != 0) ? g : nullptr;
    }

private:
    void unlink(int32_t slot);
    void link_last(int32_t slot, int32_t parent);
    void destroy_slot(int32_t slot);

    std::deque<game_object> slab_;
    std::vector<int32_t> free_;
    std::vector<obj_ref> pending_destroy_;
    std::vector<behaviour*> behaviours_;
    int32_t first_root_ = -1, last_root_ = -1;
    int32_t next_id_ = 1;
    uint64_t behaviour_serial_ = 0;
    int live_ = 0;
};

inline game_object* obj_ref::get() const { return w ? w->resolve(slot, id) : nullptr; }

}  // namespace kw
