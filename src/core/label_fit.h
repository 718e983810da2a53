// Texts that keep inside their boxes in every language: a caption whose widest line would run
// past the room its art leaves is set in a smaller size instead of spilling over the ornaments.
#pragma once

#include <string>
#include <string_view>

namespace kw {

class text_system;
struct text_label;

// The width of the widest line of text at font_size, world units, as the layout sets it (the
// sum of the glyphs' advances, trailing blanks left out).
float text_line_width(const text_system& ts, std::string_view text, float font_size);

// Sets the label's text at design_size, or at the largest smaller size whose widest line fits
// max_width. Answers the size set.
float set_text_fitting(const text_system& ts, text_label& lb, const std::string& text, float design_size,
                       float max_width);

}  // namespace kw
