// The character set of the game's texts: every string literal of the C++ sources (the game writes
// its six-language texts at the place of use), read with just enough of the language's lexical
// rules to skip comments, character literals and digit separators.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kw::fontbake {

// The contents of every string literal of one source text, escapes resolved (\u and \U become
// UTF-8), in the order they appear. Raw strings are taken as they stand; comments are skipped.
std::vector<std::string> string_literals(std::string_view source);

// The game's texts come as lists of exactly six literals in the order of general::string_localize:
// its six arguments, a translations record, a table row of six names. A literal's language is
// its place in such a list; a literal anywhere else has none.
enum class text_language : int { none = -1, ja, en, zh_hant, zh_hans, ko, fr };
inline constexpr int TEXT_LANGUAGES = 6;

struct source_literal {
    std::string text;
    text_language language = text_language::none;
    int line = 0;  // where it opens, from 1
};

// Every string literal of one source text, as string_literals reads them, each with its language:
// an element of a bracketed list ((), {} or []) of exactly six elements, every one of them nothing
// but string literals (adjacent literals make one element), takes its position's language.
std::vector<source_literal> language_literals(std::string_view source);

// Adds the code points of a UTF-8 text to the set, leaving out control characters. Invalid bytes
// add U+FFFD, the character the text layout shows for them.
void add_code_points(std::string_view utf8, std::set<char32_t>& out);

// The extra-characters list: UTF-8 lines, those starting with '#' are comments; every other
// character of the file (line ends aside) is taken.
void add_extra_chars(std::string_view file_text, std::set<char32_t>& out);

}  // namespace kw::fontbake
