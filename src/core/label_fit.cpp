// Captions set smaller where their language runs longer than the art's room (see label_fit.h).
#include "core/label_fit.h"

#include <algorithm>

#include "platform/render_state.h"
#include "platform/text.h"

namespace kw {

// Measures text by summing glyph advances, and shrinks a label's font when its widest line exceeds
// the room. Width is proportional to font size, so one measurement at the design size is enough to
// find the fitting one.
float text_line_width(const text_system& ts, std::string_view text, float font_size) {
    float widest = 0, line = 0, blanks = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char32_t c = utf8_next(text, i);
        if (c == U'\n') {
            widest = std::max(widest, line);
            line = blanks = 0;
            continue;
        }
        const text_system::glyph_choice g = ts.find_glyph(c);
        const float adv = g.glyph ? g.glyph->advance : 0.5f;
        if (c == U' ' || c == U'\t' || c == U'\u3000') {
            // Blanks are held back until a visible glyph follows, so leading and inner ones count
            // and trailing ones do not.
            blanks += adv;
        } else {
            line += blanks + adv;
            blanks = 0;
        }
    }
    return std::max(widest, line) * font_size;
}

float set_text_fitting(const text_system& ts, text_label& lb, const std::string& text, float design_size,
                       float max_width) {
    lb.set_text(text);
    float size = design_size;
    const float w = text_line_width(ts, text, design_size);
    if (w > max_width && w > 0 && max_width > 0) size = design_size * max_width / w;
    if (size != lb.font_size) {
        lb.font_size = size;
        lb.dirty = true;
    }
    return size;
}

}  // namespace kw
