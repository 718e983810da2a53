// String literals out of C++ sources, for the glyph atlases' character set.
#include "tools/fontbake/scan_literals.h"

#include "platform/text.h"

namespace kw::fontbake {

namespace {

// Plain ASCII ranges, free of the locale: a byte of a UTF-8 sequence outside a literal starts no
// identifier, so scan hands it to on_other by itself.
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// The -1 doubles as the end test of the digit loops in read_escape, so zero has to stay a valid
// digit there.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the escape after a backslash at s[i] (i points past the backslash); appends its bytes.
size_t read_escape(std::string_view s, size_t i, std::string& out) {
    // A backslash as the last byte of the text adds nothing, and the index at the end stops
    // read_quoted's loop too.
    if (i >= s.size()) return i;
    char c = s[i];
    switch (c) {
        case 'n': out += '\n'; return i + 1;
        case 't': out += '\t'; return i + 1;
        case 'r': out += '\r'; return i + 1;
        case 'a': out += '\a'; return i + 1;
        case 'b': out += '\b'; return i + 1;
        case 'f': out += '\f'; return i + 1;
        case 'v': out += '\v'; return i + 1;
        case 'x': {
            // Takes as many hex digits as follow and keeps the low eight bits: \x1F3 gives the
            // byte F3. The byte goes out raw, so a UTF-8 character spelled as several \x escapes
            // comes together in out.
            unsigned v = 0;
            ++i;
            while (i < s.size() && hex_value(s[i]) >= 0) v = (v << 4) | static_cast<unsigned>(hex_value(s[i++]));
            out += static_cast<char>(v & 0xFF);
            return i;
        }
        case 'u':
        case 'U': {
            // An upper limit only: the loop also ends at the first character that is no hex digit,
            // leaving it to be read as ordinary text.
            int n = c == 'u' ? 4 : 8;
            char32_t v = 0;
            ++i;
            for (int k = 0; k < n && i < s.size() && hex_value(s[i]) >= 0; ++k)
                v = (v << 4) | static_cast<char32_t>(hex_value(s[i++]));
            append_utf8(out, v);
            return i;
        }
        default:
            if (c >= '0' && c <= '7') {
                unsigned v = 0;
                // Three digits at most, so \1011 is octal 101, the letter A, followed by the
                // character 1.
                for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k)
                    v = (v << 3) | static_cast<unsigned>(s[i++] - '0');
                out += static_cast<char>(v & 0xFF);
                return i;
            }
            out += c;  // \" \' \\ \?
            return i + 1;
    }
}

// An ordinary literal from the opening quote at s[i]; answers the index past the closing quote.
size_t read_quoted(std::string_view s, size_t i, char quote, std::string* out) {
    std::string scratch;
    // A null out means the contents are not wanted: character literals go through the same escape
    // rules, so that the inner quote of '\'' does not close them, and the text is dropped with
    // scratch.
    std::string& o = out ? *out : scratch;
    ++i;
    while (i < s.size() && s[i] != quote) {
        if (s[i] == '\\') {
            i = read_escape(s, i + 1, o);
        } else if (s[i] == '\n') {
            // The newline itself stays unread and scan passes it as white space; what was read up
            // to here still counts as the literal's text.
            return i;  // unterminated: stop at the line end
        } else {
            o += s[i++];
        }
    }
    return i < s.size() ? i + 1 : i;
}

// A raw literal R"delim( ... )delim" from the opening quote at s[i].
size_t read_raw(std::string_view s, size_t i, std::string& out) {
    size_t open = s.find('(', i + 1);
    if (open == std::string_view::npos) return s.size();
    // The delimiter is part of the closing mark: for R"x(a)b)x" it is )x", so the first
    // parenthesis inside does not end the text, which is a)b.
    std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
    size_t end = s.find(close, open + 1);
    if (end == std::string_view::npos) {
        out.append(s.substr(open + 1));
        return s.size();
    }
    out.append(s.substr(open + 1, end - open - 1));
    return end + close.size();
}

bool is_string_prefix(std::string_view id) { return id == "u8" || id == "u" || id == "U" || id == "L"; }
bool is_raw_prefix(std::string_view id) {
    return id == "R" || id == "u8R" || id == "uR" || id == "UR" || id == "LR";
}

// Walks a source text token by token as far as the literals need: each string literal goes to
// on_literal(text, offset), each bracket, comma or semicolon to on_mark(char), any other token
// (a name, a number, an operator, a character literal) to on_other(). Comments are skipped.
template <class Literal, class Mark, class Other>
void scan(std::string_view s, Literal&& on_literal, Mark&& on_mark, Other&& on_other) {
    // Each turn reads one token and moves i forward by at least one. Comments are tested before
    // the operators, since a slash alone would otherwise fall through to on_other and the quotes
    // in the comment would be read as literals.
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            size_t e = s.find('\n', i);
            i = e == std::string_view::npos ? s.size() : e;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string_view::npos ? s.size() : e + 2;
        } else if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
            // a number, with its digit separators (1'000) and exponents (1e+5)
            ++i;
            while (i < s.size()) {
                char d = s[i];
                if (ident_char(d) || d == '.') {
                    ++i;
                } else if (d == '\'' && i + 1 < s.size() && ident_char(s[i + 1])) {
                    // Taken here, the separator never reaches the character literal branch, which
                    // would swallow the source up to the next quote.
                    i += 2;
                } else if ((d == '+' || d == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E' || s[i - 1] == 'p' ||
                                                      s[i - 1] == 'P')) {
                    ++i;
                } else {
                    break;
                }
            }
            on_other();
        } else if (ident_start(c)) {
            size_t b = i;
            while (i < s.size() && ident_char(s[i])) ++i;
            std::string_view id = s.substr(b, i - b);
            std::string text;
            if (i < s.size() && s[i] == '"' && is_raw_prefix(id)) {
                i = read_raw(s, i, text);
                on_literal(std::move(text), b);
            } else if (i < s.size() && s[i] == '"' && is_string_prefix(id)) {
                i = read_quoted(s, i, '"', &text);
                on_literal(std::move(text), b);
            } else {
                // The prefix and its character literal make one token, reported once.
                if (i < s.size() && s[i] == '\'' && is_string_prefix(id)) i = read_quoted(s, i, '\'', nullptr);
                on_other();
            }
        } else if (c == '"') {
            std::string text;
            size_t b = i;
            i = read_quoted(s, i, '"', &text);
            on_literal(std::move(text), b);
        } else if (c == '\'') {
            // Has to be read as a whole: the double quote in '"' would otherwise open a string.
            i = read_quoted(s, i, '\'', nullptr);
            on_other();
        } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ';') {
            on_mark(c);
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else {
            // Operators go one character at a time, so -> reports twice. Angle brackets count as
            // operators too: a comma between template arguments separates elements of the bracket
            // around them.
            on_other();
            ++i;
        }
    }
}

}  // namespace

std::vector<std::string> string_literals(std::string_view s) {
    std::vector<std::string> out;
    // Adjacent literals stay separate entries here: "a" "b" gives two strings.
    scan(
        s, [&](std::string text, size_t) { out.push_back(std::move(text)); }, [](char) {}, [] {});
    return out;
}

// Keeps a stack of open brackets. Literals are stored at once without a language, which is filled
// in when their bracket closes, as only then is the number of elements known.
std::vector<source_literal> language_literals(std::string_view s) {
    std::vector<source_literal> out;
    // One open bracket: the elements of its list so far. An element is "pure" while it holds
    // string literals and nothing else; its literals are those of out from first on.
    struct element {
        // An index, not a pointer, because out may reallocate as it grows. In a pure element no
        // bracket comes between the literals, so they lie side by side in out.
        size_t first = 0, count = 0;
        bool other = false;
        bool pure() const { return count > 0 && !other; }
    };
    struct list {
        std::vector<element> elements;
    };
    std::vector<list> open;
    // Every open list holds at least one element, pushed along with it, so back() is valid. The
    // pointer is for immediate use: a later push may move the elements.
    auto current = [&]() -> element* { return open.empty() ? nullptr : &open.back().elements.back(); };
    // Offsets arrive in ascending order, so the count carries on from the last literal and passes
    // over the text once.
    size_t line_at = 0;
    int line = 1;
    scan(
        s,
        [&](std::string text, size_t offset) {
            for (; line_at < offset; ++line_at)
                if (s[line_at] == '\n') ++line;
            if (element* e = current()) {
                if (e->count == 0) e->first = out.size();
                ++e->count;
            }
            out.push_back({std::move(text), text_language::none, line});
        },
        [&](char c) {
            if (c == '(' || c == '{' || c == '[') {
                // Marks the outer element, so it must come before the push, after which current()
                // is the new list's first element.
                if (element* e = current()) e->other = true;  // a list inside is no text of its own
                open.push_back({{element{}}});
            } else if (c == ',') {
                if (!open.empty()) open.back().elements.push_back({});
            } else if (c == ';') {
                // A semicolon means statements, not a list of texts, so a code block's braces give
                // no language.
                if (element* e = current()) e->other = true;
            } else if (!open.empty()) {
                // Any closing bracket ends the innermost list, whatever its kind; one with nothing
                // open is ignored.
                const list l = std::move(open.back());
                open.pop_back();
                // A comma after the sixth text opens an empty seventh element, and the list then
                // gives no languages. With ("a" "b", "c", "d", "e", "f", "g") the first element
                // has two literals, both ja, and "c" is en.
                bool text = l.elements.size() == TEXT_LANGUAGES;
                for (const element& e : l.elements) text = text && e.pure();
                if (text)
                    for (int k = 0; k < TEXT_LANGUAGES; ++k)
                        for (size_t n = 0; n < l.elements[k].count; ++n)
                            out[l.elements[k].first + n].language = static_cast<text_language>(k);
            }
        },
        [&] {
            if (element* e = current()) e->other = true;
        });
    return out;
}

void add_code_points(std::string_view utf8, std::set<char32_t>& out) {
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = utf8_next(utf8, i);
        // Line breaks and tabs from resolved escapes end here, while U+00A0 is kept. The loop
        // relies on utf8_next to advance i, also for the characters skipped.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) continue;
        out.insert(cp);
    }
}

void add_extra_chars(std::string_view text, std::set<char32_t>& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        if (e == std::string_view::npos) e = text.size();
        std::string_view line = text.substr(pos, e - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only a # in the first column makes a comment; anywhere else in a line it is taken as a
        // character like the others.
        if (line.empty() || line[0] != '#') add_code_points(line, out);
        pos = e + 1;
    }
}

}  // namespace kw::fontbake
