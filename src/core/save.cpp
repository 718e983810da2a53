// The save store: the record "save01" in the persistent data folder, as an XML document in the
// usual object-serialisation form (root save_data, one child per field in field order, arrays
// as 16 <int> / <boolean> children, booleans "true" / "false").
//
// Reading is forgiving about shape and strict about values:
// - the XML declaration, the root's namespace declarations and any other attributes are ignored;
// - an element the record does not have is skipped, whatever it holds;
// - a missing element keeps its default; when an element appears twice the later one counts;
// - an array with fewer than 16 entries keeps the defaults for the rest, entries past the 16th
//   are not read, and children of an array that are not <int> (<boolean>) are skipped;
// - a value that is not a decimal int (optional '-', digits, surrounding whitespace allowed),
//   that does not fit an int, or that is not exactly "true" / "false", makes the whole file
//   unreadable, as does an element where a value is expected, text where an array is expected,
//   bytes that are not UTF-8, a zero byte, a root that is not save_data, or a second root.
// An unreadable file leaves the record at its defaults; nothing of it is taken over.
//
// Values outside the game's range are kept as stored, except the two that later readers use as
// table indices: a character outside 0..4 loads as 0 and a volume step outside 0..3 as 3.
//
// Writing goes through the storage's write_atomic (temporary file, flush, rename), so a crash or
// a kill at any moment leaves either the previous file or the new one; a leftover temporary file
// is never read and is replaced by the next write.
#include <rapidxml/rapidxml.hpp>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

namespace {

using xml_node = rapidxml::xml_node<char>;

// A save record has about sixty elements. rapidxml descends recursively, so a damaged file of
// many thousands of nested elements would exhaust the stack. Before parsing, every '<' that could
// open an element is counted (an upper bound of the depth), and a file with more is refused.
constexpr int MAX_ELEMENTS = 1024;

constexpr int CHARACTER_COUNT = 5;
constexpr int VOLUME_STEPS = 4;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view tag_name(const xml_node* n) { return {n->name(), n->name_size()}; }

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF. Answers the offset of the first bad byte, or npos.
size_t first_bad_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) len = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        else return i;
        if (i + static_cast<size_t>(len) > s.size()) return i;
        unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return i;
        for (int k = 2; k < len; ++k) {
            unsigned char ck = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if (ck < 0x80 || ck > 0xBF) return i;
        }
        i += static_cast<size_t>(len);
    }
    return std::string_view::npos;
}

// The text of an element that must hold a value: its data and CDATA, with surrounding whitespace
// removed. An element inside it makes it unreadable.
bool value_text(const xml_node* n, std::string& out, std::string& err) {
    out.clear();
    for (const xml_node* c = n->first_node(); c; c = c->next_sibling()) {
        if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata) {
            out.append(c->value(), c->value_size());
        } else if (c->type() == rapidxml::node_element) {
            err = "<" + std::string(tag_name(n)) + "> holds an element where a value belongs";
            return false;
        }
    }
    std::string_view t = trim(out);
    out = std::string(t);
    return true;
}

bool read_int(const xml_node* n, int& out, std::string& err) {
    std::string text;
    if (!value_text(n, text, err)) return false;
    int v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, v, 10);
    if (text.empty() || ec != std::errc{} || p != e) {
        err = "<" + std::string(tag_name(n)) + "> is not an int: \"" + text + "\"";
        return false;
    }
    out = v;
    return true;
}

bool read_bool(const xml_node* n, bool& out, std::string& err) {
    std::string text;
    if (!value_text(n, text, err)) return false;
    if (text == "true") out = true;
    else if (text == "false") out = false;
    else {
        err = "<" + std::string(tag_name(n)) + "> is not a boolean: \"" + text + "\"";
        return false;
    }
    return true;
}

// An array element: its <item> children fill the entries from index 0 on.
template <class T, size_t N, class ReadOne>
bool read_array(const xml_node* n, const char* item, std::array<T, N>& out, ReadOne&& read_one, std::string& err) {
    size_t i = 0;
    for (const xml_node* c = n->first_node(); c; c = c->next_sibling()) {
        if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata) {
            if (!trim({c->value(), c->value_size()}).empty()) {
                err = "<" + std::string(tag_name(n)) + "> holds text where entries belong";
                return false;
            }
            continue;
        }
        if (c->type() != rapidxml::node_element || tag_name(c) != item) continue;
        if (i >= N) continue;
        T v{};
        if (!read_one(c, v, err)) return false;
        out[i++] = v;
    }
    return true;
}

void append_element(std::string& s, const char* name, const std::string& value) {
    s += "  <";
    s += name;
    s += '>';
    s += value;
    s += "</";
    s += name;
    s += ">\n";
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

template <class T, size_t N, class ToText>
void append_array(std::string& s, const char* name, const char* item, const std::array<T, N>& a, ToText&& to_text) {
    s += "  <";
    s += name;
    s += ">\n";
    for (const T& v : a) {
        s += "    <";
        s += item;
        s += '>';
        s += to_text(v);
        s += "</";
        s += item;
        s += ">\n";
    }
    s += "  </";
    s += name;
    s += ">\n";
}

}  // namespace

std::string save_to_xml(const save_data& s) {
    std::string x;
    x.reserve(2048);
    x += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    x += "<save_data xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n";
    append_element(x, "volume_se", std::to_string(s.volume_se));
    append_element(x, "volume_bgm", std::to_string(s.volume_bgm));
    append_element(x, "character", std::to_string(s.character));
    append_element(x, "menu_pic", std::to_string(s.menu_pic));
    auto int_text = [](int v) { return std::to_string(v); };
    auto boolean_text = [](bool v) { return std::string(bool_text(v)); };
    append_array(x, "hiscore", "int", s.hiscore, int_text);
    append_array(x, "play_count", "int", s.play_count, int_text);
    append_array(x, "check_howto", "boolean", s.check_howto, boolean_text);
    append_element(x, "review_dialog", bool_text(s.review_dialog));
    x += "</save_data>\n";
    return x;
}

bool save_from_xml(std::string_view text, save_data& out, std::string& err) {
    if (size_t z = text.find('\0'); z != std::string_view::npos) {
        err = "zero byte at offset " + std::to_string(z);
        return false;
    }
    if (size_t bad = first_bad_utf8(text); bad != std::string_view::npos) {
        err = "not UTF-8 at offset " + std::to_string(bad);
        return false;
    }
    int opens = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '<') continue;
        char n = text[i + 1];
        if (n != '/' && n != '!' && n != '?' && ++opens > MAX_ELEMENTS) {
            err = "more than " + std::to_string(MAX_ELEMENTS) + " elements";
            return false;
        }
    }

    // rapidxml parses in place and wants a terminating zero
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<rapidxml::parse_validate_closing_tags>(buf.data());
    } catch (const rapidxml::parse_error& e) {
        err = std::string(e.what()) + " at offset " + std::to_string(e.where<char>() - buf.data());
        return false;
    }

    const xml_node* root = nullptr;
    for (const xml_node* c = doc.first_node(); c; c = c->next_sibling()) {
        if (c->type() != rapidxml::node_element) continue;
        if (root) {
            err = "more than one root element";
            return false;
        }
        root = c;
    }
    if (!root) {
        err = "no root element";
        return false;
    }
    if (tag_name(root) != "save_data") {
        err = "root element is <" + std::string(tag_name(root)) + ">, not <save_data>";
        return false;
    }

    save_data r{};
    auto read_int_entry = [](const xml_node* n, int& v, std::string& e) { return read_int(n, v, e); };
    auto read_bool_entry = [](const xml_node* n, bool& v, std::string& e) { return read_bool(n, v, e); };
    for (const xml_node* c = root->first_node(); c; c = c->next_sibling()) {
        if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata) {
            if (!trim({c->value(), c->value_size()}).empty()) {
                err = "<save_data> holds text between its elements";
                return false;
            }
            continue;
        }
        if (c->type() != rapidxml::node_element) continue;
        std::string_view n = tag_name(c);
        bool ok = true;
        if (n == "volume_se") ok = read_int(c, r.volume_se, err);
        else if (n == "volume_bgm") ok = read_int(c, r.volume_bgm, err);
        else if (n == "character") ok = read_int(c, r.character, err);
        else if (n == "menu_pic") ok = read_int(c, r.menu_pic, err);
        else if (n == "hiscore") ok = read_array(c, "int", r.hiscore, read_int_entry, err);
        else if (n == "play_count") ok = read_array(c, "int", r.play_count, read_int_entry, err);
        else if (n == "check_howto") ok = read_array(c, "boolean", r.check_howto, read_bool_entry, err);
        else if (n == "review_dialog") ok = read_bool(c, r.review_dialog, err);
        if (!ok) return false;
    }

    // the character picks a row of ch_param and the volume steps a row of the gain tables
    const save_data defaults{};
    if (r.character < 0 || r.character >= CHARACTER_COUNT) r.character = defaults.character;
    if (r.volume_se < 0 || r.volume_se >= VOLUME_STEPS) r.volume_se = defaults.volume_se;
    if (r.volume_bgm < 0 || r.volume_bgm >= VOLUME_STEPS) r.volume_bgm = defaults.volume_bgm;

    out = r;
    return true;
}

void general::init_save_data() { save1 = save_data{}; }

void general::data_load() {
    std::string err;
    std::optional<std::string> text = rt.data.read(SAVE_FILE, err);
    if (!text) {
        if (!rt.data.exists(SAVE_FILE)) rt.log.write("セーブファイルがありません");
        else rt.log.write("セーブファイルを読めません: " + err);
        return;
    }
    save_data loaded;
    if (!save_from_xml(*text, loaded, err)) {
        rt.log.write("セーブファイルを読めません: " + rt.data.path(SAVE_FILE) + ": " + err);
        return;
    }
    save1 = loaded;
    rt.log.write("ロードしました");
}

void general::data_save() {
    std::string err;
    if (!rt.data.write_atomic(SAVE_FILE, save_to_xml(save1), err)) {
        // the record stays in memory; the next background notice or high score tries again
        rt.log.write("セーブできません: " + err);
        return;
    }
    rt.log.write("セーブしました。");
}

}  // namespace kw
