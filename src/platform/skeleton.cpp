// Skeleton files and the animation player: parsing with errors that name the file and the place,
// keyframe interpolation, the cross-fade between animations and the bone and slot pose.
#include "platform/skeleton.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/asset_audit.h"
#include "platform/load_time.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/sprite.h"

namespace kw {

using nlohmann::json;

namespace {

// Turns skeleton JSON into checked data and plays it back as a pose for drawing. Parsing resolves
// bone, slot and attachment names to indexes and sprites to pointers, and stops at the first
// problem with a message in err, so playback does little checking of its own. A player points at
// that shared data and keeps its own time, mix and pose buffers. Both update and set_animation end
// in evaluate, which rebuilds the whole pose from the setup values, the timelines and the
// cross-fade. Drawing and bone queries then read the pose that the latest evaluate left.
constexpr const char* DEFAULT_SHEET = "image/kelpora_image1";

// ---------------------------------------------------------------------------------------------
// Reading
KW_LOAD_TIME_BEGIN

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// An absent key succeeds and leaves out untouched, so callers put the default there first. A null
// value is an error here, unlike in opt_name. NaN and infinity are refused because they would
// spread through every transform built from the value.
bool opt_number(const json& j, const char* key, float& out, const std::string& here, std::string& err) {
    if (!j.contains(key)) return true;
    const json& v = j[key];
    if (!v.is_number() || !std::isfinite(v.get<double>())) {
        err = here + ": " + in_quotes(key) + " must be a number";
        return false;
    }
    out = v.get<float>();
    return true;
}

// A name that may be left out or null (nothing); answers whether one was given.
bool opt_name(const json& j, const char* key, std::string& out, bool& given, const std::string& here,
              std::string& err) {
    // Absent and null both leave out as the caller set it, which lets an attachment's sprite
    // default to the attachment's own name. Where nothing and an empty string must differ, the
    // caller has to look at given.
    given = false;
    if (!j.contains(key) || j[key].is_null()) return true;
    if (!j[key].is_string()) {
        err = here + ": " + in_quotes(key) + " must be a name";
        return false;
    }
    out = j[key].get<std::string>();
    given = true;
    return true;
}

// Three numbers give an opaque colour: [0.5, 0.2, 0.1] becomes 0.5, 0.2, 0.1, 1. The values are
// not limited to 0..1 here, and out is written only once all of them have been read.
bool read_color(const json& a, Color& out, const std::string& here, std::string& err) {
    if (!a.is_array() || a.size() < 3 || a.size() > 4) {
        err = here + ": \"color\" must be 3 or 4 numbers";
        return false;
    }
    float v[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].is_number() || !std::isfinite(a[i].get<double>())) {
            err = here + ": \"color\" must be numbers";
            return false;
        }
        v[i] = a[i].get<float>();
    }
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

// x, y, rotation, scale_x, scale_y of a bone or an attachment.
bool read_placement(const json& j, Vector2& pos, float& rot, Vector2& scale, const std::string& here,
                    std::string& err) {
    // The chain stops at the first bad number, so err keeps the message for that one. Fields left
    // out keep the defaults of the bone or attachment being filled.
    return opt_number(j, "x", pos.x, here, err) && opt_number(j, "y", pos.y, here, err) &&
           opt_number(j, "rotation", rot, here, err) && opt_number(j, "scale_x", scale.x, here, err) &&
           opt_number(j, "scale_y", scale.y, here, err);
}

// A sprite reference: a path beginning with "image/" is a sprite resource, any other name a
// sprite of the sheet (the first sheet unless one is named).
const sprite* find_sprite(const sprite_library* sprites, const std::string& ref, const std::string& sheet,
                          std::string& why) {
    if (!sprites) {
        why = "no sprite library to find " + in_quotes(ref) + " in";
        return nullptr;
    }
    // The "image/" prefix counts only when no sheet is named. With a sheet given, even a reference
    // that starts with "image/" is looked up as a name inside that sheet.
    if (sheet.empty() && ref.rfind("image/", 0) == 0) {
        const sprite* s = sprites->resource(ref);
        if (!s) why = "unknown sprite resource " + in_quotes(ref);
        return s;
    }
    std::string sh = sheet.empty() ? DEFAULT_SHEET : sheet;
    const sprite* s = sprites->in_sheet(sh, ref);
    if (!s) why = "no sprite " + in_quotes(ref) + " in sheet " + in_quotes(sh);
    return s;
}

// The attachment of that name on the slot; a name the slot's attachment table lacks is taken as
// a sprite reference placed on the bone as it is.
int resolve_attachment(skeleton_slot& slot, const std::string& name, const sprite_library* sprites,
                       const std::string& here, std::string& err) {
    int a = slot.find_attachment(name);
    // The result is an index into this slot's attachments. Failure is -2 rather than -1, because
    // attachment keys use -1 for showing nothing.
    if (a >= 0) return a;
    std::string why;
    const sprite* s = find_sprite(sprites, name, "", why);
    if (!s) {
        err = here + ": attachment " + in_quotes(name) + ": " + why;
        return -2;
    }
    skeleton_attachment att;
    att.name = name;
    att.image = s;
    // The new entry is kept under its name, so a later key with the same name finds it in the
    // table instead of adding another. Keys hold indexes and not pointers, so they stay valid when
    // this vector grows.
    slot.attachments.push_back(std::move(att));
    return static_cast<int>(slot.attachments.size()) - 1;
}

// A key's curve shapes the stretch from that key to the next one, so the curve of a timeline's
// last key has no effect. Without a "curve" the key keeps its default.
bool read_curve(const json& k, skeleton_key& key, const std::string& here, std::string& err) {
    if (!k.contains("curve")) return true;
    const json& c = k["curve"];
    if (c.is_string()) {
        std::string n = c.get<std::string>();
        if (n == "linear") key.curve = skeleton_curve::linear;
        else if (n == "stepped") key.curve = skeleton_curve::stepped;
        else if (n == "smooth") key.curve = skeleton_curve::smooth;
        else {
            err = here + ": unknown interpolation " + in_quotes(n) + " (linear, stepped, smooth or 4 bezier numbers)";
            return false;
        }
        return true;
    }
    if (c.is_array() && c.size() == 4) {
        for (size_t i = 0; i < 4; ++i) {
            if (!c[i].is_number() || !std::isfinite(c[i].get<double>())) {
                err = here + ": a bezier \"curve\" must be 4 numbers";
                return false;
            }
            // The four numbers are x1, y1, x2, y2 of the two inner control points. Only the x
            // values are limited below; the y values may leave 0..1, which makes the motion
            // overshoot its target or pull back before it.
            key.bezier[i] = c[i].get<float>();
        }
        // the time handles stay inside the segment, or the curve would run back in time
        if (key.bezier[0] < 0 || key.bezier[0] > 1 || key.bezier[2] < 0 || key.bezier[2] > 1) {
            err = here + ": the bezier time handles (1st and 3rd numbers) must lie in 0..1";
            return false;
        }
        key.curve = skeleton_curve::bezier;
        return true;
    }
    err = here + ": \"curve\" must be linear, stepped, smooth or 4 bezier numbers";
    return false;
}

// Keys of one timeline: times from 0 upward in strictly increasing order, each read by value_of.
template <class F>
bool read_keys(const json& list, skeleton_timeline& tl, float& last_time, const std::string& here,
               std::string& err, F&& value_of) {
    // Shared by all timeline kinds: this function checks the list, the times and the curves, and
    // value_of reads what is particular to the kind. The timeline passed in must start empty,
    // since the order check compares with its last key.
    if (!list.is_array()) {
        err = here + ": the keys must be a list";
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const json& k = list[i];
        std::string at = here + "[" + std::to_string(i) + "]";
        if (!k.is_object()) {
            err = at + ": a key must be an object";
            return false;
        }
        skeleton_key key;
        if (!opt_number(k, "time", key.time, at, err)) return false;
        if (key.time < 0) {
            err = at + ": \"time\" must not be negative";
            return false;
        }
        // Equal times are refused as well as falling ones. segment divides by the gap between two
        // neighbouring keys, so a gap of zero would break the interpolation.
        if (!tl.keys.empty() && !(key.time > tl.keys.back().time)) {
            err = at + ": keys not in time order (" + std::to_string(key.time) + " s after " +
                  std::to_string(tl.keys.back().time) + " s)";
            return false;
        }
        if (!read_curve(k, key, at, err) || !value_of(k, key, at)) return false;
        tl.keys.push_back(key);
        // last_time is shared by all timelines of one animation and ends as its latest key, which
        // parse_impl uses for the default duration and the check against a given one.
        last_time = std::max(last_time, key.time);
    }
    return true;
}

// Adds one timeline for each bone and kind. The skeleton's bones must already be read, because
// names become indexes here and the player uses those indexes without checking them again.
bool read_bone_timelines(const json& bones, const skeleton_data& d, skeleton_animation& anim, float& last_time,
                         const std::string& here, std::string& err) {
    if (!bones.is_object()) {
        err = here + ": \"bones\" must be an object of bone names";
        return false;
    }
    for (auto& [bn, tls] : bones.items()) {
        std::string at = here + ": bone " + in_quotes(bn);
        int b = d.find_bone(bn);
        if (b < 0) {
            err = at + ": unknown bone";
            return false;
        }
        if (!tls.is_object()) {
            err = at + ": must be an object of timelines (rotate, translate, scale)";
            return false;
        }
        for (auto& [kind, keys] : tls.items()) {
            skeleton_timeline tl;
            tl.target = b;
            std::string kat = at + ": " + kind;
            bool ok = false;
            if (kind == "rotate") {
                tl.kind = skeleton_timeline_kind::rotate;
                ok = read_keys(keys, tl, last_time, kat, err, [&](const json& k, skeleton_key& key, const std::string& w) {
                    return opt_number(k, "angle", key.value[0], w, err);
                });
            } else if (kind == "translate" || kind == "scale") {
                bool scale = kind == "scale";
                tl.kind = scale ? skeleton_timeline_kind::scale : skeleton_timeline_kind::translate;
                ok = read_keys(keys, tl, last_time, kat, err, [&](const json& k, skeleton_key& key, const std::string& w) {
                    // These are the neutral values for an axis the key leaves out, since
                    // apply_timeline multiplies the setup scale but adds to the setup position. A
                    // scale key with only "x": 2 therefore doubles the width and leaves the height
                    // alone.
                    key.value[0] = key.value[1] = scale ? 1.f : 0.f;
                    return opt_number(k, "x", key.value[0], w, err) && opt_number(k, "y", key.value[1], w, err);
                });
            } else {
                err = kat + ": unknown bone timeline (rotate, translate or scale)";
                return false;
            }
            if (!ok) return false;
            // An empty key list is accepted but dropped, so the bone keeps its setup value.
            // segment reads the first and last key and needs at least one.
            if (!tl.keys.empty()) anim.timelines.push_back(std::move(tl));
        }
    }
    return true;
}

// Unlike the bone version this may change the skeleton itself: an attachment key can name a sprite
// that the slot's table lacks, and resolve_attachment then adds it to the slot.
bool read_slot_timelines(const json& slots, skeleton_data& d, skeleton_animation& anim, float& last_time,
                         const sprite_library* sprites, const std::string& here, std::string& err) {
    if (!slots.is_object()) {
        err = here + ": \"slots\" must be an object of slot names";
        return false;
    }
    for (auto& [sn, tls] : slots.items()) {
        std::string at = here + ": slot " + in_quotes(sn);
        int s = d.find_slot(sn);
        if (s < 0) {
            err = at + ": unknown slot";
            return false;
        }
        if (!tls.is_object()) {
            err = at + ": must be an object of timelines (attachment, color)";
            return false;
        }
        // The reference stays valid through the loop, because only the slot's own attachment list
        // can grow here and never the list of slots.
        skeleton_slot& slot = d.slots[static_cast<size_t>(s)];
        for (auto& [kind, keys] : tls.items()) {
            skeleton_timeline tl;
            tl.target = s;
            std::string kat = at + ": " + kind;
            bool ok = false;
            if (kind == "attachment") {
                tl.kind = skeleton_timeline_kind::attachment;
                ok = read_keys(keys, tl, last_time, kat, err, [&](const json& k, skeleton_key& key, const std::string& w) {
                    std::string name;
                    bool given = false;
                    if (!opt_name(k, "name", name, given, w, err)) return false;
                    key.curve = skeleton_curve::stepped;  // a picture cannot be halfway
                    // A key whose name is absent or null stores -1 and empties the slot from that
                    // time on. -2 means that resolve_attachment has already filled err, so the
                    // next line turns it into a failure.
                    key.attachment = given ? resolve_attachment(slot, name, sprites, w, err) : -1;
                    return key.attachment != -2;
                });
            } else if (kind == "color") {
                tl.kind = skeleton_timeline_kind::color;
                ok = read_keys(keys, tl, last_time, kat, err, [&](const json& k, skeleton_key& key, const std::string& w) {
                    if (!k.contains("color")) {
                        err = w + ": a colour key needs a \"color\"";
                        return false;
                    }
                    Color c;
                    if (!read_color(k["color"], c, w, err)) return false;
                    // Colour keys hold absolute values that replace the slot's setup colour,
                    // whereas rotate, translate and scale keys are relative to the setup pose.
                    key.value[0] = c.r, key.value[1] = c.g, key.value[2] = c.b, key.value[3] = c.a;
                    return true;
                });
            } else {
                err = kat + ": unknown slot timeline (attachment or color)";
                return false;
            }
            if (!ok) return false;
            if (!tl.keys.empty()) anim.timelines.push_back(std::move(tl));
        }
    }
    return true;
}

// Reads the parts in the order of their dependence: bones, slots on bones, attachments on slots,
// then animations that name all three. The result is returned only when everything was valid; any
// failure gives null and drops what was built so far.
std::unique_ptr<skeleton_data> parse_impl(const json& j, const std::string& name, const std::string& where,
                                          const sprite_library* sprites, std::string& err) {
    auto d = std::make_unique<skeleton_data>();
    d->name = name;
    if (!j.is_object()) {
        err = where + ": a skeleton must be an object";
        return nullptr;
    }
    if (!opt_number(j, "sprite_scale", d->sprite_scale, where, err)) return nullptr;
    if (!(d->sprite_scale > 0)) {
        err = where + ": \"sprite_scale\" must be positive";
        return nullptr;
    }

    if (j.contains("ink_tint")) {
        if (!read_color(j["ink_tint"], d->ink_tint, where + ": \"ink_tint\"", err)) return nullptr;
        // slot_draw divides the player's tint by each of these components, so a zero would make
        // that division meaningless.
        if (!(d->ink_tint.r > 0 && d->ink_tint.g > 0 && d->ink_tint.b > 0 && d->ink_tint.a > 0)) {
            err = where + ": \"ink_tint\" must be positive";
            return nullptr;
        }
    }

    if (j.contains("bones")) {
        if (!j["bones"].is_array()) {
            err = where + ": \"bones\" must be a list";
            return nullptr;
        }
        for (auto& b : j["bones"]) {
            skeleton_bone bone;
            if (!b.is_object() || !b.contains("name") || !b["name"].is_string() || b["name"].get<std::string>().empty()) {
                err = where + ": bone " + std::to_string(d->bones.size()) + " needs a \"name\"";
                return nullptr;
            }
            bone.name = b["name"].get<std::string>();
            std::string here = where + ": bone " + in_quotes(bone.name);
            // The search runs before the bone is added, so it sees only earlier bones. For the
            // same reason a bone naming itself as its parent is reported as an unknown parent
            // below.
            if (d->find_bone(bone.name) >= 0) {
                err = here + ": a second bone of that name";
                return nullptr;
            }
            std::string parent;
            bool has_parent = false;
            if (!opt_name(b, "parent", parent, has_parent, here, err)) return nullptr;
            if (has_parent) {
                // Accepting only bones already listed keeps every parent's index below its
                // child's, so evaluate can build all bone matrices in one forward pass. It also
                // rules out cycles.
                bone.parent = d->find_bone(parent);
                if (bone.parent < 0) {
                    err = here + ": unknown parent " + in_quotes(parent) + " (a parent is listed before its children)";
                    return nullptr;
                }
            }
            if (!read_placement(b, bone.position, bone.rotation, bone.scale, here, err)) return nullptr;
            d->bones.push_back(std::move(bone));
        }
    }

    // slots, then their attachment tables, then the setup attachments (which may name either)
    std::vector<std::string> setup_attachment;
    if (j.contains("slots")) {
        if (!j["slots"].is_array()) {
            err = where + ": \"slots\" must be a list";
            return nullptr;
        }
        for (auto& s : j["slots"]) {
            skeleton_slot slot;
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || s["name"].get<std::string>().empty()) {
                err = where + ": slot " + std::to_string(d->slots.size()) + " needs a \"name\"";
                return nullptr;
            }
            slot.name = s["name"].get<std::string>();
            std::string here = where + ": slot " + in_quotes(slot.name);
            if (d->find_slot(slot.name) >= 0) {
                err = here + ": a second slot of that name";
                return nullptr;
            }
            std::string bone, att;
            bool has_bone = false, has_att = false;
            if (!opt_name(s, "bone", bone, has_bone, here, err) || !opt_name(s, "attachment", att, has_att, here, err))
                return nullptr;
            if (!has_bone) {
                err = here + ": needs a \"bone\"";
                return nullptr;
            }
            slot.bone = d->find_bone(bone);
            if (slot.bone < 0) {
                err = here + ": unknown bone " + in_quotes(bone);
                return nullptr;
            }
            if (s.contains("color") && !read_color(s["color"], slot.color, here, err)) return nullptr;
            d->slots.push_back(std::move(slot));
            // Runs parallel to d->slots, one entry for each slot, with an empty string for no
            // attachment. The names wait here because the attachment tables they may refer to have
            // not been read yet.
            setup_attachment.push_back(has_att ? att : std::string());
        }
    }
    if (j.contains("attachments")) {
        const json& all = j["attachments"];
        if (!all.is_object()) {
            err = where + ": \"attachments\" must be an object of slot names";
            return nullptr;
        }
        // The json type used here keeps object keys sorted, so attachments get their indexes in
        // name order and not in file order.
        for (auto& [sn, table] : all.items()) {
            std::string here = where + ": attachments of slot " + in_quotes(sn);
            int s = d->find_slot(sn);
            if (s < 0) {
                err = here + ": unknown slot";
                return nullptr;
            }
            if (!table.is_object()) {
                err = here + ": must be an object of attachment names";
                return nullptr;
            }
            skeleton_slot& slot = d->slots[static_cast<size_t>(s)];
            for (auto& [an, a] : table.items()) {
                std::string at = here + ": " + in_quotes(an);
                if (!a.is_object()) {
                    err = at + ": an attachment must be an object";
                    return nullptr;
                }
                skeleton_attachment att;
                att.name = an;
                // The sprite reference starts as the attachment's own name, so "sprite" is needed
                // only where the two differ. opt_name leaves ref alone when the key is absent.
                std::string ref = an, sheet;
                bool given = false;
                if (!opt_name(a, "sprite", ref, given, at, err) || !opt_name(a, "sheet", sheet, given, at, err) ||
                    !read_placement(a, att.position, att.rotation, att.scale, at, err))
                    return nullptr;
                std::string why;
                att.image = find_sprite(sprites, ref, sheet, why);
                if (!att.image) {
                    err = at + ": " + why;
                    return nullptr;
                }
                slot.attachments.push_back(std::move(att));
            }
        }
    }
    for (size_t s = 0; s < d->slots.size(); ++s) {
        if (setup_attachment[s].empty()) continue;
        // Must come after the tables: resolving earlier would take the name for a sprite reference
        // and miss the placement that the table gives it.
        int a = resolve_attachment(d->slots[s], setup_attachment[s], sprites, where + ": slot " + in_quotes(d->slots[s].name),
                                   err);
        if (a < 0) return nullptr;
        d->slots[s].attachment = a;
    }

    if (j.contains("animations")) {
        if (!j["animations"].is_object()) {
            err = where + ": \"animations\" must be an object of named animations";
            return nullptr;
        }
        for (auto& [an, a] : j["animations"].items()) {
            skeleton_animation anim;
            anim.name = an;
            std::string here = where + ": animation " + in_quotes(an);
            if (!a.is_object()) {
                err = here + ": an animation must be an object";
                return nullptr;
            }
            // Starts again for each animation and gathers the latest key time over all its bone
            // and slot timelines.
            float last_time = 0;
            if (a.contains("bones") && !read_bone_timelines(a["bones"], *d, anim, last_time, here, err)) return nullptr;
            if (a.contains("slots") && !read_slot_timelines(a["slots"], *d, anim, last_time, sprites, here, err))
                return nullptr;
            // without a duration the animation ends on its last key (1 s when it has none)
            anim.duration = last_time > 0 ? last_time : 1.f;
            // A given duration overrides the default set above. With the last key at 0.8 s, a
            // duration of 1.2 holds the final pose for 0.4 s, while 0.5 is refused below because
            // the last key could never be reached.
            if (!opt_number(a, "duration", anim.duration, here, err)) return nullptr;
            if (!(anim.duration > 0)) {
                err = here + ": needs a positive \"duration\"";
                return nullptr;
            }
            if (last_time > anim.duration) {
                err = here + ": a key at " + std::to_string(last_time) + " s lies past the \"duration\" of " +
                      std::to_string(anim.duration) + " s";
                return nullptr;
            }
            d->animations.push_back(std::move(anim));
        }
    }
    return d;
}

KW_LOAD_TIME_END

// ---------------------------------------------------------------------------------------------
// Evaluation

// y of the bezier (0,0) (x1,y1) (x2,y2) (1,1) where its x is u; x rises with the parameter
// because both time handles lie in 0..1, so halving the interval finds it.
float bezier_at(const float* c, float u) {
    // One coordinate of the curve at parameter s. The end points 0 and 1 are built in, so only the
    // two inner control values are passed, and the same function serves for x and for y.
    auto coord = [](float p1, float p2, float s) {
        float r = 1 - s;
        return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
    };
    float lo = 0, hi = 1;
    // Each round halves the interval, so 24 rounds leave a width of about 0.00000006, near the
    // precision of a float. A fixed count also means the loop ends for any input.
    for (int i = 0; i < 24; ++i) {
        float mid = (lo + hi) * 0.5f;
        if (coord(c[0], c[2], mid) < u) lo = mid;
        else hi = mid;
    }
    return coord(c[1], c[3], (lo + hi) * 0.5f);
}

// Maps the even progress u through a segment to the share of the change made so far. Stepped
// answers 0, which holds the first key's value until the next key is reached; smooth starts and
// ends gently, for example 0.25 becomes 0.15625.
float eased(const skeleton_key& k, float u) {
    switch (k.curve) {
        case skeleton_curve::linear: return u;
        case skeleton_curve::stepped: return 0;
        case skeleton_curve::smooth: return u * u * (3 - 2 * u);
        case skeleton_curve::bezier: return bezier_at(k.bezier, u);
    }
    return u;
}

// The key whose segment holds t and how far along it the value has come (0 before the first
// key and on the last one).
const skeleton_key* segment(const std::vector<skeleton_key>& keys, float t, const skeleton_key*& next, float& f) {
    // next stays null outside the keyed range, which tells the caller to take the key's value as
    // it is. keys must not be empty.
    next = nullptr;
    f = 0;
    if (t <= keys.front().time) return &keys.front();
    if (t >= keys.back().time) return &keys.back();
    // Finds the first key later than t. The two early returns guarantee that this key and the one
    // before it exist. With keys at 0, 1 and 3 s and t = 2, b is the key at 3, a the key at 1, and
    // the even progress is 0.5.
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float v, const skeleton_key& k) { return v < k.time; });
    const skeleton_key& b = *it;
    const skeleton_key& a = *(it - 1);
    next = &b;
    f = eased(a, (t - a.time) / (b.time - a.time));
    return &a;
}

// f is not clamped, so a bezier that overshoots carries the value beyond b.
float lerp(float a, float b, float f) { return a + (b - a) * f; }

// The turn from a to b the short way round, in degrees.
float angle_lerp(float a, float b, float f) {
    // From 350 to 10 the difference is -340, which becomes 20, so halfway gives 360 and not 180.
    // The result is not wrapped back into 0..360, which does not matter to a sine or cosine.
    float dlt = std::fmod(b - a, 360.f);
    if (dlt > 180) dlt -= 360;
    if (dlt < -180) dlt += 360;
    return a + dlt * f;
}

}  // namespace

std::unique_ptr<skeleton_data> parse_skeleton_json(const json& j, const std::string& name, const std::string& where,
                                                   const sprite_library* sprites, std::string& err) {
    try {
        // Expected mistakes come back as null with err set. The catch turns exceptions of the JSON
        // library into the same kind of answer, so callers have one way of failing to handle.
        return parse_impl(j, name, where, sprites, err);
    } catch (const json::exception& e) {  // a check missed above still names the file
        err = where + ": " + e.what();
        return nullptr;
    }
}

// Syntax errors are caught here and reported under where; text that parses goes on to
// parse_skeleton_json for the checks of its content.
std::unique_ptr<skeleton_data> parse_skeleton_text(std::string_view text, const std::string& name,
                                                   const std::string& where, const sprite_library* sprites,
                                                   std::string& err) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        err = where + ": " + e.what();
        return nullptr;
    }
    return parse_skeleton_json(j, name, where, sprites, err);
}

// Applies scale first, then rotation, then the move. With 90 degrees, scale (2, 1) and no move,
// the point (1, 0) lands on (0, 2).
affine2 affine2::trs(Vector2 t, float rotation_deg, Vector2 s) {
    float c = cos_deg(rotation_deg), n = sin_deg(rotation_deg);
    return {c * s.x, n * s.x, -n * s.y, c * s.y, t.x, t.y};
}

// The product applies o first and this one second, so a child's world matrix is the parent's times
// its own. Swapping the operands would move children in the wrong space.
affine2 affine2::operator*(const affine2& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
            b * o.tx + d * o.ty + ty};
}

// The player keeps only a pointer, so the data must outlive it. The buffers are sized once to
// match the bones and slots, and evaluate fills them with the setup pose, so the player can be
// drawn before any animation is set.
skeleton_player::skeleton_player(const skeleton_data* data) : data_(data) {
    if (data_) {
        local_.resize(data_->bones.size());
        mix_from_.resize(data_->bones.size());
        world_.resize(data_->bones.size());
        slot_attachment_.resize(data_->slots.size());
        slot_color_.resize(data_->slots.size());
        mix_from_color_.resize(data_->slots.size());
    }
    evaluate();
}

// Returns to the setup pose with default speed, mix and tint, keeping the same skeleton and
// buffers. The animation and the mix length must be cleared before evaluate, or the old pose would
// be built again.
void skeleton_player::restart() {
    anim_ = nullptr;
    loop_ = false;
    time_ = 0;
    mix_time_ = 0;
    mix_length_ = 0;
    time_scale = 1;
    mix_duration = 0;
    tint = WHITE;
    evaluate();
}

// Only track 0 exists. An unknown name is recorded as a miss and leaves the running animation as
// it was. Setting the animation that already plays starts it again from time 0.
bool skeleton_player::set_animation(int track, std::string_view name, bool loop) {
    if (track != 0) return false;
    const skeleton_animation* a = data_ ? data_->find_animation(name) : nullptr;
    if (!a) {
        asset_miss(asset_kind::animation, data_ ? std::string_view(data_->name) : std::string_view(), name);
        return false;
    }
    // cross-fade from the pose as it stands now, itself perhaps halfway through a mix
    if (anim_ && mix_duration > 0) {
        // The old pose is frozen as a copy, and the old animation does not run on during the fade.
        // This must happen before evaluate overwrites local_ and slot_color_. The first animation
        // after construction or restart has nothing to fade from and shows at once.
        std::copy(local_.begin(), local_.end(), mix_from_.begin());
        std::copy(slot_color_.begin(), slot_color_.end(), mix_from_color_.begin());
        mix_length_ = mix_duration;
        mix_time_ = 0;
    } else {
        mix_length_ = 0;
    }
    anim_ = a;
    loop_ = loop;
    time_ = 0;
    evaluate();
    return true;
}

void skeleton_player::update(float dt) {
    if (!anim_) return;
    // The player's time scale governs the cross-fade as well as the animation, so a scale of 0
    // freezes both.
    float step = dt * time_scale;
    float d = anim_->duration;
    time_ += step;
    if (loop_) {
        // With a duration of 2 s, 2.2 wraps to 0.2. When time runs backwards fmod keeps the sign,
        // so -0.2 gets the duration added and becomes 1.8.
        time_ = std::fmod(time_, d);
        if (time_ < 0) time_ += d;
    } else {
        time_ = std::clamp(time_, 0.f, d);
    }
    if (mix_length_ > 0) {
        mix_time_ += step;
        // Ending the mix before evaluate makes this very update show the new animation's pose
        // without any blending.
        if (mix_time_ >= mix_length_) mix_length_ = 0;
    }
    evaluate();
}

const std::string& skeleton_player::current_animation() const {
    // The name is returned by reference, so the empty answer needs a string that outlives the
    // call.
    static const std::string none;
    return anim_ ? anim_->name : none;
}

// update clamps a one-shot animation to exactly its duration, so the comparison is met at the end.
// A looping animation is never complete.
bool skeleton_player::complete() const { return anim_ && !loop_ && time_ >= anim_->duration; }

void skeleton_player::apply_timeline(const skeleton_timeline& tl, float t) {
    if (tl.keys.empty()) return;
    const skeleton_key* next = nullptr;
    float f = 0;
    const skeleton_key* k = segment(tl.keys, t, next, f);
    // Rotation keys are blended as plain numbers and not the short way round, so keys of 0 and 720
    // degrees make two full turns.
    auto value = [&](int i) { return next ? lerp(k->value[i], next->value[i], f) : k->value[i]; };
    size_t i = static_cast<size_t>(tl.target);
    switch (tl.kind) {
        case skeleton_timeline_kind::rotate:
            local_[i].rotation = data_->bones[i].rotation + value(0);
            break;
        case skeleton_timeline_kind::translate:
            local_[i].position = data_->bones[i].position + Vector2{value(0), value(1)};
            break;
        case skeleton_timeline_kind::scale:
            local_[i].scale = {data_->bones[i].scale.x * value(0), data_->bones[i].scale.y * value(1)};
            break;
        case skeleton_timeline_kind::attachment:
            // Takes the attachment of the key at or before t and ignores the progress, so the
            // picture changes exactly at a key. Before the first key that key's picture already
            // shows.
            slot_attachment_[i] = k->attachment;
            break;
        case skeleton_timeline_kind::color:
            slot_color_[i] = {value(0), value(1), value(2), value(3)};
            break;
    }
}

void skeleton_player::evaluate() {
    if (!data_) return;
    const auto& bones = data_->bones;
    // Every evaluation starts from the setup pose, so a bone or slot without a timeline in the
    // current animation returns to its setup value and nothing is left over from the previous
    // animation.
    for (size_t i = 0; i < bones.size(); ++i) local_[i] = {bones[i].position, bones[i].rotation, bones[i].scale};
    for (size_t s = 0; s < data_->slots.size(); ++s) {
        slot_attachment_[s] = data_->slots[s].attachment;
        slot_color_[s] = data_->slots[s].color;
    }
    if (anim_)
        for (const skeleton_timeline& tl : anim_->timelines) apply_timeline(tl, time_);
    if (mix_length_ > 0) {
        // attachments switch at once; transforms and colours travel from the old pose
        float f = std::clamp(mix_time_ / mix_length_, 0.f, 1.f);
        for (size_t i = 0; i < bones.size(); ++i) {
            const bone_pose& from = mix_from_[i];
            bone_pose& to = local_[i];
            to.position = {lerp(from.position.x, to.position.x, f), lerp(from.position.y, to.position.y, f)};
            // Here the short way round is right, because the two angles come from unrelated poses
            // and may lie whole turns apart.
            to.rotation = angle_lerp(from.rotation, to.rotation, f);
            to.scale = {lerp(from.scale.x, to.scale.x, f), lerp(from.scale.y, to.scale.y, f)};
        }
        for (size_t s = 0; s < slot_color_.size(); ++s) {
            Color a = mix_from_color_[s], &b = slot_color_[s];
            b = {lerp(a.r, b.r, f), lerp(a.g, b.g, f), lerp(a.b, b.b, f), lerp(a.a, b.a, f)};
        }
    }
    // Matrices are built after the blend, so children follow their parents' blended transforms.
    // Blending finished matrices instead would distort rotating bones.
    for (size_t i = 0; i < bones.size(); ++i) {
        const bone_pose& p = local_[i];
        affine2 m = affine2::trs(p.position, p.rotation, p.scale);
        int parent = bones[i].parent;
        // parents come first; a bone naming a later one is treated as a root
        world_[i] = (parent >= 0 && static_cast<size_t>(parent) < i) ? world_[static_cast<size_t>(parent)] * m : m;
    }
}

// Needs a player with data and a slot index within its slots; neither is checked. An empty slot
// gets its colour but no image or transform from here.
skeleton_slot_draw skeleton_player::slot_draw(size_t slot) const {
    skeleton_slot_draw out;
    const skeleton_slot& s = data_->slots[slot];
    int a = slot_attachment_[slot];
    const Color& ink = data_->ink_tint;
    if (ink == WHITE) {
        out.color = slot_color_[slot] * tint;
    } else {
        // The tint is taken relative to ink_tint and capped at 1. With an ink of 0.5, a tint of
        // 0.5 gives 1 and leaves the slot colour as it is, 0.25 gives 0.5, and 1 would give 2 but
        // stays at 1.
        const Color rel{std::min(1.f, tint.r / ink.r), std::min(1.f, tint.g / ink.g), std::min(1.f, tint.b / ink.b),
                        std::min(1.f, tint.a / ink.a)};
        out.color = slot_color_[slot] * rel;
    }
    if (a < 0 || static_cast<size_t>(a) >= s.attachments.size()) return out;
    const skeleton_attachment& att = s.attachments[static_cast<size_t>(a)];
    out.image = att.image;
    float k = data_->sprite_scale;
    // sprite_scale resizes only the picture. The attachment's position is in bone units and is not
    // multiplied, so changing the scale does not shift the picture's anchor on the bone.
    out.transform = world_[static_cast<size_t>(s.bone)] *
                    affine2::trs(att.position, att.rotation, {att.scale.x * k, att.scale.y * k});
    return out;
}

bool skeleton_player::bone_local_position(std::string_view bone, Vector2& out) const {
    if (!data_) return false;
    int i = data_->find_bone(bone);
    if (i < 0) {
        asset_miss(asset_kind::bone, data_->name, bone);
        return false;
    }
    // The position is in the skeleton's own space, as of the latest evaluate and with any running
    // mix included. out is left alone when the bone is unknown.
    out = world_[static_cast<size_t>(i)].translation();
    return true;
}

bool skeleton_player::bone_position(std::string_view bone, const mat4& owner_world, Vector3& out) const {
    Vector2 p;
    if (!bone_local_position(bone, p)) return false;
    // The skeleton is flat, so the bone enters the owner's matrix with z = 0; any depth in the
    // result comes from the owner.
    out = owner_world.apply({p.x, p.y, 0});
    return true;
}

bool bone_world_position(const world& w, const obj_ref& owner, std::string_view bone, Vector3& out) {
    const game_object* g = owner.get();
    // An object that is gone or has no skeleton is a quiet false, while an unknown bone is also
    // recorded as a miss further down.
    if (!g || !g->skeleton) return false;
    return g->skeleton->bone_position(bone, w.world_matrix(owner), out);
}

void play_animation(game_object& g, std::string_view name, bool loop, std::optional<float> time_scale,
                    std::optional<float> mix) {
    skeleton_player* s = g.skeleton.get();
    if (!s) return;
    // The mix must be set before set_animation, which reads it to decide on the cross-fade. It
    // stays on the player for later calls that leave mix out, and so does the time scale, which is
    // applied even when the name is unknown.
    if (mix) s->mix_duration = *mix;
    s->set_animation(0, name, loop);
    if (time_scale) s->time_scale = *time_scale;
}

}  // namespace kw
