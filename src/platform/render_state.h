// What the renderers draw besides sprites: generated meshes with materials, text labels and
// the interface canvas with its buttons. All of it is state that the game writes and a backend
// reads; the headless backend reads none of it, but the text layout runs there too so that
// labels know where their characters stand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace kw {

struct game_object;

// A material of the generated meshes: a texture by name and a tint.
struct material {
    std::string name;
    std::string texture;  // baked texture name; empty draws the tint only
    Color color = WHITE;
    int texture_page = -1;  // set by a backend when it uploads the texture
};

// A generated mesh (the waves): vertex, texture-coordinate and triangle arrays written in place
// by the game every animation tick.
struct mesh_renderer {
    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<int32_t> triangles;
    const material* mat = nullptr;
    int sorting_order = 0;
    Color color = WHITE;
};

enum class text_align {
    upper_left, upper_center, upper_right,
    middle_left, middle_center, middle_right,
    lower_left, lower_center, lower_right,
};

// One corner of a character's quad, in the label's local space (world units).
struct glyph_vertex {
    Vector2 position;
    Vector2 uv;  // in the glyph's atlas page, v = 0 at the page's top row
    Color color;
    int page = -1;  // the text system's font page (rt.text.pages()); -1: a blank, nothing to draw
};

// A component that sees a label's glyph vertices each time they are rebuilt (the furigana
// placement uses it). It may rewrite them.
class label_modifier {
public:
    virtual ~label_modifier() = default;
    virtual void modify_vertices(game_object& label, std::vector<glyph_vertex>& verts) = 0;
};

// A text label of the interface: six vertices per character in text order, the first and
// third of each six being opposite corners of the character's quad (white space included).
struct text_label {
    bool enabled = false;
    std::string text;  // UTF-8
    Color color = WHITE;
    float font_size = 32;  // world units per em (lines follow each other at the font's line height)
    text_align align = text_align::middle_center;
    Vector2 rect_size{600, 100};  // the layout box, centred on the object
    int sorting_order = 0;
    std::vector<glyph_vertex> vertices;  // built by the text layout
    bool dirty = true;  // set whenever text, colour, size or alignment change
    label_modifier* modifier = nullptr;

    void set_text(const std::string& t) {
        if (t != text) {
            text = t;
            dirty = true;
        }
    }
    void set_color(Color c) {
        if (!(c == color)) {
            color = c;
            dirty = true;
        }
    }
};

}  // namespace kw
