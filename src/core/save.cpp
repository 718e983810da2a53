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
// is never read and is swept away at the next start.
//
// A record is never thrown away. Each save first copies the good record on disk to "save01.bak";
// loading tries "save01", then the backup, and tells the player when the record came from the
// backup or could not be read at all. An unreadable "save01" stays in place until the next save,
// which moves it aside as "save01.damaged-N" (the last few are kept) before it writes; a name held
// by something that is not a regular file is never read, moved or written over.
#include <rapidxml/rapidxml.hpp>

#include <charconv>
#include <limits>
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

namespace {

// What a name of the record's store holds.
struct stored_record {
    enum { good, missing, unreadable } state = missing;
    save_data record{};
    std::string text;  // the file as read, when good
    std::string why;   // a log line's account of what is wrong, when unreadable
};

stored_record read_record(const storage& data, const char* name) {
    stored_record r;
    io_error err;
    std::optional<std::string> text = data.read(name, err);
    if (!text) {
        r.state = err.kind == file_error::missing ? stored_record::missing : stored_record::unreadable;
        r.why = err.text;
        return r;
    }
    std::string why;
    if (!save_from_xml(*text, r.record, why)) {
        r.state = stored_record::unreadable;
        r.why = data.path(name) + ": " + why;
        return r;
    }
    r.state = stored_record::good;
    r.text = std::move(*text);
    return r;
}

record_notice cannot_save_notice(file_error e) {
    switch (e) {
        case file_error::no_space: return record_notice::cannot_save_no_space;
        case file_error::read_only: return record_notice::cannot_save_read_only;
        case file_error::not_a_file: return record_notice::cannot_save_not_a_file;
        case file_error::missing:
        case file_error::no_folder: return record_notice::cannot_save_no_folder;
        default: return record_notice::cannot_save_other;
    }
}

// The numbers N of the "save01.damaged-N" copies in the folder.
std::vector<int> damaged_numbers(const storage& data) {
    std::vector<int> out;
    const std::string_view prefix = general::DAMAGED_PREFIX;
    for (const std::string& n : data.names_starting(prefix)) {
        std::string_view digits = std::string_view(n).substr(prefix.size());
        int v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
        if (ec == std::errc{} && p == digits.data() + digits.size() && v > 0) out.push_back(v);
    }
    return out;
}

// Moves an unreadable record out of the way as the next "save01.damaged-N" and removes the
// copies older than the last few.
bool move_damaged_aside(runtime& rt, io_error& err) {
    std::vector<int> have = damaged_numbers(rt.data);
    int next = 1;
    for (int v : have)
        if (v >= next) next = v + 1;
    if (next == std::numeric_limits<int>::max()) next = 1;  // numbering starts again rather than stopping
    const std::string aside = std::string(general::DAMAGED_PREFIX) + std::to_string(next);
    if (!rt.data.move_aside(general::SAVE_FILE, aside, err)) return false;
    rt.log.write(rt.data.path(general::SAVE_FILE) + ": unreadable, kept aside as " + aside);
    for (int v : have)
        if (v <= next - general::DAMAGED_KEPT) {
            io_error ignored;
            rt.data.remove(std::string(general::DAMAGED_PREFIX) + std::to_string(v), ignored);
        }
    return true;
}

}  // namespace

void general::data_load() {
    rt.data.sweep_temporaries();
    stored_record main = read_record(rt.data, SAVE_FILE);
    if (main.state == stored_record::good) {
        save1 = main.record;
        rt.log.write("ロードしました");
        return;
    }
    if (main.state == stored_record::missing) {
        rt.log.write("セーブファイルがありません");
        return;
    }
    // the file stays where it is until the next save moves it aside, so nothing is lost if the
    // game stops before then
    rt.log.write("セーブファイルを読めません: " + main.why);
    stored_record backup = read_record(rt.data, BACKUP_FILE);
    if (backup.state == stored_record::good) {
        save1 = backup.record;
        rt.log.write(std::string("the record is restored from ") + BACKUP_FILE);
        rt.log.write("ロードしました");
        notices_waiting.push_back(record_notice::restored);
        return;
    }
    if (backup.state == stored_record::unreadable) rt.log.write("the backup cannot be read either: " + backup.why);
    notices_waiting.push_back(record_notice::kept_aside);
}

bool general::data_save() {
    if (rt.data.hold_writes) {
        // a replay plays: the folder answers every write as done without writing, so the log
        // must not say the record was saved
        rt.log.write("the save is held while a replay plays: nothing written");
        return true;
    }
    const std::string xml = save_to_xml(save1);
    io_error err;
    bool ready = true;
    stored_record previous = read_record(rt.data, SAVE_FILE);
    if (previous.state == stored_record::good) {
        // the file on disk is the last good record: it becomes the backup, unless it is this one
        if (previous.text != xml) {
            io_error backup_err;
            if (!rt.data.write_atomic(BACKUP_FILE, previous.text, backup_err))
                rt.log.write("the backup cannot be written: " + backup_err.text);
        }
    } else if (previous.state == stored_record::unreadable) {
        if (!rt.data.is_regular_file(SAVE_FILE)) {
            err = {file_error::not_a_file, rt.data.path(SAVE_FILE) + ": not a regular file, left alone"};
            ready = false;
        } else {
            ready = move_damaged_aside(rt, err);
        }
    }
    if (!ready || !rt.data.write_atomic(SAVE_FILE, xml, err)) {
        // the record stays in memory; the next background notice or high score tries again
        rt.log.write("セーブできません: " + err.text);
        const record_notice n = cannot_save_notice(err.kind);
        if (!notice_told[static_cast<size_t>(n)]) {
            notice_told[static_cast<size_t>(n)] = true;
            notices_waiting.push_back(n);
        }
        return false;
    }
    rt.log.write("セーブしました。");
    return true;
}

std::string general::notice_text(record_notice n) const {
    switch (n) {
        case record_notice::restored:
            return string_localize("記録を読み込めなかったため、以前のコピーを復元しました",
                                   "Your record could not be read; an earlier copy was restored",
                                   "無法讀取您的紀錄，已還原先前的副本", "无法读取您的记录，已恢复之前的副本",
                                   "기록을 읽을 수 없어 이전 사본을 복원했습니다",
                                   "Votre sauvegarde n'a pas pu être lue ; une copie antérieure a été restaurée");
        case record_notice::kept_aside:
            return string_localize("記録を読み込めませんでした。ファイルは別に保管してあります",
                                   "Your record could not be read; it was kept aside",
                                   "無法讀取您的紀錄，原檔案已另行保存", "无法读取您的记录，原文件已另行保存",
                                   "기록을 읽을 수 없어 파일을 따로 보관했습니다",
                                   "Votre sauvegarde n'a pas pu être lue ; le fichier a été mis de côté");
        case record_notice::cannot_save_no_space:
            return string_localize("進行状況を保存できません：空き容量がありません",
                                   "Progress cannot be saved: the disk is full", "無法儲存進度：儲存空間已滿",
                                   "无法保存进度：存储空间已满", "진행 상황을 저장할 수 없습니다: 저장 공간이 부족합니다",
                                   "Impossible d'enregistrer la progression : le disque est plein");
        case record_notice::cannot_save_read_only:
            return string_localize("進行状況を保存できません：データフォルダに書き込めません",
                                   "Progress cannot be saved: the data folder cannot be written to",
                                   "無法儲存進度：無法寫入資料夾", "无法保存进度：无法写入数据文件夹",
                                   "진행 상황을 저장할 수 없습니다: 데이터 폴더에 쓸 수 없습니다",
                                   "Impossible d'enregistrer la progression : le dossier des données est protégé "
                                   "en écriture");
        case record_notice::cannot_save_not_a_file:
            return string_localize("進行状況を保存できません：データフォルダの save01 がファイルではありません",
                                   "Progress cannot be saved: save01 in the data folder is not a file",
                                   "無法儲存進度：資料夾中的 save01 不是檔案", "无法保存进度：数据文件夹中的 save01 不是文件",
                                   "진행 상황을 저장할 수 없습니다: 데이터 폴더의 save01이 파일이 아닙니다",
                                   "Impossible d'enregistrer la progression : save01 dans le dossier des données "
                                   "n'est pas un fichier");
        case record_notice::cannot_save_no_folder:
            return string_localize("進行状況を保存できません：データフォルダがありません。記録はゲーム中だけ保持されます",
                                   "Progress cannot be saved: the data folder is gone; your record is kept while "
                                   "the game runs",
                                   "無法儲存進度：資料夾已不存在，紀錄只在遊戲執行期間保留",
                                   "无法保存进度：数据文件夹已不存在，记录只在游戏运行期间保留",
                                   "진행 상황을 저장할 수 없습니다: 데이터 폴더가 없습니다. 기록은 게임 중에만 유지됩니다",
                                   "Impossible d'enregistrer la progression : le dossier des données a disparu ; "
                                   "votre record est gardé tant que le jeu tourne");
        case record_notice::cannot_save_other: break;
    }
    return string_localize("進行状況を保存できません：セーブファイルに書き込めません",
                           "Progress cannot be saved: the save file cannot be written", "無法儲存進度：無法寫入存檔",
                           "无法保存进度：无法写入存档", "진행 상황을 저장할 수 없습니다: 저장 파일에 쓸 수 없습니다",
                           "Impossible d'enregistrer la progression : le fichier de sauvegarde ne peut pas être "
                           "écrit");
}

}  // namespace kw
