// Furigana: cutting the reading markup and placing the readings over their base characters.
#include "core/ruby_text.h"

#include <algorithm>

#include "platform/runtime.h"
#include "platform/text.h"

namespace kw {

// Shows small reading texts above a label's characters. enable hooks into the label, has cut_ruby
// strip the markup and note the range of each base, and creates a child object per reading; the
// label's next glyph rebuild goes through modify_vertices, which places them. ruby_d[i] and
// ruby_txt[i] belong to the same reading, and ruby_alot bounds the entries in use.
ruby_text::ruby_text(runtime& rt_) : rt(rt_) {}

ruby_text::~ruby_text() {
    destroy_readings();
    // Only a hook that still points here is cleared: another modifier may have taken the slot, and
    // a stale pointer would outlive this component.
    if (game_object* g = owner.get())
        if (g->label && g->label->modifier == this) g->label->modifier = nullptr;
}

ruby_text* ruby_text::attach(runtime& rt, obj_ref label) {
    if (!label.alive()) return nullptr;
    ruby_text* r = rt.objects.add_component<ruby_text>(label, rt);
    r->bind();
    return r;
}

void ruby_text::bind() {
    if (game_object* g = owner.get())
        if (g->label) g->label->modifier = this;
}

void ruby_text::destroy_readings() {
    for (obj_ref& o : ruby_txt) {
        if (o.alive()) rt.objects.destroy(o);
        o = {};
    }
}

std::string ruby_text::cut_ruby(const std::string& txt1) {
    std::u32string t = decode_utf8(txt1);
    bool dropped = false;
    for (;;) {
        size_t a = t.find(U'['), c = t.find(U':'), b = t.find(U']');
        if (a == std::u32string::npos || c == std::u32string::npos || b == std::u32string::npos) break;
        if (!(a < c && c < b) || c == a + 1) {
            rt.log.write("ruby_text: broken reading markup, shown as written: " + txt1);
            break;
        }
        if (ruby_alot < RUBY_MAX) {
            ruby_data& d = ruby_d[ruby_alot];
            d.num1 = static_cast<int32_t>(a);
            // Dropping '[' moves the base down by one, so its last character, at c - 1, lands on c
            // - 2. In "a[bc:xy]d" the marks stand at 1, 4 and 7: num1 is 1 and num2 is 2, the "bc"
            // of "abcd".
            d.num2 = static_cast<int32_t>(c - 2);
            d.txt = encode_utf8(std::u32string_view(t).substr(c + 1, b - c - 1));
            ++ruby_alot;
        } else {
            dropped = true;
        }
        // Cutting before the next search keeps this markup out of later indices, and each pass
        // removes one '[', so the loop ends.
        t = t.substr(0, a) + t.substr(a + 1, c - a - 1) + t.substr(b + 1);
    }
    if (dropped) rt.log.write("ruby_text: more than 10 readings, the rest are left out: " + txt1);
    return encode_utf8(t);
}

void ruby_text::enable() {
    if (enabled_) return;
    enabled_ = true;
    bind();
    // cut_ruby appends at ruby_alot, so the count must be zero before it runs.
    ruby_alot = 0;
    destroy_readings();
    game_object* g = owner.get();
    if (!g || !g->label) return;
    text_label& lb = *g->label;
    lb.set_text(cut_ruby(lb.text));
    lb.dirty = true;  // the readings are placed when the glyphs are rebuilt
    for (int i = 0; i < ruby_alot; ++i) {
        obj_ref r = rt.templates.instantiate(rt.objects, "pf_ruby", owner, &rt.log);
        // The slot stays empty rather than closing up, which keeps later readings paired with
        // their ruby_d entries.
        if (!r) continue;
        ruby_txt[i] = r;
        if (r->label) {
            r->label->set_text(ruby_d[i].txt);
            r->label->set_color(lb.color);
        }
    }
}

void ruby_text::disable() {
    enabled_ = false;
    destroy_readings();
    ruby_alot = 0;
}

void ruby_text::modify_vertices(game_object& label, std::vector<glyph_vertex>& verts) {
    (void)label;
    if (!enabled_) return;
    ModifyVertices(verts);
}

void ruby_text::ModifyVertices(const std::vector<glyph_vertex>& verts) {
    const game_object* g = owner.get();
    const float font_size = g && g->label ? g->label->font_size : 0.f;
    // Each character takes six vertices, and the midpoint of corners 0 and 2 serves as its centre.
    const int chars = std::min(static_cast<int>(verts.size() / 6), MOJI_MAX);
    for (int k = 0; k < chars; ++k)
        mojipos[k] = (verts[6 * k].position + verts[6 * k + 2].position) * 0.5f;
    for (int i = 0; i < ruby_alot; ++i) {
        game_object* r = ruby_txt[i].get();
        if (!r) continue;
        const ruby_data& d = ruby_d[i];
        // a base past the characters that have a position (a label over 200 characters, or a
        // text changed behind the component's back) has nowhere to put its reading
        if (d.num1 < 0 || d.num2 < d.num1 || d.num2 >= chars) {
            r->active = false;
            continue;
        }
        const Vector2 p1 = mojipos[d.num1], p2 = mojipos[d.num2];
        // With base centres at x 10 and 30 and a font size of 20, the reading stands at x 20, 18
        // above their mean height.
        r->local_position = {(p1.x + p2.x) * 0.5f, RUBY_RAISE * font_size + (p1.y + p2.y) * 0.5f, 0};
        r->active = true;
    }
}

}  // namespace kw
