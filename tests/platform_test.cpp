// The runtime core: display objects, behaviours and the frame, tweens and eases, the random
// source, templates, the camera, device languages and skeleton players.
#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

using scratch_dir = test::temp_folder;

// These Google Test cases drive the runtime through its public calls and compare the outcome with
// values worked out by hand. Whatever world, runtime or library a case needs is a local of that
// case, so no state passes from one case to the next. Table-driven cases run each row inside
// SCOPED_TRACE, which puts the row's name into any failure message. Calls are observed through
// small helper components that write to variables of the test: recorders log starts and updates,
// and others act or take notes in their destructors. Those variables therefore have to outlive the
// last moment at which the component uses them.
void expect_near3(Vector3 got, Vector3 want, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// ---------------------------------------------------------------------------------------------
// Display objects

std::vector<std::string> child_names(const world& w, obj_ref o) {
    std::vector<std::string> out;
    // Names are collected in the order the world visits the children, so comparing with a literal
    // list checks sibling order as well as membership.
    w.for_each_child(o, [&](obj_ref c) { out.push_back(c->name); });
    return out;
}

// The same for the top level: objects without a parent, in the order the world keeps them.
std::vector<std::string> root_names(const world& w) {
    std::vector<std::string> out;
    w.for_each_root([&](obj_ref c) { out.push_back(c->name); });
    return out;
}

// The order of siblings is observable and is checked after each move. A moved object is taken out
// of its old place and appended to the new list, whether that list belongs to another object or to
// the root level.
TEST(platform_world, children_keep_creation_order_and_reparenting_moves_to_the_end) {
    world w;
    obj_ref root = w.create("root");
    obj_ref a = w.create("a", root);
    obj_ref b = w.create("b", root);
    obj_ref c = w.create("c", root);
    EXPECT_EQ(child_names(w, root), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(w.parent_of(b), root);
    EXPECT_FALSE(w.parent_of(root));

    w.set_parent(a, root);  // same parent again: goes to the end
    EXPECT_EQ(child_names(w, root), (std::vector<std::string>{"b", "c", "a"}));
    // b heads the sibling list at this point (b, c, a), so taking it out must make c the new first
    // child as well as hang b below c.
    w.set_parent(b, c);
    EXPECT_EQ(child_names(w, root), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(child_names(w, c), (std::vector<std::string>{"b"}));
    w.set_parent(c, {});  // to the root level, after "root"
    EXPECT_EQ(root_names(w), (std::vector<std::string>{"root", "c"}));
    // The path is relative to the object passed in and starts with the name of one of its
    // children, not with its own name.
    EXPECT_EQ(w.find_path(c, "b"), b);
    // root, a, b and c: four objects were created and the moves neither make nor destroy any.
    EXPECT_EQ(w.live_count(), 4);
}

// A cycle would leave a walk towards the root without an end. The refusal shows no result to the
// caller: the tree simply stays as it was, which is why the case checks every parent link
// afterwards.
TEST(platform_world, set_parent_refuses_a_cycle) {
    world w;
    obj_ref a = w.create("a");
    obj_ref b = w.create("b", a);
    obj_ref c = w.create("c", b);
    w.set_parent(a, c);  // a below its own grandchild
    w.set_parent(a, a);  // a below itself
    EXPECT_FALSE(w.parent_of(a));
    EXPECT_EQ(w.parent_of(b), a);
    EXPECT_EQ(w.parent_of(c), b);
    EXPECT_EQ(root_names(w), (std::vector<std::string>{"a"}));
    // c moves up from grandchild to direct child. It lands behind b, which was already there, so
    // an earlier refused move must not have left anything behind that blocks this one.
    w.set_parent(c, a);  // a legal move still works
    EXPECT_EQ(child_names(w, a), (std::vector<std::string>{"b", "c"}));
}

// Names need not be unique. The tree holds two children called "ok" under one panel and two roots
// called "menu", and a lookup has to settle on the earlier one in sibling order.
TEST(platform_world, lookups_by_name_and_path) {
    world w;
    obj_ref panel_root = w.create("menu");
    obj_ref panel = w.create("panel", panel_root);
    obj_ref ok = w.create("ok", panel);
    obj_ref ok2 = w.create("ok", panel);  // a second child of the same name
    w.create("cancel", panel);
    obj_ref other = w.create("other");
    obj_ref menu2 = w.create("menu");

    EXPECT_EQ(w.find_child(panel, "ok"), ok);
    EXPECT_NE(w.find_child(panel, "ok"), ok2);
    EXPECT_FALSE(w.find_child(panel_root, "ok"));  // not a direct child
    EXPECT_EQ(w.find_path(panel_root, "panel/ok"), ok);
    EXPECT_EQ(w.find_path(panel_root, "panel"), panel);
    EXPECT_FALSE(w.find_path(panel_root, "panel/nothing"));
    EXPECT_FALSE(w.find_path(panel_root, "nothing/ok"));
    EXPECT_EQ(w.find_root("menu"), panel_root);
    EXPECT_EQ(w.find_root("other"), other);
    EXPECT_FALSE(w.find_root("panel"));  // has a parent
    w.destroy(panel_root);
    // With the first "menu" gone, the search must move on to the second one. The panel below the
    // destroyed root died with it, so its old handle can no longer serve as a starting point.
    EXPECT_EQ(w.find_root("menu"), menu2);
    EXPECT_FALSE(w.find_child(panel, "ok"));  // dead handle
}

// Reference preorder walk, recursive, to check the iterative one against.
void preorder(const world& w, obj_ref o, std::vector<obj_ref>& out) {
    // The object is recorded before its children, so the first entry with a given name is the one
    // a depth-first search has to meet first.
    out.push_back(o);
    w.for_each_child(o, [&](obj_ref c) { preorder(w, c, out); });
}

// The shape of the tree makes the walk climb back over several levels after a deep leaf, step on
// to the next root, and cope with a root that has no children at all.
TEST(platform_world, find_walks_depth_first_through_deep_trees) {
    world w;
    // r1
    //   a
    //     a1
    //       a1x
    //         deep   (only leaf four levels down)
    //       a1y
    //     a2
    //   b
    //     b1
    //       dup      (first "dup" in depth-first order)
    //   dup
    // r2
    //   c
    //     c1
    //       last
    // r3 (no children)
    obj_ref r1 = w.create("r1");
    obj_ref a = w.create("a", r1);
    obj_ref a1 = w.create("a1", a);
    obj_ref a1x = w.create("a1x", a1);
    w.create("deep", a1x);
    w.create("a1y", a1);
    w.create("a2", a);
    obj_ref b = w.create("b", r1);
    obj_ref b1 = w.create("b1", b);
    obj_ref dup_deep = w.create("dup", b1);
    w.create("dup", r1);
    obj_ref r2 = w.create("r2");
    obj_ref c = w.create("c", r2);
    obj_ref c1 = w.create("c1", c);
    w.create("last", c1);
    w.create("r3");

    std::vector<obj_ref> order;
    w.for_each_root([&](obj_ref r) { preorder(w, r, order); });
    // Eleven objects hang in r1's tree counting r1, four in r2's, and r3 stands alone: 11 + 4 + 1
    // = 16. The assertion stops the case if the reference walk itself missed something, since the
    // comparisons below rest on it.
    ASSERT_EQ(order.size(), 16u);
    for (obj_ref o : order) {
        SCOPED_TRACE(o->name);
        obj_ref want;
        // The expected object is the first one of that name in the reference order, not o itself.
        // For the second "dup", the one directly under r1, the right answer is the other "dup"
        // under b1.
        for (obj_ref p : order)
            if (p->name == o->name) {
                want = p;
                break;
            }
        EXPECT_EQ(w.find(o->name), want);
    }
    // The expected "dup" lies deeper than the one directly under r1, so a breadth-first search
    // would return the wrong object here.
    EXPECT_EQ(w.find("dup"), dup_deep);
    EXPECT_FALSE(w.find("missing"));

    // after a subtree goes, the walk still reaches what follows it
    w.destroy(a1);
    EXPECT_FALSE(w.find("deep"));
    EXPECT_EQ(w.find("a2")->name, "a2");
    EXPECT_EQ(w.find("last")->name, "last");
    EXPECT_EQ(w.find("r3")->name, "r3");
}

// A child's offset is scaled by its parent, then rotated, then moved by the parent's position, and
// the same is repeated for each further ancestor.
TEST(platform_world, world_positions_through_scaled_and_rotated_parents) {
    struct pos_case {
        const char* name;
        Vector3 parent_pos, parent_rot, parent_scale;
        Vector3 child_pos;
        Vector3 want;
    };
    // The nonuniform row pins the order of the steps. The offset (1, 1) scaled by (2, 3) is (2,
    // 3), and turned by 90 degrees it becomes (-3, 2). Rotating first would give (-1, 1) and then
    // (-2, 3), which the row rejects. In rot90_scale2, (1, 0) becomes (2, 0), then (0, 2), then
    // (10, 2).
    const pos_case cases[] = {
        {"identity", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {3, 4, 0}, {3, 4, 0}},
        {"translated", {10, -5, 0}, {0, 0, 0}, {1, 1, 1}, {3, 4, 0}, {13, -1, 0}},
        {"rot90_scale2", {10, 0, 0}, {0, 0, 90}, {2, 2, 2}, {1, 0, 0}, {10, 2, 0}},
        {"rot180", {0, 0, 0}, {0, 0, 180}, {1, 1, 1}, {1, 2, 0}, {-1, -2, 0}},
        {"rot_minus90", {0, 0, 0}, {0, 0, -90}, {1, 1, 1}, {1, 0, 0}, {0, -1, 0}},
        {"nonuniform_then_rot", {0, 0, 0}, {0, 0, 90}, {2, 3, 1}, {1, 1, 0}, {-3, 2, 0}},
        {"mirrored", {5, 0, 0}, {0, 0, 0}, {-1, 1, 1}, {2, 0, 0}, {3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world w;
        obj_ref p = w.create("p");
        p->local_position = c.parent_pos;
        p->local_rotation = c.parent_rot;
        p->local_scale = c.parent_scale;
        obj_ref ch = w.create("c", p);
        ch->local_position = c.child_pos;
        expect_near3(w.world_position(ch), c.want);
        // An object's own rotation and scale act on its children and not on its own position, so a
        // root's world position equals its local one in every row.
        expect_near3(w.world_position(p), c.parent_pos);
    }

    // three levels: grandparent rotates 90, parent is offset and scaled, child offset
    world w;
    obj_ref g = w.create("g");
    g->local_position = {100, 0, 0};
    g->local_rotation = {0, 0, 90};
    obj_ref p = w.create("p", g);
    p->local_position = {10, 0, 0};
    p->local_scale = {0.5f, 0.5f, 1};
    obj_ref c = w.create("c", p);
    c->local_position = {4, 2, 0};
    // in g's space: (10 + 2, 1) = (12, 1); rotated 90: (-1, 12); + (100, 0)
    expect_near3(w.world_position(c), {99, 12, 0});
    expect_near3(w.world_position(obj_ref{}), {0, 0, 0});  // an empty handle is the origin
}

// The object's own flag and the effective state are separate: the effective state is derived from
// the flags of the object and all its ancestors, and switching an ancestor must not write to the
// flags below it.
TEST(platform_world, active_in_hierarchy_needs_every_ancestor) {
    world w;
    obj_ref a = w.create("a");
    obj_ref b = w.create("b", a);
    obj_ref c = w.create("c", b);
    EXPECT_TRUE(w.active_in_hierarchy(c));
    b->active = false;
    EXPECT_TRUE(w.active_in_hierarchy(a));
    EXPECT_FALSE(w.active_in_hierarchy(b));
    EXPECT_FALSE(w.active_in_hierarchy(c));
    EXPECT_TRUE(c->active);
    b->active = true;
    a->active = false;
    EXPECT_FALSE(w.active_in_hierarchy(c));
    // a is still inactive here. Moved to the root level, c no longer has a as an ancestor, so its
    // own flag alone decides and it counts as active at once, with nothing to refresh.
    w.set_parent(c, {});
    EXPECT_TRUE(w.active_in_hierarchy(c));
    w.destroy(c);
    // A dead handle answers false instead of touching whatever the slot now holds.
    EXPECT_FALSE(w.active_in_hierarchy(c));
}

// A handle carries a slot and an id. Slots are recycled, ids are not, and that difference lets an
// old handle be told apart from a new object that sits in the same slot.
TEST(platform_world, destroy_takes_children_and_identities_are_never_reused) {
    world w;
    obj_ref keep = w.create("keep");
    obj_ref a = w.create("a");
    obj_ref a1 = w.create("a1", a);
    obj_ref a11 = w.create("a11", a1);
    obj_ref a2 = w.create("a2", a);
    EXPECT_EQ(w.live_count(), 5);
    w.destroy(a);
    for (obj_ref o : {a, a1, a11, a2}) {
        EXPECT_EQ(o.get(), nullptr);
        EXPECT_FALSE(o.alive());
        EXPECT_FALSE(o);
    }
    EXPECT_EQ(w.live_count(), 1);
    EXPECT_EQ(root_names(w), (std::vector<std::string>{"keep"}));
    w.destroy(a);  // twice: nothing happens
    EXPECT_EQ(w.live_count(), 1);

    // new objects take the freed slots but never the old identities
    std::vector<int32_t> old_slots = {a.slot, a1.slot, a11.slot, a2.slot};
    // keep's id is in the list too, since a new object must not share an identity with a living
    // one either.
    std::vector<int32_t> old_ids = {a.id, a1.id, a11.id, a2.id, keep.id};
    bool slot_reused = false;
    for (int i = 0; i < 4; ++i) {
        obj_ref n = w.create("n");
        for (int32_t s : old_slots) slot_reused = slot_reused || n.slot == s;
        for (int32_t id : old_ids) EXPECT_NE(n.id, id);
        // Each new id joins the list, so the four new objects are compared with one another as
        // well as with the old ones.
        old_ids.push_back(n.id);
    }
    // Without at least one reused slot the next check would prove nothing, because the old handles
    // would point at slots that are simply empty. Which slot comes back first is left open.
    EXPECT_TRUE(slot_reused);
    // the old handles still answer nullptr although their slots hold live objects
    for (obj_ref o : {a, a1, a11, a2}) EXPECT_EQ(o.get(), nullptr);
    EXPECT_TRUE(keep.alive());
    // a recycled slot starts clean
    obj_ref r = w.create("fresh");
    EXPECT_EQ(r->local_scale, Vector3(1, 1, 1));
    EXPECT_FALSE(r->renderer.enabled);
    EXPECT_EQ(r->first_child, -1);
}

// A deferred request leaves the object fully alive until the flush. The queue may name an object
// twice or name a child together with its parent, so an entry whose object has already gone has to
// be skipped.
TEST(platform_world, destroy_later_waits_for_flush) {
    world w;
    obj_ref a = w.create("a");
    obj_ref b = w.create("b", a);
    obj_ref c = w.create("c");
    w.destroy_later(b);
    w.destroy_later(a);  // the parent too: b goes with it, then its own entry finds nothing
    w.destroy_later(b);
    EXPECT_TRUE(a.alive());
    EXPECT_TRUE(b.alive());
    w.flush_destroyed();
    EXPECT_FALSE(a.alive());
    EXPECT_FALSE(b.alive());
    EXPECT_TRUE(c.alive());
    // Three pending entries cover two distinct objects, so the count falls from 3 to 1. Working
    // off an entry twice would lower it too far.
    EXPECT_EQ(w.live_count(), 1);
    w.flush_destroyed();  // nothing left pending
    EXPECT_TRUE(c.alive());
}

// Plain component types for the lookup by type. tag_a_sub derives from tag_a so that one component
// can answer to two types.
struct tag_a : component {
    int v = 1;
};
struct tag_b : component {};
struct tag_a_sub : tag_a {};

TEST(platform_world, components_are_found_by_type) {
    world w;
    obj_ref o = w.create("o");
    EXPECT_EQ(o->get_component<tag_a>(), nullptr);
    tag_b* b = w.add_component<tag_b>(o);
    // The derived component is added before the plain tag_a. A lookup that insisted on the exact
    // type would skip it and return a, so the order of these two lines is what gives the checks
    // below their force.
    tag_a_sub* s = w.add_component<tag_a_sub>(o);
    tag_a* a = w.add_component<tag_a>(o);
    EXPECT_EQ(o->get_component<tag_b>(), b);
    EXPECT_EQ(o->get_component<tag_a>(), s);  // the first that is one, in the order added
    EXPECT_EQ(o->get_component<tag_a_sub>(), s);
    EXPECT_NE(o->get_component<tag_a>(), a);
    EXPECT_EQ(b->owner, o);
    EXPECT_TRUE(w.behaviours().empty());  // plain components are not called per frame
}

// A component that, as it goes, destroys an object (possibly its own, possibly an ancestor).
struct destroyer_on_exit : component {
    obj_ref victim;
    ~destroyer_on_exit() override {
        if (owner.w) owner.w->destroy(victim);
    }
};

// Destroying r2 runs the component's destructor, which asks for r2 to be destroyed again while the
// first call is still at work. The nested call must not unlink, count or free anything a second
// time. r2 stands between two other roots, so a damaged sibling link would show up in the root
// list.
TEST(platform_world, destroy_from_a_component_destructor_keeps_the_tree_sound) {
    struct reentry_case {
        const char* name;
        bool victim_is_parent;  // else the object itself
    };
    for (const reentry_case& c : {reentry_case{"self", false}, reentry_case{"parent", true}}) {
        SCOPED_TRACE(c.name);
        world w;
        obj_ref r1 = w.create("r1");
        obj_ref r2 = w.create("r2");
        obj_ref kid = w.create("kid", r2);
        w.create("sibling", r2);
        obj_ref r3 = w.create("r3");
        // In the first row the component sits on r2 and names its own object. In the second it
        // sits on the child, so the request for the parent arrives from inside the parent's own
        // destruction.
        auto* d = w.add_component<destroyer_on_exit>(c.victim_is_parent ? kid : r2);
        d->victim = r2;
        w.destroy(r2);
        EXPECT_FALSE(r2.alive());
        EXPECT_FALSE(kid.alive());
        // r2, kid and sibling are gone, which leaves r1 and r3. An object counted off twice would
        // show here as a lower number.
        EXPECT_EQ(w.live_count(), 2);
        EXPECT_EQ(root_names(w), (std::vector<std::string>{"r1", "r3"}));
        EXPECT_EQ(w.find_root("r3"), r3);
        // freed slots are handed out once each
        obj_ref n1 = w.create("n1"), n2 = w.create("n2"), n3 = w.create("n3");
        // The destruction released three slots and three objects are created, so a slot that had
        // been released twice could be handed to two of them.
        EXPECT_NE(n1.slot, n2.slot);
        EXPECT_NE(n2.slot, n3.slot);
        EXPECT_NE(n1.slot, n3.slot);
        EXPECT_TRUE(r1.alive() && r3.alive());
        EXPECT_EQ(w.live_count(), 5);
    }
}

// Components that note, as they go, their name and whether the one added after them on the same
// object is still there, as the run's controller reaches into its wave field while it goes.
struct noting_on_exit : component {
    // Both lists belong to the test and are shared by the three components. They are written from
    // destructors, so they have to outlive the world.
    std::vector<std::string>* gone = nullptr;  // the names of those destroyed, in order
    std::vector<std::string>* said = nullptr;  // what each saw of the next as it went
    std::string name, next;
    ~noting_on_exit() override {
        // Whether the neighbour still exists is read from the list of names and not through a
        // pointer to it, because looking into a destroyed component would itself be undefined
        // behaviour.
        const bool next_alive = std::find(gone->begin(), gone->end(), next) == gone->end();
        // The last component has no successor: its next is empty and it notes its bare name, so
        // the alive or gone part is left out.
        said->push_back(name + (next.empty() ? "" : next_alive ? ": next alive" : ": next gone"));
        gone->push_back(name);
    }
};

// The order must not be the C++ library's: libc++ (the browser's) clears a vector from the back,
// and the run's controller then read its freed wave field as the run went back to the title.
TEST(platform_world, components_go_first_to_last_and_find_the_later_ones_alive) {
    // Components can go in two ways, by destroying an object or by destroying the world with the
    // object still in it. Both must give the same order.
    for (bool whole_world : {false, true}) {
        SCOPED_TRACE(whole_world ? "the world torn down" : "the object destroyed");
        // Declared outside the inner block, so that the notes can still be read after the world's
        // destructor has run.
        std::vector<std::string> gone, said;
        {
            world w;
            obj_ref parent = w.create("run");
            obj_ref o = w.create("play_controler", parent);
            const char* names[] = {"run", "waves", "stages"};
            for (int i = 0; i < 3; ++i) {
                auto* c = w.add_component<noting_on_exit>(o);
                c->gone = &gone;
                c->said = &said;
                c->name = names[i];
                c->next = i < 2 ? names[i + 1] : "";
            }
            if (!whole_world) {
                // It is the parent that is destroyed, so the components go as part of a
                // descendant's destruction and not of the object named in the call.
                w.destroy(parent);
                EXPECT_FALSE(o.alive());
            }
        }
        // Each component found the one added after it still there, which means that they went in
        // the order run, waves, stages. The reverse order would have given "waves: next gone" and
        // "run: next gone".
        EXPECT_EQ(said, (std::vector<std::string>{"run: next alive", "waves: next alive", "stages"}));
    }
}

// A component that, as it goes, hangs a new object under its own (dying) object.
struct spawner_on_exit : component {
    // Points at a handle in the test. The new object is created during the owner's destruction,
    // and this is how the test gets hold of it afterwards.
    obj_ref* made = nullptr;
    ~spawner_on_exit() override {
        if (owner.w) *made = owner.w->create("late", owner);
    }
};

// An object created under a dying parent can neither join the list of children being torn down nor
// be linked to a slot about to be released. The world accepts the request and places the object at
// the root level, after the existing roots.
TEST(platform_world, an_object_created_under_a_dying_parent_lands_at_the_root) {
    world w;
    obj_ref keep = w.create("keep");
    obj_ref a = w.create("a");
    obj_ref made;
    w.add_component<spawner_on_exit>(a)->made = &made;
    w.destroy(a);
    ASSERT_TRUE(made.alive());
    EXPECT_FALSE(w.parent_of(made));
    EXPECT_EQ(root_names(w), (std::vector<std::string>{"keep", "late"}));
    // keep and late remain: a was taken off the count and the new object added to it within the
    // same call.
    EXPECT_EQ(w.live_count(), 2);
    // the slot a had is free once and only once
    obj_ref n1 = w.create("n1"), n2 = w.create("n2");
    EXPECT_NE(n1.slot, n2.slot);
    // made is alive, so its slot must not be on the free list. Together with the check above, this
    // shows that a's slot was given back exactly once.
    EXPECT_NE(n1.slot, made.slot);
    EXPECT_NE(n2.slot, made.slot);
    // The late object behaves like any other root afterwards. Destroying it leaves keep, n1 and
    // n2.
    w.destroy(made);
    EXPECT_TRUE(keep.alive());
    EXPECT_EQ(w.live_count(), 3);
}

// ---------------------------------------------------------------------------------------------
// Behaviours and the frame

struct recorder : behaviour {
    // May stay null, in which case the recorder just counts.
    std::vector<std::string>* log = nullptr;
    std::string tag;
    // Called last in update, after the tag is logged, so a hook that destroys or adds objects
    // finds its own turn already on record.
    std::function<void()> on_update;
    int updates = 0, starts = 0;
    void start() override {
        ++starts;
        if (log) log->push_back(tag + ".start");
    }
    void update(float) override {
        ++updates;
        if (log) log->push_back(tag);
        if (on_update) on_update();
    }
};

// Keeps the address of the log, which must therefore exist as long as frames are run. The object
// owns the recorder, so the returned pointer dangles once that object is destroyed.
recorder* add_recorder(world& w, obj_ref o, std::vector<std::string>& log, std::string tag) {
    auto* r = w.add_component<recorder>(o);
    r->log = &log;
    r->tag = std::move(tag);
    return r;
}

// The order is that of the add_component calls over all objects. It does not follow the creation
// of the objects, and two behaviours of one object are not grouped.
TEST(platform_frame, behaviours_run_in_registration_order_and_start_once) {
    runtime rt;
    std::vector<std::string> log;
    obj_ref a = rt.objects.create("a");
    obj_ref b = rt.objects.create("b");
    add_recorder(rt.objects, b, log, "b1");
    add_recorder(rt.objects, a, log, "a1");
    add_recorder(rt.objects, b, log, "b2");
    rt.frame(1.f / 60);
    rt.frame(1.f / 60);
    // start comes directly before the behaviour's own first update and not in a separate pass
    // ahead of the updates. That is why "b1" stands before "a1.start". The second frame has
    // updates alone.
    EXPECT_EQ(log, (std::vector<std::string>{"b1.start", "b1", "a1.start", "a1", "b2.start", "b2", "b1", "a1", "b2"}));
    EXPECT_EQ(rt.frames, 2u);
}

// start is tied to the first update and not to creation: it waits until the whole chain of
// ancestors is active, and then both happen in the same frame.
TEST(platform_frame, inactive_objects_are_not_updated_and_start_late) {
    runtime rt;
    std::vector<std::string> log;
    obj_ref a = rt.objects.create("a");
    obj_ref b = rt.objects.create("b", a);
    recorder* r = add_recorder(rt.objects, b, log, "b");
    // The flag is cleared on the parent, not on the object with the behaviour, so the frame has to
    // look at the effective state.
    a->active = false;
    rt.frame(1.f / 60);
    EXPECT_EQ(r->starts, 0);
    EXPECT_EQ(r->updates, 0);
    a->active = true;
    rt.frame(1.f / 60);
    EXPECT_EQ(r->starts, 1);
    EXPECT_EQ(r->updates, 1);
}

// The list of behaviours holds plain pointers to components, so an entry must leave it together
// with its component. That includes behaviours on descendants: destroying a removes the recorders
// of both a and b.
TEST(platform_frame, destroyed_behaviours_are_unregistered) {
    runtime rt;
    std::vector<std::string> log;
    obj_ref a = rt.objects.create("a");
    obj_ref b = rt.objects.create("b", a);
    obj_ref c = rt.objects.create("c");
    add_recorder(rt.objects, a, log, "a");
    add_recorder(rt.objects, b, log, "b");
    recorder* rc = add_recorder(rt.objects, c, log, "c");
    ASSERT_EQ(rt.objects.behaviours().size(), 3u);
    rt.objects.destroy(a);
    ASSERT_EQ(rt.objects.behaviours().size(), 1u);
    EXPECT_EQ(rt.objects.behaviours()[0], rc);
    rt.frame(1.f / 60);
    EXPECT_EQ(log, (std::vector<std::string>{"c.start", "c"}));
}

// The killer is registered before the victim, so the victim's turn is still to come when it is
// destroyed. The list changes while the frame is going through it, and the third recorder shows
// that the pass carries on beyond the gap.
TEST(platform_frame, a_behaviour_destroyed_by_another_is_not_called_in_that_frame) {
    struct kill_case {
        const char* name;
        bool destroy_parent;  // the victim's parent rather than the victim's object
        bool later;           // destroy_later: the victim still runs this frame and goes at its end
    };
    const kill_case cases[] = {
        {"object", false, false},
        {"parent", true, false},
        {"later", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime rt;
        std::vector<std::string> log;
        obj_ref killer_obj = rt.objects.create("killer");
        obj_ref holder = rt.objects.create("holder");
        obj_ref victim_obj = rt.objects.create("victim", holder);
        recorder* killer = add_recorder(rt.objects, killer_obj, log, "killer");
        add_recorder(rt.objects, victim_obj, log, "victim");
        add_recorder(rt.objects, killer_obj, log, "after");
        // The hook acts in the first frame alone. In the second frame the victim is gone, and the
        // log shows an ordinary pass over the two that remain.
        bool once = false;
        killer->on_update = [&] {
            if (once) return;
            once = true;
            obj_ref target = c.destroy_parent ? holder : victim_obj;
            if (c.later) rt.objects.destroy_later(target);
            else rt.objects.destroy(target);
        };
        rt.frame(1.f / 60);
        rt.frame(1.f / 60);
        EXPECT_FALSE(victim_obj.alive());
        std::vector<std::string> want = {"killer.start", "killer", "after.start", "after", "killer", "after"};
        // With destroy_later the object stays alive up to the end of the frame, so the victim
        // still gets its start and one update in the first frame and is missing from the second.
        if (c.later)
            want = {"killer.start", "killer", "victim.start", "victim", "after.start", "after", "killer", "after"};
        EXPECT_EQ(log, want);
    }
}

TEST(platform_frame, a_behaviour_added_during_a_frame_first_runs_in_the_next) {
    // The killer replaces the victim with a new behaviour of the same type; the allocator may well
    // hand the new one the victim's address, which must not make it run in the victim's turn.
    runtime rt;
    std::vector<std::string> log;
    obj_ref killer_obj = rt.objects.create("killer");
    obj_ref victim_obj = rt.objects.create("victim");
    recorder* killer = add_recorder(rt.objects, killer_obj, log, "killer");
    add_recorder(rt.objects, victim_obj, log, "victim");
    bool once = false;
    killer->on_update = [&] {
        if (once) return;
        once = true;
        rt.objects.destroy(victim_obj);
        obj_ref n = rt.objects.create("replacement");
        add_recorder(rt.objects, n, log, "new");
    };
    rt.frame(1.f / 60);
    // Neither the victim nor its replacement ran in the first frame: one was gone before its turn,
    // the other joined after the pass had begun.
    EXPECT_EQ(log, (std::vector<std::string>{"killer.start", "killer"}));
    rt.frame(1.f / 60);
    EXPECT_EQ(log, (std::vector<std::string>{"killer.start", "killer", "killer", "new.start", "new"}));
}

// The frame itself works off the pending list, so game code that uses destroy_later needs no flush
// of its own. The request here comes from outside a frame and is picked up by the next one.
TEST(platform_frame, end_of_frame_flushes_deferred_destruction) {
    runtime rt;
    obj_ref a = rt.objects.create("a");
    rt.objects.destroy_later(a);
    EXPECT_TRUE(a.alive());
    rt.frame(1.f / 60);
    EXPECT_FALSE(a.alive());
}

// An audio source and a controller that both reach back into the runtime as they go.
struct touches_audio_on_exit : component {
    runtime* rt = nullptr;
    size_t* seen = nullptr;
    // Reads another service of the runtime from inside a destructor. This works during teardown as
    // long as the objects are destroyed before the audio system is.
    ~touches_audio_on_exit() override { *seen = rt->audio.sources().size(); }
};

TEST(platform_frame, runtime_teardown_destroys_objects_while_its_services_live) {
    // Starts at a value the case cannot produce, so a 0 at the end proves both that the destructor
    // ran and that it found no source left.
    size_t seen = 99;
    {
        runtime rt;
        obj_ref o = rt.objects.create("speaker");
        rt.audio.add_source(rt.objects, o);
        obj_ref p = rt.objects.create("controller");
        auto* t = rt.objects.add_component<touches_audio_on_exit>(p);
        t->rt = &rt;
        t->seen = &seen;
    }
    // the speaker went first (creation order), so its source had left the audio system
    EXPECT_EQ(seen, 0u);
}

// ---------------------------------------------------------------------------------------------
// Eases and tweens

TEST(platform_ease, values_at_the_ends_and_the_middle) {
    struct ease_case {
        ease e;
        const char* name;
        float at_half;
    };
    // The middle values follow from the usual formulas. in_quint is 0.5^5 = 0.03125, in_expo is
    // 2^(10 * (0.5 - 1)) = 2^-5 = 0.03125, and in_circ is 1 - sqrt(1 - 0.25) = 0.1339746. Each out
    // curve mirrors its in curve, so their middle values add up to 1, as in 0.234375 + 0.765625
    // for bounce. The in_out curves pass through 0.5.
    const ease_case cases[] = {
        {ease::linear, "linear", 0.5f},
        {ease::in_sine, "in_sine", 0.2928932f},
        {ease::out_sine, "out_sine", 0.7071068f},
        {ease::in_out_sine, "in_out_sine", 0.5f},
        {ease::in_quad, "in_quad", 0.25f},
        {ease::out_quad, "out_quad", 0.75f},
        {ease::in_out_quad, "in_out_quad", 0.5f},
        {ease::in_cubic, "in_cubic", 0.125f},
        {ease::out_cubic, "out_cubic", 0.875f},
        {ease::in_out_cubic, "in_out_cubic", 0.5f},
        {ease::in_quart, "in_quart", 0.0625f},
        {ease::out_quart, "out_quart", 0.9375f},
        {ease::in_out_quart, "in_out_quart", 0.5f},
        {ease::in_quint, "in_quint", 0.03125f},
        {ease::out_quint, "out_quint", 0.96875f},
        {ease::in_out_quint, "in_out_quint", 0.5f},
        {ease::in_expo, "in_expo", 0.03125f},
        {ease::out_expo, "out_expo", 0.96875f},
        {ease::in_out_expo, "in_out_expo", 0.5f},
        {ease::in_circ, "in_circ", 0.1339746f},
        {ease::out_circ, "out_circ", 0.8660254f},
        {ease::in_out_circ, "in_out_circ", 0.5f},
        {ease::in_back, "in_back", -0.0876975f},
        {ease::out_back, "out_back", 1.0876975f},
        {ease::in_out_back, "in_out_back", 0.5f},
        {ease::in_elastic, "in_elastic", -0.015625f},
        {ease::out_elastic, "out_elastic", 1.015625f},
        {ease::in_out_elastic, "in_out_elastic", 0.5f},
        {ease::in_bounce, "in_bounce", 0.234375f},
        {ease::out_bounce, "out_bounce", 0.765625f},
        {ease::in_out_bounce, "in_out_bounce", 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ends have to be exact even where the formula is not: the plain power for in_expo
        // gives 2^-10, about 0.001, at zero, which this tolerance rejects.
        EXPECT_NEAR(ease_value(c.e, 0), 0, 1e-5);
        EXPECT_NEAR(ease_value(c.e, 0.5f), c.at_half, 1e-4);
        EXPECT_NEAR(ease_value(c.e, 1), 1, 1e-5);
        // outside [0, 1] the ends hold
        EXPECT_NEAR(ease_value(c.e, -0.5f), 0, 1e-5);
        EXPECT_NEAR(ease_value(c.e, 1.5f), 1, 1e-5);
    }
}

TEST(platform_ease, back_eases_overshoot) {
    EXPECT_GT(ease_value(ease::out_back, 0.6f), 1.05f);
    EXPECT_LT(ease_value(ease::in_back, 0.4f), -0.05f);
    float peak = 0, peak_t = 0, dip = 1;
    // The extremes are found by sampling 1001 points. For out_back the true maximum lies at t of
    // about 0.58, where the value is 1.1, so the tolerance on peak_t allows for the rounded 0.6.
    for (int i = 0; i <= 1000; ++i) {
        float t = static_cast<float>(i) / 1000;
        float v = ease_value(ease::out_back, t);
        if (v > peak) peak = v, peak_t = t;
        dip = std::min(dip, ease_value(ease::in_back, t));
    }
    EXPECT_NEAR(peak, 1.1f, 0.01f);  // about 10% over
    EXPECT_NEAR(peak_t, 0.6f, 0.05f);
    // in_back is out_back turned about the centre, 1 - out_back(1 - t), so the overshoot of 0.1
    // above one becomes a dip of 0.1 below zero.
    EXPECT_NEAR(dip, -0.1f, 0.01f);
}

// A world with a single object and a manager that is stepped by hand, without a runtime, so that a
// case decides exactly how much time passes.
struct tween_fixture {
    world w;
    tween_manager tm;
    // Created by the member initialiser, which works because w is declared above it: members are
    // initialised in the order of declaration.
    obj_ref o = w.create("t");
    tween_def def(tween_property p, Vector3 to, float duration = 1) const {
        tween_def d;
        d.target = o;
        d.property = p;
        d.to = to;
        d.duration = duration;
        // A linear curve makes the expected value a plain fraction: after a quarter of the
        // duration, a quarter of the way.
        d.curve = ease::linear;
        return d;
    }
    void run(float seconds, float step = 0.05f) {
        // Rounded and not cut off, because a quotient that comes out slightly below a whole number
        // in float would otherwise lose a step. With the default step, 0.25 s gives 5 steps, and 0
        // s gives none.
        int n = static_cast<int>(std::lround(seconds / step));
        // The same step is passed for both clocks, so the choice between scaled and unscaled time
        // has no effect in this fixture.
        for (int i = 0; i < n; ++i) tm.update(step, step);
    }
    float x() const { return o->local_position.x; }
};

TEST(platform_tween, each_property_moves_to_its_target) {
    struct prop_case {
        const char* name;
        tween_property p;
        std::function<void(game_object&)> prepare;
        std::function<Vector3(const game_object&)> read;
        Vector3 from, to;
    };
    // Two rows need care. The rotation from 30 to 390 is interpolated as plain numbers, through
    // 210 at the half, and so makes a full turn instead of standing still. The alpha rows carry
    // their single value in x and act on whichever of the sprite renderer or the image is enabled.
    const prop_case cases[] = {
        {"position", tween_property::local_position, [](game_object& g) { g.local_position = {2, 4, 0}; },
         [](const game_object& g) { return g.local_position; }, {2, 4, 0}, {12, -6, 0}},
        {"scale", tween_property::local_scale, [](game_object&) {},
         [](const game_object& g) { return g.local_scale; }, {1, 1, 1}, {3, 0, 1}},
        {"rotation", tween_property::local_rotation, [](game_object& g) { g.local_rotation = {0, 0, 30}; },
         [](const game_object& g) { return g.local_rotation; }, {0, 0, 30}, {0, 0, 390}},
        {"sprite_alpha", tween_property::alpha,
         [](game_object& g) {
             g.renderer.enabled = true;
             g.renderer.color = {0.2f, 0.3f, 0.4f, 1};
         },
         [](const game_object& g) { return Vector3{g.renderer.color.a, 0, 0}; }, {1, 0, 0}, {0, 0, 0}},
        {"image_alpha", tween_property::alpha,
         [](game_object& g) {
             g.image.enabled = true;
             g.image.color.a = 0;
         },
         [](const game_object& g) { return Vector3{g.image.color.a, 0, 0}; }, {0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tween_fixture f;
        c.prepare(*f.o.get());
        tween_id id = f.tm.start(f.def(c.p, c.to, 1));
        f.run(0.5f);
        // Halfway through a linear tween the value is the mean of both ends. For the position row
        // that is (2, 4) and (12, -6), giving (7, -1).
        expect_near3(c.read(*f.o.get()), c.from + (c.to - c.from) * 0.5f, 1e-3f);
        EXPECT_TRUE(f.tm.running(id));
        f.run(0.5f);
        expect_near3(c.read(*f.o.get()), c.to, 1e-4f);
        EXPECT_FALSE(f.tm.running(id));
        // A finished tween is removed from the manager in the same step that completes it and does
        // not stay in the list as an idle entry.
        EXPECT_EQ(f.tm.count(), 0u);
    }
    // the alpha tween leaves the rest of the colour alone
    tween_fixture f;
    f.o->renderer.enabled = true;
    f.o->renderer.color = {0.2f, 0.3f, 0.4f, 1};
    f.tm.start(f.def(tween_property::alpha, {0.5f, 0, 0}, 0.5f));
    // Runs twice as long as the tween lasts, so time after the end must not push the value
    // further.
    f.run(1);
    EXPECT_EQ(f.o->renderer.color, Color(0.2f, 0.3f, 0.4f, 0.5f));
}

TEST(platform_tween, eased_tween_follows_its_curve) {
    tween_fixture f;
    tween_def d = f.def(tween_property::local_position, {100, 0, 0}, 1);
    d.curve = ease::out_back;
    f.tm.start(d);
    f.run(0.6f);
    EXPECT_NEAR(f.x(), 100 * ease_value(ease::out_back, 0.6f), 0.05f);
    // The curve may carry the value past its target, so the interpolation must not clamp to the
    // range between start and end.
    EXPECT_GT(f.x(), 100);
    f.run(0.4f);
    // The last step lands on the target itself, without a rounding rest from the twelve steps
    // before or the eight after.
    EXPECT_FLOAT_EQ(f.x(), 100);
}

// The starting value is taken when the play begins and not when the tween is created, so a change
// made during the delay is respected instead of being overwritten by a jump back.
TEST(platform_tween, delay_holds_and_the_start_value_is_read_when_it_ends) {
    tween_fixture f;
    tween_def d = f.def(tween_property::local_position, {10, 0, 0}, 1);
    d.delay = 0.5f;
    f.tm.start(d);
    f.run(0.25f);
    EXPECT_EQ(f.x(), 0);
    f.o->local_position.x = 4;  // moved by the game during the delay
    f.run(0.25f);
    EXPECT_NEAR(f.x(), 4, 1e-4);
    f.run(0.5f);
    // Half a second into the play, from the 4 read at the end of the delay to 10: 4 + 6 * 0.5 = 7.
    EXPECT_NEAR(f.x(), 7, 1e-3);
    // one long step crosses the delay and carries the rest into the play
    tween_fixture g;
    tween_def d2 = g.def(tween_property::local_position, {10, 0, 0}, 1);
    d2.delay = 0.5f;
    g.tm.start(d2);
    // 0.75 s minus the 0.5 s of delay leaves 0.25 s of play, so x is 2.5 after this one call.
    // Dropping the remainder would leave it at 0.
    g.tm.update(0.75f, 0.75f);
    EXPECT_NEAR(g.x(), 2.5f, 1e-4);
}

// loops counts the repeats after the first play, so 1 means two plays in all, and -1 repeats
// without end. A yoyo runs every second play backwards.
TEST(platform_tween, loops_restart_and_yoyo) {
    struct loop_case {
        const char* name;
        loop_kind kind;
        int loops;
        float at;        // seconds run
        float want;      // x at that time (from 0 to 10 over 1 s, linear)
        bool running;
    };
    // Counting plays from 0, the whole seconds give the play and the rest the position in it. At
    // 11.25 s the endless yoyo is in play 11, which is odd and runs back, so x is 7.5. At 12.25 s
    // it is in play 12, runs out again and stands at 2.5. With two loops the yoyo goes out, back
    // and out, and ends at 10 after 3 s.
    const loop_case cases[] = {
        {"restart_second_play", loop_kind::restart, 1, 1.5f, 5, true},
        {"restart_done", loop_kind::restart, 1, 2.0f, 10, false},
        {"restart_two_loops_third_play", loop_kind::restart, 2, 2.25f, 2.5f, true},
        {"yoyo_going_back", loop_kind::yoyo, 1, 1.25f, 7.5f, true},
        {"yoyo_done_at_start", loop_kind::yoyo, 1, 2.0f, 0, false},
        {"yoyo_two_loops_done_at_end", loop_kind::yoyo, 2, 3.0f, 10, false},
        {"restart_forever", loop_kind::restart, -1, 10.25f, 2.5f, true},
        {"yoyo_forever_back", loop_kind::yoyo, -1, 11.25f, 7.5f, true},
        {"yoyo_forever_out", loop_kind::yoyo, -1, 12.25f, 2.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tween_fixture f;
        tween_def d = f.def(tween_property::local_position, {10, 0, 0}, 1);
        d.loops = c.loops;
        d.looping = c.kind;
        tween_id id = f.tm.start(d);
        f.run(c.at);
        // The tolerance is wider than elsewhere because the longest row adds up 245 float steps.
        EXPECT_NEAR(f.x(), c.want, 1e-2);
        EXPECT_EQ(f.tm.running(id), c.running);
    }
}

// The value to jump to is the one the tween would have ended on if it had been left to run. It
// does not depend on how far the tween has got.
TEST(platform_tween, complete_jumps_to_the_final_value) {
    struct complete_case {
        const char* name;
        loop_kind kind;
        int loops;
        float delay;
        float run_before;
        float want;  // from 0 to 10
    };
    // For a yoyo the parity of the loops decides. One loop makes two plays, out and back, and ends
    // at 0; two loops make three plays and end at 10; three loops end at 0 again. The in_delay row
    // completes a tween that has not yet read its starting value.
    const complete_case cases[] = {
        {"before_any_step", loop_kind::restart, 0, 0, 0, 10},
        {"midway", loop_kind::restart, 0, 0, 0.3f, 10},
        {"in_delay", loop_kind::restart, 0, 1, 0.5f, 10},
        {"restart_loops", loop_kind::restart, 3, 0, 1.5f, 10},
        {"yoyo_one_loop_untouched", loop_kind::yoyo, 1, 0, 0, 0},
        {"yoyo_one_loop_coming_back", loop_kind::yoyo, 1, 0, 1.5f, 0},
        {"yoyo_two_loops_untouched", loop_kind::yoyo, 2, 0, 0, 10},
        {"yoyo_two_loops_coming_back", loop_kind::yoyo, 2, 0, 1.5f, 10},
        {"yoyo_three_loops_in_third_play", loop_kind::yoyo, 3, 0, 2.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tween_fixture f;
        tween_def d = f.def(tween_property::local_position, {10, 0, 0}, 1);
        d.loops = c.loops;
        d.looping = c.kind;
        d.delay = c.delay;
        tween_id id = f.tm.start(d);
        f.run(c.run_before);
        f.tm.complete(id);
        EXPECT_NEAR(f.x(), c.want, 1e-4);
        EXPECT_FALSE(f.tm.running(id));
        f.run(1);  // nothing moves it afterwards
        EXPECT_NEAR(f.x(), c.want, 1e-4);
    }
}

TEST(platform_tween, complete_all_and_kill_all_touch_only_their_target) {
    tween_fixture f;
    obj_ref other = f.w.create("other");
    f.tm.start(f.def(tween_property::local_position, {10, 0, 0}));
    f.tm.start(f.def(tween_property::local_scale, {2, 2, 2}));
    tween_def od = f.def(tween_property::local_position, {-10, 0, 0});
    // The definition is built for the fixture's object and then pointed at the other one, so that
    // the two targets have tweens at the same time.
    od.target = other;
    f.tm.start(od);
    f.run(0.5f);
    f.tm.complete_all(f.o);
    EXPECT_EQ(f.o->local_position, Vector3(10, 0, 0));
    EXPECT_EQ(f.o->local_scale, Vector3(2, 2, 2));
    EXPECT_EQ(f.tm.count(), 1u);
    // Killing stops a tween where it stands. Halfway to -10 that is -5, whereas completing it
    // would have written -10.
    f.tm.kill_all(other);
    EXPECT_EQ(f.tm.count(), 0u);
    EXPECT_NEAR(other->local_position.x, -5, 1e-3);
}

// A tween refers to its target by handle. If it went by slot alone, it would start to move
// whatever object is created in that slot next.
TEST(platform_tween, a_tween_on_a_destroyed_object_is_dropped) {
    tween_fixture f;
    tween_id id = f.tm.start(f.def(tween_property::local_position, {10, 0, 0}));
    tween_id id2 = f.tm.start(f.def(tween_property::local_scale, {3, 3, 3}));
    f.run(0.25f);
    obj_ref old = f.o;
    f.w.destroy(f.o);
    obj_ref reuse = f.w.create("reuse");  // takes the freed slot
    // Makes sure that the new object really sits in the old slot. Otherwise the checks that it
    // stays untouched would show nothing.
    EXPECT_EQ(reuse.slot, old.slot);
    f.tm.complete(id2);  // no crash and nothing written
    f.run(0.25f);
    EXPECT_FALSE(f.tm.running(id));
    EXPECT_EQ(f.tm.count(), 0u);
    EXPECT_EQ(reuse->local_position, Vector3(0, 0, 0));
    EXPECT_EQ(reuse->local_scale, Vector3(1, 1, 1));
    // started on an object that is already gone
    tween_def d;
    d.target = old;
    f.tm.start(d);
    f.run(0.1f);
    // A tween started on a dead target is accepted quietly and is gone after the next update.
    EXPECT_EQ(f.tm.count(), 0u);
}

TEST(platform_tween, time_scale_zero_freezes_scaled_tweens_only) {
    runtime rt;
    obj_ref a = rt.objects.create("scaled");
    obj_ref b = rt.objects.create("unscaled");
    tween_def d;
    d.target = a;
    d.to = {10, 0, 0};
    d.duration = 1;
    d.curve = ease::linear;
    rt.tweens.start(d);
    // The same definition is changed and used again for the second tween. The first one, already
    // started, must keep its own target and clock.
    d.target = b;
    d.use_unscaled_time = true;
    rt.tweens.start(d);
    rt.time_scale = 0;
    for (int i = 0; i < 30; ++i) rt.frame(1.f / 60);
    EXPECT_EQ(a->local_position.x, 0);
    // 30 frames of 1/60 s are half a second of real time, so the unscaled tween is halfway while
    // the scaled one has not moved.
    EXPECT_NEAR(b->local_position.x, 5, 1e-3);
    rt.time_scale = 2;
    for (int i = 0; i < 15; ++i) rt.frame(1.f / 60);
    // 15 more frames are 0.25 s of real time. At double speed that is 0.5 s for the scaled tween,
    // which reaches 5, while the unscaled one stands at 0.75 s and 7.5.
    EXPECT_NEAR(a->local_position.x, 5, 1e-3);
    EXPECT_NEAR(b->local_position.x, 7.5f, 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Random source

TEST(platform_random, same_seed_same_sequence) {
    random_source a(1234), b(1234), c(1235);
    // Two different seeds may agree on a single draw by chance, so it is enough that the sequences
    // part somewhere within the 200 draws.
    bool differs = false;
    for (int i = 0; i < 200; ++i) {
        uint32_t va = a.next_u32();
        EXPECT_EQ(va, b.next_u32());
        differs = differs || va != c.next_u32();
    }
    EXPECT_TRUE(differs);
    a.reseed(77);
    b.reseed(77);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(a.range_int(0, 1000), b.range_int(0, 1000));
        EXPECT_EQ(a.range_real(-1, 1), b.range_real(-1, 1));
    }
}

// The lower bound can be drawn and the upper one cannot, so {0, 1} has 0 as its single result and
// {-1, 0} has -1.
TEST(platform_random, range_int_stays_in_half_open_range) {
    struct int_case {
        int a, b;
    };
    // The row from INT_MIN to INT_MAX spans 4294967295 values, which does not fit an int. The
    // width has to be worked out in a wider or unsigned type.
    const int_case cases[] = {{0, 10}, {0, 1}, {-5, 5}, {-10, -3}, {-1, 0}, {1000, 1003}, {INT_MIN, INT_MAX}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        random_source r(42);
        // Both start at the wrong extreme, so the first draw sets them.
        int lo = INT_MAX, hi = INT_MIN;
        for (int i = 0; i < 20000; ++i) {
            int v = r.range_int(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LT(v, c.b);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Widened before subtracting, because the difference of the INT_MIN row would overflow an
        // int. Only narrow ranges are checked for completeness: with 20000 draws from a fixed
        // seed, each of a few values is expected to turn up thousands of times, while a wide range
        // cannot be covered.
        if (static_cast<long long>(c.b) - c.a <= 20) {
            EXPECT_EQ(lo, c.a);  // every value shows up in a small range
            EXPECT_EQ(hi, c.b - 1);
        }
    }
    // an empty or reversed range answers a
    const int_case empty[] = {{3, 3}, {5, 2}, {-1, -4}, {0, INT_MIN}};
    random_source r(9);
    for (const auto& c : empty)
        for (int i = 0; i < 20; ++i) EXPECT_EQ(r.range_int(c.a, c.b), c.a);
}

TEST(platform_random, range_int_is_roughly_uniform) {
    random_source r(5);
    int counts[6] = {};
    // Adding 3 turns the values -3 to 2 into the indices 0 to 5 of the six counters.
    for (int i = 0; i < 60000; ++i) ++counts[r.range_int(-3, 3) + 3];
    // 60000 draws over six values make 10000 each. The standard deviation is about 91, so a margin
    // of 500 is more than five of them and still catches a real bias.
    for (int n : counts) EXPECT_NEAR(n, 10000, 500);
}

// Unlike range_int, the range is closed: b itself may come out, but nothing beyond it.
TEST(platform_random, range_real_reaches_both_ends_and_stays_inside) {
    struct real_case {
        float a, b;
    };
    // the second pair rounds a + (b - a) above b in float arithmetic
    const real_case cases[] = {{0, 1}, {-165.955994f, 994.369629f}, {-3, -1}, {-0.25f, 0.25f}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        random_source r(3);
        float lo = c.b, hi = c.a;
        for (int i = 0; i < 200000; ++i) {
            float v = r.range_real(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LE(v, c.b);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // The tolerance grows with the width of the range. The {2, 2} row gets a tolerance of 0,
        // so there every draw has to be exactly 2.
        float tol = (c.b - c.a) * 1e-4f;
        EXPECT_NEAR(lo, c.a, tol);
        EXPECT_NEAR(hi, c.b, tol);
    }
}

TEST(platform_random, range_real_top_end_is_never_above_b) {
    // Hunt the draws that land exactly on the top of the range (one in 2^24): at that point
    // a + (b - a) * 1 rounds above b for this pair.
    const float a = -165.955994f, b = 994.369629f;
    // Two sources with the same seed are kept in step: probe shows the raw number that r is about
    // to use. This relies on range_real taking exactly one next_u32 per call. If it took more, the
    // two would drift apart and top would flag the wrong draws.
    random_source probe(11), r(11);
    int tops = 0;
    // 2^25 draws at a chance of one in 2^24 give about two hits on average.
    for (int i = 0; i < (1 << 25); ++i) {
        // The fraction is made from the upper 24 bits. All of them set, 16777215, is the largest
        // draw and stands for a fraction of 1.
        bool top = (probe.next_u32() >> 8) == (1u << 24) - 1;
        float v = r.range_real(a, b);
        if (top) {
            ++tops;
            EXPECT_EQ(v, b);
        }
        if (v > b) {
            ADD_FAILURE() << "draw " << i << " gave " << v << " above " << b;
            // Stops after the first failure, since the loop runs more than 33 million times and
            // could otherwise flood the output.
            break;
        }
    }
    EXPECT_GT(tops, 0);  // the seed does reach the top within the draws
}

// ---------------------------------------------------------------------------------------------
// Templates

// A small sprite manifest, a skeleton and a folder of templates.
struct template_fixture {
    scratch_dir dir;
    // Objects made from templates point at images that come from this library. It is declared
    // before lib and so is destroyed after it.
    sprite_library sprites;
    template_library lib;
    std::string err;
    template_fixture() {
        dir.write("manifest.json", R"({
            "sheets": {"image/kelpora_image1": ["num0", {"name": "num1", "size": [20, 30]}]},
            "resources": ["image/back1", {"name": "image/icon", "pivot": [0, 1]}]
        })");
        std::string e;
        // An ASSERT macro returns from the function it is in and cannot be used in a constructor,
        // so the failure is recorded with ADD_FAILURE and construction goes on.
        if (!sprites.load_manifest(dir.sub("manifest.json"), e)) ADD_FAILURE() << e;
        dir.write("skeletons/eff_fire.json", R"({
            "bones": [{"name": "root"}, {"name": "flame", "parent": "root", "y": 0.2}],
            "animations": {"normal": {"duration": 1.2}, "burst": {"duration": 0.5}}
        })");
    }
    // Not called by the constructor, so that a test can first write its own template and skeleton
    // files into the folder.
    bool load() { return lib.load(dir.sub("templates"), dir.sub("skeletons"), sprites, err); }
};

// Each row places one faulty file next to a good one. The load as a whole must fail without
// throwing, and the message must lead to the file and to the object or field within it.
TEST(platform_templates, load_errors_name_the_file_and_the_place) {
    struct bad_case {
        const char* name;
        const char* file;  // under templates/ or skeletons/
        const char* text;
        std::vector<std::string> expect;  // substrings of the error besides the file
    };
    // Taken together the rows also fix the accepted format. A position needs more than one number
    // and no single value stands in for the list, a bone names its parent by a string and not by
    // index, the parent must be a known bone, and an animation needs a duration above 0. The place
    // of a nested object is written as a path from the template's name, as in pf_deep/panel/ok.
    const bad_case cases[] = {
        {"invalid_json", "templates/pf_broken.json", "{\n \"name\": \"pf_broken\",\n \"children\": [\n", {"line"}},
        {"unknown_resource", "templates/pf_panel.json",
         R"({"name": "pf_panel", "children": [{"name": "icon", "sprite": {"resource": "image/nothing"}}]})",
         {"icon", "image/nothing"}},
        {"unknown_sheet_sprite", "templates/pf_panel.json",
         R"({"name": "pf_panel", "children": [{"name": "digit", "sprite": {"sheet": "image/kelpora_image1", "name": "num7"}}]})",
         {"digit", "num7"}},
        {"unknown_skeleton", "templates/pf_fx.json", R"({"name": "pf_fx", "skeleton": "eff_none"})", {"pf_fx", "eff_none"}},
        {"unknown_animation", "templates/pf_fx.json",
         R"({"name": "pf_fx", "skeleton": {"data": "eff_fire", "animation": "dance", "loop": true}})",
         {"pf_fx", "eff_fire", "dance"}},
        {"unknown_skeleton_in_object", "templates/pf_fx.json",
         R"({"name": "pf_fx", "children": [{"name": "flame", "skeleton": {"data": "eff_nothing"}}]})",
         {"flame", "eff_nothing"}},
        {"position_wrong_size", "templates/pf_pos.json",
         R"({"name": "pf_pos", "children": [{"name": "kid", "position": [1]}]})", {"kid", "position"}},
        {"position_not_numbers", "templates/pf_pos.json",
         R"({"name": "pf_pos", "children": [{"name": "kid", "position": [1, "a"]}]})", {"kid", "position"}},
        {"position_single_number", "templates/pf_pos.json", R"({"name": "pf_pos", "position": 5})", {"pf_pos", "position"}},
        {"scale_not_an_array", "templates/pf_pos.json", R"({"name": "pf_pos", "scale": "big"})", {"pf_pos", "scale"}},
        {"bad_color", "templates/pf_col.json", R"({"name": "pf_col", "sprite": {"color": [1, 1]}})", {"pf_col", "color"}},
        {"resource_not_a_string", "templates/pf_res.json",
         R"({"name": "pf_res", "children": [{"name": "pic", "sprite": {"resource": 7}}]})", {"pic", "resource"}},
        {"order_not_a_number", "templates/pf_ord.json", R"({"name": "pf_ord", "sprite": {"order": "front"}})",
         {"pf_ord", "order"}},
        {"active_not_a_bool", "templates/pf_act.json", R"({"name": "pf_act", "active": "yes"})", {"pf_act", "active"}},
        {"children_not_a_list", "templates/pf_kids.json", R"({"name": "pf_kids", "children": {"a": 1}})",
         {"pf_kids", "children"}},
        {"nested_place", "templates/pf_deep.json",
         R"({"name": "pf_deep", "children": [{"name": "panel", "children": [{"name": "ok", "image": {"resource": "image/gone"}}]}]})",
         {"pf_deep/panel/ok", "image/gone"}},
        {"skeleton_invalid_json", "skeletons/eff_bad.json", "{\"bones\": [}", {"line"}},
        {"skeleton_unknown_parent", "skeletons/eff_bad.json",
         R"({"bones": [{"name": "arm", "parent": "body"}], "animations": {}})", {"arm", "parent"}},
        {"skeleton_parent_not_a_string", "skeletons/eff_bad.json",
         R"({"bones": [{"name": "root"}, {"name": "arm", "parent": 0}], "animations": {}})", {"arm", "parent"}},
        {"skeleton_zero_duration", "skeletons/eff_bad.json",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"duration": 0}}})", {"idle", "duration"}},
        {"skeleton_number_not_a_number", "skeletons/eff_bad.json",
         R"({"bones": [{"name": "root", "x": "left"}], "animations": {}})", {"root", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        template_fixture f;
        f.dir.write("templates/pf_good.json", R"({"name": "pf_good"})");
        // write returns the full path of the file, which the error message has to contain.
        std::string path = f.dir.write(c.file, c.text);
        // Starts as true so that a load that throws, and so never assigns a result, fails the
        // check below as well.
        bool ok = true;
        EXPECT_NO_THROW(ok = f.load());
        EXPECT_FALSE(ok);
        EXPECT_NE(f.err.find(path), std::string::npos) << f.err;
        for (const auto& s : c.expect) EXPECT_NE(f.err.find(s), std::string::npos) << "wanted " << s << " in: " << f.err;
    }
}

// A template added from text has no file, so the name given to add takes its place at the front of
// the error. A child without a name is shown by its index counted from 0, so the second child
// appears as pf_added/[1].
TEST(platform_templates, add_errors_name_the_template_and_the_place) {
    struct add_case {
        const char* name;
        const char* text;
        std::vector<std::string> expect;
    };
    const add_case cases[] = {
        {"invalid_json", "{\"children\": [", {"pf_added", "line"}},
        {"unknown_resource", R"({"children": [{"name": "icon", "sprite": {"resource": "image/nothing"}}]})",
         {"pf_added/icon", "image/nothing"}},
        {"unknown_skeleton", R"({"skeleton": "eff_none"})", {"pf_added", "eff_none"}},
        {"bad_position", R"({"children": [{"name": "kid", "position": [1, 2, 3, 4]}]})", {"pf_added/kid", "position"}},
        {"unnamed_child_by_index", R"({"children": [{"name": "a"}, {"position": "x"}]})", {"pf_added/[1]", "position"}},
        {"not_an_object", "[1, 2]", {"pf_added"}},
        {"type_error", R"({"sprite": {"sheet": 3}})", {"pf_added", "sheet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        template_fixture f;
        // No template has been written at this point, so this also shows that a load that finds no
        // templates succeeds. It brings in the skeletons and sprites that the rows refer to.
        ASSERT_TRUE(f.load()) << f.err;
        bool ok = true;
        EXPECT_NO_THROW(ok = f.lib.add("pf_added", c.text, f.err));
        EXPECT_FALSE(ok);
        // A refused template must not stay behind half-built under its name.
        EXPECT_FALSE(f.lib.has("pf_added"));
        for (const auto& s : c.expect) EXPECT_NE(f.err.find(s), std::string::npos) << "wanted " << s << " in: " << f.err;
    }
}

// A library that has not been loaded knows no sprites. It can still take templates built from
// plain objects, and refuses those that name a picture instead of leaving the picture out.
TEST(platform_templates, add_without_loaded_sprites_refuses_pictures) {
    template_library lib;
    std::string err;
    EXPECT_FALSE(lib.add("pf_pic", R"({"sprite": {"resource": "image/back1"}})", err));
    EXPECT_NE(err.find("image/back1"), std::string::npos) << err;
    EXPECT_TRUE(lib.add("pf_plain", R"({"children": [{"name": "a", "position": [1, 2]}]})", err)) << err;
    world w;
    obj_ref o = lib.instantiate(w, "pf_plain", {});
    ASSERT_TRUE(o);
    // A position with two numbers gets 0 for z.
    EXPECT_EQ(w.find_child(o, "a")->local_position, Vector3(1, 2, 0));
}

TEST(platform_templates, instantiate_builds_the_tree_with_renderers_images_and_skeletons) {
    template_fixture f;
    f.dir.write("templates/pf_menu.json", R"({
        "name": "pf_menu",
        "position": [10, 20],
        "children": [
            {"name": "back", "sprite": {"resource": "image/back1", "order": 3, "color": [1, 0.5, 0.25, 0.75]},
             "scale": [2, 3], "rotation": 45},
            {"name": "panel", "active": false, "children": [
                {"name": "digit", "image": {"sheet": "image/kelpora_image1", "name": "num1"}, "position": [1, 2, 3]}
            ]},
            {"name": "fire", "skeleton": {"data": "eff_fire", "animation": "burst", "loop": false}},
            {"name": "fire_plain", "skeleton": "eff_fire"}
        ]
    })");
    ASSERT_TRUE(f.load()) << f.err;
    EXPECT_TRUE(f.lib.has("pf_menu"));
    // The skeleton is held by the library under its file name, and the players made below refer to
    // it there.
    ASSERT_NE(f.lib.skeleton("eff_fire"), nullptr);

    world w;
    obj_ref parent = w.create("scene");
    obj_ref m = f.lib.instantiate(w, "pf_menu", parent);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "pf_menu");
    EXPECT_EQ(w.parent_of(m), parent);
    EXPECT_EQ(m->local_position, Vector3(10, 20, 0));
    EXPECT_EQ(child_names(w, m), (std::vector<std::string>{"back", "panel", "fire", "fire_plain"}));

    obj_ref back = w.find_child(m, "back");
    EXPECT_TRUE(back->renderer.enabled);
    ASSERT_NE(back->renderer.image, nullptr);
    EXPECT_EQ(back->renderer.image->name, "image/back1");
    EXPECT_EQ(back->renderer.sorting_order, 3);
    EXPECT_EQ(back->renderer.color, Color(1, 0.5f, 0.25f, 0.75f));
    // "sprite" fills the renderer and "image" fills the image. An object that has one of them in
    // the template leaves the other disabled.
    EXPECT_FALSE(back->image.enabled);
    EXPECT_EQ(back->local_scale, Vector3(2, 3, 1));  // z of a 2-number scale is 1
    // A single number for the rotation turns the object about z.
    EXPECT_EQ(back->local_rotation, Vector3(0, 0, 45));

    obj_ref panel = w.find_child(m, "panel");
    EXPECT_FALSE(panel->active);
    obj_ref digit = w.find_path(m, "panel/digit");
    ASSERT_TRUE(digit);
    EXPECT_TRUE(digit->image.enabled);
    EXPECT_FALSE(digit->renderer.enabled);
    ASSERT_NE(digit->image.image, nullptr);
    EXPECT_EQ(digit->image.image->name, "num1");
    EXPECT_EQ(digit->image.image->size, Vector2(20, 30));
    EXPECT_EQ(digit->local_position, Vector3(1, 2, 3));
    // digit has no active entry of its own. It is inactive because its parent panel is.
    EXPECT_FALSE(w.active_in_hierarchy(digit));

    obj_ref fire = w.find_child(m, "fire");
    ASSERT_NE(fire->skeleton, nullptr);
    // The player shares the library's skeleton data and has no copy of its own, so the library has
    // to outlive the objects built from it.
    EXPECT_EQ(fire->skeleton->data(), f.lib.skeleton("eff_fire"));
    EXPECT_EQ(fire->skeleton->current_animation(), "burst");
    EXPECT_FALSE(fire->skeleton->loop());
    obj_ref plain = w.find_child(m, "fire_plain");
    ASSERT_NE(plain->skeleton, nullptr);
    // The short form gives just the skeleton's name, and the player then starts without an
    // animation.
    EXPECT_EQ(plain->skeleton->current_animation(), "");

    // two copies are independent
    obj_ref m2 = f.lib.instantiate(w, "pf_menu", {});
    w.find_child(m2, "back")->renderer.color.a = 0;
    EXPECT_EQ(back->renderer.color.a, 0.75f);
    // Skeleton data is shared between copies but the player is not, so each copy keeps its own
    // animation and time.
    EXPECT_NE(w.find_child(m2, "fire")->skeleton.get(), fire->skeleton.get());
    // One scene object and two copies of six objects each: pf_menu, back, panel, digit, fire and
    // fire_plain, 13 in all.
    EXPECT_EQ(w.live_count(), 1 + 2 * 6);
}

TEST(platform_templates, a_template_without_a_name_takes_its_file_name) {
    template_fixture f;
    f.dir.write("templates/pf_anon.json", R"({"children": [{"name": "a"}]})");
    f.dir.write("templates/notes.txt", "not a template");
    ASSERT_TRUE(f.load()) << f.err;
    EXPECT_EQ(f.lib.template_names(), (std::vector<std::string>{"pf_anon"}));
    world w;
    obj_ref o = f.lib.instantiate(w, "pf_anon", {});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "pf_anon");
}

// Adding under an existing name swaps the whole template and leaves a single entry in the list of
// names.
TEST(platform_templates, add_replaces_a_template_of_the_same_name) {
    template_fixture f;
    ASSERT_TRUE(f.load()) << f.err;
    ASSERT_TRUE(f.lib.add("pf_x", R"({"position": [1, 0]})", f.err)) << f.err;
    ASSERT_TRUE(f.lib.add("pf_x", R"({"position": [2, 0], "sprite": {"resource": "image/icon"}})", f.err)) << f.err;
    EXPECT_EQ(f.lib.template_names(), (std::vector<std::string>{"pf_x"}));
    world w;
    obj_ref o = f.lib.instantiate(w, "pf_x", {});
    EXPECT_EQ(o->local_position.x, 2);
    ASSERT_NE(o->renderer.image, nullptr);
    EXPECT_EQ(o->renderer.image->pivot, Vector2(0, 1));
    // a failed replacement keeps the old one
    EXPECT_FALSE(f.lib.add("pf_x", R"({"position": "no"})", f.err));
    // The new text has to be checked in full before the old template is given up, so the position
    // is still the 2 of the last good version.
    EXPECT_EQ(f.lib.instantiate(w, "pf_x", {})->local_position.x, 2);
}

TEST(platform_templates, unknown_template_answers_empty_and_logs) {
    template_fixture f;
    ASSERT_TRUE(f.load()) << f.err;
    world w;
    dev_log log;
    obj_ref parent = w.create("p");
    obj_ref o = f.lib.instantiate(w, "pf_nothing", parent, &log);
    EXPECT_FALSE(o);
    // Only the parent exists: nothing was created before the name was found to be unknown.
    EXPECT_EQ(w.live_count(), 1);
    ASSERT_EQ(log.recent().size(), 1u);
    EXPECT_NE(log.recent()[0].find("pf_nothing"), std::string::npos);
    EXPECT_FALSE(f.lib.instantiate(w, "pf_nothing", parent));  // without a log: still empty, no crash
}

// Loads the real asset folder and builds every template in it once, so a broken reference in the
// data fails here and not when the game first needs the object.
TEST(platform_templates, the_game_assets_load) {
    runtime rt;
    std::string err;
    ASSERT_TRUE(rt.load_assets(KELPORA_ASSET_DIR, err)) << err;
    EXPECT_TRUE(rt.templates.has("pf_fire"));
    EXPECT_NE(rt.sprites.in_sheet("image/kelpora_image1", "num0"), nullptr);
    for (const auto& name : rt.templates.template_names()) {
        SCOPED_TRACE(name);
        obj_ref o = rt.templates.instantiate(rt.objects, name, {}, &rt.log);
        EXPECT_TRUE(o);
        // every named animation in a template exists in its skeleton
        std::vector<obj_ref> all;
        // Gathers the object and all its descendants, because a skeleton can sit at any depth of a
        // template.
        preorder(rt.objects, o, all);
        for (obj_ref n : all) {
            // An empty name means that the template asked for no animation, so there is nothing to
            // look up.
            if (n->skeleton && !n->skeleton->current_animation().empty()) {
                EXPECT_NE(n->skeleton->data()->find_animation(n->skeleton->current_animation()), nullptr);
            }
        }
    }
    // A load or an instantiation that succeeds can still have written a complaint to the log, and
    // for the shipped data even that counts as a failure.
    EXPECT_TRUE(rt.log.recent().empty());
}

// ---------------------------------------------------------------------------------------------
// Camera

TEST(platform_camera, screen_and_world_on_a_portrait_screen) {
    camera cam;
    // Half the height of the visible world, which the full height of the screen is mapped to. Here
    // 960 pixels are 568 units, and the width follows from the shape of the screen.
    cam.half_height = 568;
    const int W = 1080, H = 1920;
    struct cam_case {
        const char* name;
        Vector2 px, world;
    };
    // 1080 / 1920 * 568 = 319.5 world units each side of the centre
    const cam_case cases[] = {
        {"centre", {540, 960}, {0, 0}},
        {"top_centre", {540, 0}, {0, 568}},
        {"bottom_centre", {540, 1920}, {0, -568}},
        {"top_left", {0, 0}, {-319.5f, 568}},
        {"bottom_right", {1080, 1920}, {319.5f, -568}},
        {"quarter", {810, 480}, {159.75f, 284}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector2 w = cam.screen_to_world(c.px, W, H);
        EXPECT_NEAR(w.x, c.world.x, 1e-3);
        EXPECT_NEAR(w.y, c.world.y, 1e-3);
        // The two conversions have to be inverses of each other, so the result goes back to the
        // pixel it came from.
        Vector2 back = cam.world_to_screen(w, W, H);
        EXPECT_NEAR(back.x, c.px.x, 1e-3);
        EXPECT_NEAR(back.y, c.px.y, 1e-3);
    }
    // the edges sit at about 320 units, the half width of the 640-unit design
    EXPECT_NEAR(cam.screen_to_world({0, 960}, W, H).x, -320, 0.5f);
    EXPECT_NEAR(cam.screen_to_world({1080, 960}, W, H).x, 320, 0.5f);

    // a moved camera shifts the world, not the screen
    cam.position = {100, -50, -10};
    Vector2 c = cam.screen_to_world({540, 960}, W, H);
    EXPECT_NEAR(c.x, 100, 1e-3);
    EXPECT_NEAR(c.y, -50, 1e-3);
    for (Vector2 p : {Vector2{0, 0}, Vector2{1079, 1}, Vector2{333, 1500}}) {
        Vector2 back = cam.world_to_screen(cam.screen_to_world(p, W, H), W, H);
        EXPECT_NEAR(back.x, p.x, 1e-2);
        EXPECT_NEAR(back.y, p.y, 1e-2);
    }
}

// ---------------------------------------------------------------------------------------------
// Device

TEST(platform_device, language_from_code) {
    struct lang_case {
        const char* code;
        language want;
    };
    // The first part of the code is compared as a whole and without regard to case, and both "-"
    // and "_" separate the parts. For Chinese a script part decides first, then the region, and a
    // bare "zh" stays undecided as chinese_other. Codes that match no known language, including
    // empty and malformed ones, end as other instead of failing.
    const lang_case cases[] = {
        {"ja", language::japanese},
        {"ja-JP", language::japanese},
        {"ja_JP", language::japanese},
        {"en", language::english},
        {"en-US", language::english},
        {"zh-Hant-TW", language::chinese_traditional},
        {"zh-Hant", language::chinese_traditional},
        {"zh-TW", language::chinese_traditional},
        {"zh-HK", language::chinese_traditional},
        {"zh_TW", language::chinese_traditional},
        {"zh-Hans-CN", language::chinese_simplified},
        {"zh-Hans-HK", language::chinese_simplified},  // the script decides over the region
        {"zh-CN", language::chinese_simplified},
        {"zh", language::chinese_other},
        {"ko-KR", language::korean},
        {"ko", language::korean},
        {"fr", language::french},
        {"fr-CA", language::french},
        {"FR-fr", language::french},
        {"de", language::other},
        {"de-DE", language::other},
        {"", language::other},
        {"-", language::other},
        {"%%garbage%%", language::other},
        {"jav", language::other},  // Javanese is not Japanese
        {"english", language::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(language_from_code(c.code), c.want);
    }
    device_state d;
    // Setting the language stores the code as it was given next to the value derived from it, so
    // the two always come from the same call.
    d.set_language("ja-JP");
    EXPECT_EQ(d.lang, language::japanese);
    EXPECT_EQ(d.language_code, "ja-JP");
}

// ---------------------------------------------------------------------------------------------
// Skeleton players

skeleton_data fire_data() {
    skeleton_data d;
    d.name = "eff_fire";
    // Each bone gives its name, the index of its parent with -1 for none, its position, its
    // rotation in degrees and its scale. The arm both turns and scales, so that the hand below it
    // shows whether the two are passed on.
    d.bones = {{"root", -1, {0, 0}, 0, {1, 1}},
               {"arm", 0, {10, 0}, 90, {2, 2}},
               {"hand", 1, {3, 0}, 0, {1, 1}}};
    d.animations = {{"idle", 1.0f}, {"burst", 0.5f}};
    return d;
}

TEST(platform_skeleton, set_animation_known_and_unknown) {
    skeleton_data d = fire_data();
    // The player works on the data through this pointer, so d has to stay in place while p is in
    // use.
    skeleton_player p(&d);
    EXPECT_EQ(p.current_animation(), "");
    EXPECT_FALSE(p.complete());
    EXPECT_TRUE(p.set_animation(0, "idle", true));
    EXPECT_EQ(p.current_animation(), "idle");
    EXPECT_TRUE(p.loop());
    p.update(0.3f);
    // An unknown name must be refused before anything is changed: the animation, its loop flag and
    // the time already played all stay as they were.
    EXPECT_FALSE(p.set_animation(0, "dance", false));  // unknown: the old one plays on
    EXPECT_EQ(p.current_animation(), "idle");
    EXPECT_TRUE(p.loop());
    EXPECT_NEAR(p.time(), 0.3f, 1e-6);
    EXPECT_FALSE(p.set_animation(1, "burst", false));  // only track 0
    EXPECT_EQ(p.current_animation(), "idle");
    EXPECT_TRUE(p.set_animation(0, "burst", false));
    // A successful change starts the new animation from the beginning and does not carry over the
    // 0.3 s of the old one.
    EXPECT_EQ(p.time(), 0);

    // A player without data is valid. It refuses every animation, and updating it does nothing.
    skeleton_player none(nullptr);
    EXPECT_FALSE(none.set_animation(0, "idle", true));
    none.update(1);
    EXPECT_FALSE(none.complete());
}

TEST(platform_skeleton, looping_wraps_and_one_shot_completes) {
    skeleton_data d = fire_data();
    skeleton_player p(&d);
    p.set_animation(0, "idle", true);
    for (int i = 0; i < 25; ++i) p.update(0.1f);
    // 25 steps of 0.1 s are 2.5 s, and in a loop of 1 s that leaves 0.5 s. A looping animation
    // does not count as complete, although it has passed its end twice.
    EXPECT_NEAR(p.time(), 0.5f, 1e-4);
    EXPECT_FALSE(p.complete());
    p.time_scale = 2;
    p.update(0.3f);
    // 0.5 s plus 0.3 s at double speed is 1.1 s, which wraps to 0.1 s.
    EXPECT_NEAR(p.time(), 0.1f, 1e-4);
    EXPECT_LT(p.time(), 1.0f);

    p.time_scale = 1;
    p.set_animation(0, "burst", false);
    p.update(0.25f);
    EXPECT_FALSE(p.complete());
    p.update(0.25f);
    // Two steps of 0.25 s reach the duration of 0.5 s exactly, since both values are exact in
    // binary. Reaching the end is enough, and the state then holds until an animation is set
    // again.
    EXPECT_TRUE(p.complete());
    p.update(1);
    EXPECT_TRUE(p.complete());
    p.set_animation(0, "burst", false);  // replaying starts over
    EXPECT_FALSE(p.complete());
}

TEST(platform_skeleton, runtime_frame_scales_animation_time) {
    runtime rt;
    skeleton_data d = fire_data();
    obj_ref o = rt.objects.create("fx");
    o->skeleton = std::make_unique<skeleton_player>(&d);
    o->skeleton->set_animation(0, "burst", false);
    rt.time_scale = 0;
    for (int i = 0; i < 60; ++i) rt.frame(1.f / 60);
    EXPECT_EQ(o->skeleton->time(), 0);
    rt.time_scale = 1;
    for (int i = 0; i < 30; ++i) rt.frame(1.f / 60);
    // 30 frames of 1/60 s add up to the 0.5 s that burst lasts. The 60 frames before them, at a
    // time scale of 0, must have added nothing.
    EXPECT_TRUE(o->skeleton->complete());
}

// Positions are in the skeleton's own space and are built from the root downwards, each bone
// passing its rotation, scale and offset on to its children.
TEST(platform_skeleton, bone_positions_compose_the_bind_pose) {
    skeleton_data d = fire_data();
    skeleton_player p(&d);
    Vector2 v;
    ASSERT_TRUE(p.bone_local_position("root", v));
    EXPECT_NEAR(v.x, 0, 1e-5);
    ASSERT_TRUE(p.bone_local_position("arm", v));
    // The arm's own turn and scale do not move its own origin, so it stays at its offset of (10,
    // 0).
    EXPECT_NEAR(v.x, 10, 1e-5);
    EXPECT_NEAR(v.y, 0, 1e-5);
    // hand: (3, 0) scaled by 2 and turned 90 degrees in the arm, then moved to (10, 0)
    ASSERT_TRUE(p.bone_local_position("hand", v));
    EXPECT_NEAR(v.x, 10, 1e-4);
    EXPECT_NEAR(v.y, 6, 1e-4);
    EXPECT_FALSE(p.bone_local_position("tail", v));
}

// ---------------------------------------------------------------------------------------------
// Sprites, scenes, buttons and the log

TEST(platform_sprites, lookup_is_exact_and_manifest_errors_name_the_file) {
    scratch_dir dir;
    std::string path = dir.write("m.json", R"({
        "sheets": {"image/kelpora_image1": ["num0", "num0", {"name": "medal1", "size": [40, 40], "texture": 2}],
                   "image/kelpora_image2": ["logo_jp"]},
        "resources": ["image/back1"]
    })");
    sprite_library lib;
    std::string err;
    ASSERT_TRUE(lib.load_manifest(path, err)) << err;
    const sprite_sheet* sh = lib.sheet("image/kelpora_image1");
    ASSERT_NE(sh, nullptr);
    // Compared by address, because the two entries of this name could not be told apart by their
    // names.
    EXPECT_EQ(lib.in_sheet("image/kelpora_image1", "num0"), &sh->sprites[0]);  // the first of equal names
    EXPECT_EQ(lib.in_sheet("image/kelpora_image1", "medal1")->size, Vector2(40, 40));
    EXPECT_EQ(lib.in_sheet("image/kelpora_image1", "medal1")->texture, 2);
    EXPECT_EQ(lib.in_sheet("image/kelpora_image1", "NUM0"), nullptr);  // case counts
    EXPECT_EQ(lib.in_sheet("image/kelpora_image1", "logo_jp"), nullptr);  // in the other sheet
    EXPECT_EQ(lib.in_sheet("image/kelpora_image3", "num0"), nullptr);
    EXPECT_NE(lib.resource("image/back1"), nullptr);
    EXPECT_EQ(lib.resource("image/back"), nullptr);
    // Sprites of a sheet and single resources are looked up separately, so a sheet's sprite is not
    // found as a resource.
    EXPECT_EQ(lib.resource("num0"), nullptr);

    struct bad_case {
        const char* name;
        const char* text;
    };
    const bad_case cases[] = {
        {"invalid_json", "{\"sheets\": "},
        {"size_one_number", R"({"resources": [{"name": "image/x", "size": [1]}]})"},
        {"texture_not_a_number", R"({"resources": [{"name": "image/x", "texture": "page0"}]})"},
        {"uv_not_numbers", R"({"resources": [{"name": "image/x", "uv": [0, 0, "a", 1]}]})"},
        {"sheet_not_a_list", R"({"sheets": {"image/kelpora_image1": "num0"}})"},
        {"sprite_without_name", R"({"resources": [{"size": [1, 1]}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a file of its own, so that the path in the message belongs to that row.
        std::string bad = dir.write(std::string(c.name) + ".json", c.text);
        sprite_library l;
        bool ok = true;
        EXPECT_NO_THROW(ok = l.load_manifest(bad, err));
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find(bad), std::string::npos) << err;
    }
    // This uses a library that has already loaded a manifest once. A file that does not exist is
    // reported by the return value and the message, like a faulty one.
    EXPECT_FALSE(lib.load_manifest(dir.sub("missing.json"), err));
    EXPECT_NE(err.find("missing.json"), std::string::npos);
}

// The two ways of leaving a scene differ in timing. Loading a name again destroys its old objects
// within the call, while unload keeps them until the frame ends, so code that is still running in
// the scene does not lose its objects halfway.
TEST(platform_scenes, load_replaces_and_unload_waits_for_the_end_of_the_frame) {
    runtime rt;
    int builds = 0;
    // The builder receives the scene's root, already created and carrying the scene's name, and
    // hangs its own objects below it. It runs once per load.
    rt.scenes.register_scene("title", [&](runtime& r, obj_ref root) {
        ++builds;
        r.objects.create("logo", root);
    });
    EXPECT_TRUE(rt.scenes.has("title"));
    obj_ref first = rt.scenes.load(rt, "title");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "title");
    EXPECT_TRUE(rt.objects.find_path(first, "logo"));
    obj_ref second = rt.scenes.load(rt, "title");  // a second load replaces the first at once
    EXPECT_FALSE(first.alive());
    EXPECT_EQ(rt.scenes.root_of("title"), second);
    EXPECT_EQ(builds, 2);
    // One root and one logo: the pair from the first load must be gone, or there would be four.
    EXPECT_EQ(rt.objects.live_count(), 2);

    rt.scenes.unload(rt, "title");
    EXPECT_TRUE(rt.scenes.loaded("title"));
    rt.frame(1.f / 60);
    EXPECT_FALSE(rt.scenes.loaded("title"));
    EXPECT_EQ(rt.objects.live_count(), 0);
    // Both loads are counted, but replacing the first scene is not counted as an unload. The
    // single unload is the explicit one.
    EXPECT_EQ(rt.scenes.loads, 2);
    EXPECT_EQ(rt.scenes.unloads, 1);
    rt.scenes.unload(rt, "title");  // nothing loaded: not counted
    EXPECT_EQ(rt.scenes.unloads, 1);

    EXPECT_FALSE(rt.scenes.load(rt, "nowhere"));
    ASSERT_FALSE(rt.log.recent().empty());
    EXPECT_NE(rt.log.recent().back().find("nowhere"), std::string::npos);
}

// A handler is registered under a button name together with an owner. press reports whether a
// handler was called, and the list got shows with which argument.
TEST(platform_ui, handlers_go_with_their_owner_and_the_input_switch) {
    runtime rt;
    obj_ref owner = rt.objects.create("panel");
    std::vector<int> got;
    rt.ui.set_handler("ok", owner, [&](int a) { got.push_back(a); });
    EXPECT_TRUE(rt.ui.press("ok", 3));
    // The switch blocks the press without removing the handler, which must still be there once
    // input is enabled again.
    rt.ui.input_enabled = false;
    EXPECT_FALSE(rt.ui.press("ok", 4));
    rt.ui.input_enabled = true;
    EXPECT_FALSE(rt.ui.press("cancel"));
    // a handler that replaces itself while it runs
    rt.ui.set_handler("again", owner, [&](int a) {
        got.push_back(a);
        // This replaces the stored function while it is being executed. press must keep the
        // running one alive until it returns, or its captures would be destroyed under it. The
        // first press adds 1 from the old handler, the second adds 101 from the new one.
        rt.ui.set_handler("again", owner, [&](int b) { got.push_back(100 + b); });
    });
    EXPECT_TRUE(rt.ui.press("again", 1));
    EXPECT_TRUE(rt.ui.press("again", 1));
    rt.objects.destroy(owner);
    EXPECT_FALSE(rt.ui.has_handler("ok"));
    EXPECT_FALSE(rt.ui.press("ok", 5));
    // The 4 pressed while input was off and the 5 pressed after the owner was destroyed are both
    // missing.
    EXPECT_EQ(got, (std::vector<int>{3, 1, 101}));
}

TEST(platform_log, history_is_bounded_and_keeps_the_newest) {
    dev_log log;
    for (int i = 0; i < 2500; ++i) log.write("line " + std::to_string(i));
    // The test asks for at most 1000 lines and at least 500, which leaves the log free to drop old
    // lines one at a time or in larger blocks.
    EXPECT_LE(log.history().size(), 1000u);
    EXPECT_GE(log.history().size(), 500u);
    EXPECT_EQ(log.history().back(), "line 2499");
    ASSERT_FALSE(log.recent().empty());
    // The recent list is separate from the history and is not cut at the same limit: after 2500
    // lines it still starts with the first one. It is emptied by clear_recent and then collects
    // again.
    EXPECT_EQ(log.recent().front(), "line 0");
    log.clear_recent();
    EXPECT_TRUE(log.recent().empty());
    log.write("after");
    EXPECT_EQ(log.recent(), (std::vector<std::string>{"after"}));
}

}  // namespace
}  // namespace kw
