// Display-object tree: creation, parenting, lookup by name, transforms and destruction.
#include "platform/object.h"

#include <cassert>

#include "platform/math.h"

namespace kw {

game_object* obj_ref::operator->() const {
    game_object* g = get();
    assert(g && "display object used after it was destroyed");
    return g;
}

mat4 mat4::trs(Vector3 t, Vector3 e, Vector3 s) {
    // Rotation applied about z first, then x, then y (the usual order of 2D engines). Most
    // objects turn about z alone or not at all: their angles of 0 need no sine.
    float cx = 1, sx = 0, cy = 1, sy = 0, cz = 1, sz = 0;
    if (e.x != 0) cx = cos_deg(e.x), sx = sin_deg(e.x);
    if (e.y != 0) cy = cos_deg(e.y), sy = sin_deg(e.y);
    if (e.z != 0) cz = cos_deg(e.z), sz = sin_deg(e.z);
    // R = Ry * Rx * Rz
    float r00 = cy * cz + sy * sx * sz, r01 = -cy * sz + sy * sx * cz, r02 = sy * cx;
    float r10 = cx * sz, r11 = cx * cz, r12 = -sx;
    float r20 = -sy * cz + cy * sx * sz, r21 = sy * sz + cy * sx * cz, r22 = cy * cx;
    mat4 m;
    // column-major: m[col*4+row]
    m.m[0] = r00 * s.x; m.m[1] = r10 * s.x; m.m[2] = r20 * s.x; m.m[3] = 0;
    m.m[4] = r01 * s.y; m.m[5] = r11 * s.y; m.m[6] = r21 * s.y; m.m[7] = 0;
    m.m[8] = r02 * s.z; m.m[9] = r12 * s.z; m.m[10] = r22 * s.z; m.m[11] = 0;
    m.m[12] = t.x; m.m[13] = t.y; m.m[14] = t.z; m.m[15] = 1;
    return m;
}

mat4 mat4::operator*(const mat4& o) const {
    // column c of the product is this matrix's columns weighted by column c of o
    mat4 r;
    for (int c = 0; c < 4; ++c) {
        const float w0 = o.m[c * 4], w1 = o.m[c * 4 + 1], w2 = o.m[c * 4 + 2], w3 = o.m[c * 4 + 3];
        for (int row = 0; row < 4; ++row)
            r.m[c * 4 + row] = m[row] * w0 + m[4 + row] * w1 + m[8 + row] * w2 + m[12 + row] * w3;
    }
    return r;
}

Vector3 mat4::apply(Vector3 p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

behaviour::~behaviour() {
    if (owner.w) owner.w->unregister_behaviour(this);
}

void world::unregister_behaviour(behaviour* b) {
    for (size_t i = 0; i < behaviours_.size(); ++i)
        if (behaviours_[i] == b) {
            behaviours_.erase(behaviours_.begin() + static_cast<long>(i));
            return;
        }
}

world::world() = default;

world::~world() { destroy_all(); }

void world::destroy_all() {
    // Destroy roots first so components see a consistent tree while they go.
    while (first_root_ != -1) destroy_slot(first_root_);
    pending_destroy_.clear();
}

obj_ref world::create(std::string_view name, obj_ref parent) {
    int32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<int32_t>(slab_.size());
        slab_.emplace_back();
    }
    game_object& g = slab_[slot];
    g.id = next_id_++;
    g.name.assign(name);
    g.dying = false;
    g.active = true;
    g.local_position = {};
    g.local_scale = {1, 1, 1};
    g.local_rotation = {};
    g.renderer = {};
    g.image = {};
    g.skeleton.reset();
    g.mesh.reset();
    g.label.reset();
    g.parent = g.first_child = g.last_child = g.next_sibling = g.prev_sibling = -1;
    g.self = obj_ref{this, slot, g.id};
    ++live_;
    // under an object that is being destroyed the new one would hang from a freed slot
    game_object* p = parent.get();
    link_last(slot, p && !p->dying ? parent.slot : -1);
    return g.self;
}

void world::link_last(int32_t slot, int32_t parent) {
    game_object& g = slab_[slot];
    g.parent = parent;
    g.next_sibling = -1;
    int32_t& first = parent == -1 ? first_root_ : slab_[parent].first_child;
    int32_t& last = parent == -1 ? last_root_ : slab_[parent].last_child;
    g.prev_sibling = last;
    if (last != -1) slab_[last].next_sibling = slot;
    else first = slot;
    last = slot;
}

void world::unlink(int32_t slot) {
    game_object& g = slab_[slot];
    int32_t& first = g.parent == -1 ? first_root_ : slab_[g.parent].first_child;
    int32_t& last = g.parent == -1 ? last_root_ : slab_[g.parent].last_child;
    if (g.prev_sibling != -1) slab_[g.prev_sibling].next_sibling = g.next_sibling;
    else first = g.next_sibling;
    if (g.next_sibling != -1) slab_[g.next_sibling].prev_sibling = g.prev_sibling;
    else last = g.prev_sibling;
    g.prev_sibling = g.next_sibling = -1;
    g.parent = -1;
}

void world::destroy_slot(int32_t slot) {
    // A component that destroys its own object or an ancestor as it goes must not start the
    // same destruction again: it would unlink the slot twice and free it twice.
    slab_[slot].dying = true;
    while (slab_[slot].first_child != -1) destroy_slot(slab_[slot].first_child);
    unlink(slot);
    // Components may look at the world while they are destroyed; they go before the slot is
    // freed, first to last, whatever order the C++ library's clear() takes (libc++, the
    // browser's, empties a vector from the back): one may reach into a component added after
    // it (the run's controller into its wave field). Each stays in its place while it goes, and
    // the slab is looked up again after each, since a destructor may create objects.
    for (size_t i = 0; i < slab_[slot].components.size(); ++i) {
        delete slab_[slot].components[i].get();
        slab_[slot].components[i].release();
    }
    game_object& g = slab_[slot];
    g.components.clear();
    g.skeleton.reset();
    g.mesh.reset();
    g.label.reset();
    g.id = 0;
    g.self = {};
    free_.push_back(slot);
    --live_;
}

void world::reserve(int n) {
    if (static_cast<int>(slab_.size()) >= n) return;
    free_.reserve(static_cast<size_t>(n));
    size_t first_new = slab_.size();
    while (static_cast<int>(slab_.size()) < n) slab_.emplace_back();
    // the free list is a stack: push the new slots highest first so the lowest is taken first
    for (size_t i = slab_.size(); i-- > first_new;) free_.push_back(static_cast<int32_t>(i));
}

void world::destroy(obj_ref o) {
    game_object* g = o.get();
    if (!g || g->dying) return;
    destroy_slot(o.slot);
}

void world::destroy_later(obj_ref o) {
    if (o.get()) pending_destroy_.push_back(o);
}

void world::flush_destroyed() {
    for (size_t i = 0; i < pending_destroy_.size(); ++i) destroy(pending_destroy_[i]);
    pending_destroy_.clear();
}

void world::set_parent(obj_ref child, obj_ref parent) {
    game_object* c = child.get();
    if (!c || c->dying) return;
    game_object* p = parent.get();
    int32_t ps = p && !p->dying ? parent.slot : -1;
    // refuse cycles: the new parent may not lie below the child
    for (int32_t a = ps; a != -1; a = slab_[a].parent)
        if (a == child.slot) return;
    unlink(child.slot);
    link_last(child.slot, ps);
}

obj_ref world::parent_of(obj_ref o) const {
    const game_object* g = o.get();
    if (!g || g->parent == -1) return {};
    return slab_[g->parent].self;
}

obj_ref world::find_child(obj_ref o, std::string_view name) const {
    const game_object* g = o.get();
    if (!g) return {};
    for (int32_t c = g->first_child; c != -1; c = slab_[c].next_sibling)
        if (slab_[c].name == name) return slab_[c].self;
    return {};
}

obj_ref world::find_path(obj_ref o, std::string_view path) const {
    obj_ref cur = o;
    while (!path.empty() && cur) {
        size_t cut = path.find('/');
        cur = find_child(cur, path.substr(0, cut));
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return cur;
}

obj_ref world::find_root(std::string_view name) const {
    for (int32_t c = first_root_; c != -1; c = slab_[c].next_sibling)
        if (slab_[c].name == name) return slab_[c].self;
    return {};
}

obj_ref world::find(std::string_view name) const {
    // iterative depth-first walk, roots in creation order
    for (int32_t r = first_root_; r != -1; r = slab_[r].next_sibling) {
        int32_t cur = r;
        while (cur != -1) {
            if (slab_[cur].name == name) return slab_[cur].self;
            if (slab_[cur].first_child != -1) {
                cur = slab_[cur].first_child;
                continue;
            }
            while (cur != r && slab_[cur].next_sibling == -1) cur = slab_[cur].parent;
            cur = cur == r ? -1 : slab_[cur].next_sibling;
        }
    }
    return {};
}

mat4 world::world_matrix(obj_ref o) const {
    const game_object* g = o.get();
    if (!g) return {};
    mat4 m = mat4::trs(g->local_position, g->local_rotation, g->local_scale);
    for (int32_t p = g->parent; p != -1; p = slab_[p].parent) {
        const game_object& q = slab_[p];
        m = mat4::trs(q.local_position, q.local_rotation, q.local_scale) * m;
    }
    return m;
}

Vector3 world::world_position(obj_ref o) const { return world_matrix(o).apply({0, 0, 0}); }

bool world::active_in_hierarchy(obj_ref o) const {
    const game_object* g = o.get();
    if (!g) return false;
    for (int32_t s = o.slot; s != -1; s = slab_[s].parent)
        if (!slab_[s].active) return false;
    return true;
}

}  // namespace kw
