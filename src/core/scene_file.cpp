// The scene files' reader: a scene's objects in the template format with the scene's own
// canvas, button and furigana keys, the frame every scene controller expects, and the lookups by
// name the scene builders use.
#include "core/scene_file.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "core/ruby_text.h"
#include "platform/file_read.h"
#include "platform/runtime.h"

namespace kw {

namespace {

using nlohmann::json;

// Turns a scene's JSON file into live objects in two passes. The first pass checks each entry's
// canvas, button and ruby keys and hands the entry to a template library local to the call; the
// second instantiates the entries under the scene root and adds the matching components. Nothing
// is instantiated until the whole list has been accepted, so a rejected file leaves no half-built
// scene. The frame builder runs this, logs a failure and then fills in the named objects that are
// still absent. The two searches walk the finished object tree.
std::string node_name(const json& j, const std::string& fallback) {
    if (j.is_object() && j.contains("name") && j["name"].is_string()) return j["name"].get<std::string>();
    return fallback;
}

// Checks the scene's own keys of a node and its children; place is the path of names.
bool check_extras(const json& j, const std::string& where, const std::string& place, std::string& err) {
    // The path prefixes every message. The walk checks a node before its children and stops at the
    // first fault, so err describes one problem only. attach_extras reads the same keys without
    // type tests and relies on this check having passed.
    const std::string here = where + ": \"" + place + "\"";
    if (!j.is_object()) {
        err = here + ": an object must be a JSON object";
        return false;
    }
    if (j.contains("canvas")) {
        const json& c = j["canvas"];
        // "order" may be left out; attach_extras then uses 0.
        if (!c.is_object() || (c.contains("order") && !c["order"].is_number_integer())) {
            err = here + ": \"canvas\" must be an object with a whole number \"order\"";
            return false;
        }
    }
    if (j.contains("button")) {
        const json& b = j["button"];
        // The order of these tests matters: reading an absent key of a const json is undefined,
        // and get<std::string> throws on another type.
        if (!b.is_object() || !b.contains("handler") || !b["handler"].is_string() ||
            b["handler"].get<std::string>().empty()) {
            err = here + ": \"button\" needs a \"handler\" name";
            return false;
        }
        if (b.contains("arg") && !b["arg"].is_number_integer()) {
            err = here + ": \"button\": \"arg\" must be a whole number";
            return false;
        }
        if (!j.contains("image")) {
            err = here + ": a \"button\" needs an \"image\" (its touch area)";
            return false;
        }
    }
    // "ruby": false is accepted on any object; only true requires a label.
    if (j.contains("ruby") && (!j["ruby"].is_boolean() || (j["ruby"].get<bool>() && !j.contains("label")))) {
        err = here + ": \"ruby\" must be true or false, and only on an object with a \"label\"";
        return false;
    }
    if (j.contains("children") && j["children"].is_array()) {
        size_t i = 0;
        for (const json& c : j["children"]) {
            // An unnamed child is known by its index: the third child of "menu" becomes
            // "menu/[2]".
            std::string child = place + "/" + node_name(c, "[" + std::to_string(i) + "]");
            if (!check_extras(c, where, child, err)) return false;
            ++i;
        }
    }
    return true;
}

// Adds the scene's components to a built object and its children, in the order the template
// built them.
void attach_extras(runtime& rt, const json& j, obj_ref o) {
    // An entry that produced no object is skipped along with its children.
    if (!o) return;
    if (j.contains("canvas")) {
        ui_canvas* c = rt.objects.add_component<ui_canvas>(o);
        c->sorting_order = j["canvas"].value("order", 0);
    }
    if (j.contains("button")) {
        ui_button* b = rt.objects.add_component<ui_button>(o);
        b->handler = j["button"]["handler"].get<std::string>();
        b->arg = j["button"].value("arg", 0);
    }
    if (j.value("ruby", false)) ruby_text::attach(rt, o);
    if (!j.contains("children")) return;
    // The children are listed first so that entry i can be paired with built child i, and so that
    // the recursion, which adds components, runs outside the walk.
    std::vector<obj_ref> kids;
    rt.objects.for_each_child(o, [&](obj_ref c) { kids.push_back(c); });
    size_t i = 0;
    for (const json& c : j["children"]) {
        // Entries beyond the number of built children are passed over instead of indexing past the
        // list.
        if (i < kids.size()) attach_extras(rt, c, kids[i]);
        ++i;
    }
}

}  // namespace

// The object o itself is not tested, and an empty reference means no match. A node is compared
// before its children, so a parent wins over a descendant of the same name.
obj_ref find_below(const runtime& rt, obj_ref o, std::string_view name) {
    obj_ref found;
    std::function<void(obj_ref)> walk = [&](obj_ref c) {
        // The callback cannot end the walk, so later visits return here and the first match
        // stands.
        if (found) return;
        if (c->name == name) {
            found = c;
            return;
        }
        rt.objects.for_each_child(c, walk);
    };
    rt.objects.for_each_child(o, walk);
    return found;
}

// An empty or dead group gives an empty reference. The group's own button takes precedence over
// those below it.
obj_ref button_of(const runtime& rt, obj_ref group) {
    game_object* g = group.get();
    if (!g) return {};
    if (g->get_component<ui_button>()) return group;
    obj_ref found;
    std::function<void(obj_ref)> walk = [&](obj_ref c) {
        if (found) return;
        if (c->get_component<ui_button>()) {
            found = c;
            return;
        }
        rt.objects.for_each_child(c, walk);
    };
    rt.objects.for_each_child(group, walk);
    return found;
}

bool build_play_objects(runtime& rt, const std::string& path, obj_ref scene_root, std::string& err) {
    std::string text;
    if (!read_whole_file(path, text)) {
        err = path + ": cannot be opened";
        return false;
    }
    json j;
    // The parser throws on malformed text; the exception is turned into err and false here.
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        err = path + ": " + e.what();
        return false;
    }
    if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array()) {
        err = path + ": needs an \"objects\" list";
        return false;
    }
    // a library of its own: the scene's objects are not templates anyone instantiates by name
    template_library lib;
    if (!lib.load("", "", rt.sprites, err)) return false;
    const json& objects = j["objects"];
    std::vector<std::string> names;
    for (size_t i = 0; i < objects.size(); ++i) {
        const json& o = objects[i];
        const std::string place = node_name(o, "objects[" + std::to_string(i) + "]");
        if (!check_extras(o, path, place, err)) return false;
        // the template parser names the file and the object in its messages
        const std::string key = path + "#" + std::to_string(i);
        std::string e2;
        if (!lib.add(key, o.dump(), e2)) {
            // lib.add names the entry by its key; name the file instead
            const std::string prefix = key;
            // With path "a.json" and key "a.json#3", the message "a.json#3: bad" becomes "a.json:
            // bad". A message that does not start with the key is kept whole.
            err = e2.compare(0, prefix.size(), prefix) == 0 ? path + e2.substr(prefix.size()) : e2;
            return false;
        }
        names.push_back(key);
    }
    // names and objects share their indices, since the loop above either pushed a key or returned.
    // An empty result from instantiate does not make the build fail.
    for (size_t i = 0; i < names.size(); ++i) {
        obj_ref o = lib.instantiate(rt.objects, names[i], scene_root, &rt.log);
        attach_extras(rt, objects[i], o);
    }
    return true;
}

void build_scene_frame(runtime& rt, obj_ref scene_root, const std::string& file, const char* scene,
                       const char* camera_name, const char* canvas_name) {
    std::string err;
    if (!build_play_objects(rt, rt.asset_dir + "/scenes/" + file, scene_root, err))
        rt.log.write(std::string(scene) + " scene: " + err + ": the scene goes on without its pictures and buttons");
    // Each object is looked for before it is created, so one supplied by the file is kept and not
    // doubled.
    if (!rt.objects.find_child(scene_root, "root")) rt.objects.create("root", scene_root);
    if (!rt.objects.find_child(scene_root, camera_name)) rt.objects.create(camera_name, scene_root);
    // Only a canvas object created here is given a ui_canvas; one found by name is left as it is.
    if (!rt.objects.find_child(scene_root, canvas_name)) {
        obj_ref c = rt.objects.create(canvas_name, scene_root);
        rt.objects.add_component<ui_canvas>(c);
    }
}

}  // namespace kw
