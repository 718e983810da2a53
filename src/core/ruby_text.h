// The reading aid (furigana) of Japanese labels: a label's text marks a reading as
// "[base:reading]"; when the label is shown the markup is cut, leaving the base, and a small
// text object per reading stands centred above its base characters, placed anew every time the
// label's glyphs are rebuilt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/render_state.h"
#include "platform/types.h"

namespace kw {

struct runtime;

// One reading: the characters num1 .. num2 (code points of the cleaned text) and what they read.
struct ruby_data {
    int32_t num1 = 0;
    int32_t num2 = 0;
    std::string txt;
};

class ruby_text : public component, public label_modifier {
public:
    static constexpr int RUBY_MAX = 10;   // readings per label
    static constexpr int MOJI_MAX = 200;  // characters per label that have a position
    static constexpr float RUBY_RAISE = 0.9f;  // font sizes from the base's middle up to the reading's

    explicit ruby_text(runtime& rt);
    ~ruby_text() override;
    ruby_text(const ruby_text&) = delete;
    ruby_text& operator=(const ruby_text&) = delete;

    // Adds the component to a label's object and hooks it into the label's rebuilds.
    static ruby_text* attach(runtime& rt, obj_ref label);

    // The label is shown: cuts the markup out of its text and makes one "pf_ruby" object per
    // reading under it. Showing a label that is already shown changes nothing.
    void enable();
    // The label is hidden: the reading objects go and ruby_alot is 0.
    void disable();
    bool is_enabled() const { return enabled_; }

    // The text without markup; fills ruby_d and ruby_alot (adding to what is there).
    //
    // A span needs the text's first ':' between its first '[' and first ']' and a base of at least
    // one character. Where the first span breaks that, cutting stops and the rest of the text is
    // shown as written, brackets and all, so that the mistake is seen. Spans past the tenth are
    // still cut to their base but get no reading.
    std::string cut_ruby(const std::string& txt1);

    // Called by the text layout with the label's new vertices: positions the readings and hands
    // the vertices back unchanged. Nothing happens while the label is hidden.
    void modify_vertices(game_object& label, std::vector<glyph_vertex>& verts) override;
    void ModifyVertices(const std::vector<glyph_vertex>& verts);

    std::array<obj_ref, RUBY_MAX> ruby_txt{};
    std::array<ruby_data, RUBY_MAX> ruby_d{};
    std::array<Vector2, MOJI_MAX> mojipos{};  // centre of each character, in the label's local space
    int32_t ruby_alot = 0;

private:
    void bind();
    void destroy_readings();

    runtime& rt;
    bool enabled_ = false;
};

}  // namespace kw
