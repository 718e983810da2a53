// Replays in and out of the game: base64url for the page's link, the .kwreplay file for the
// desktop, and the checks and notices for a replay brought in from outside.
#include "replay/replay_share.h"

#include <array>

#include "core/general.h"
#include "core/notice.h"
#include "platform/runtime.h"
#include "replay/replay_words.h"

namespace kw {

namespace {

// A character's position is its six-bit value, so the order must not change: 'A' is 0, '-' 62 and
// '_' 63. Both the encoder and DECODE are built on it.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr float NOTICE_SECONDS = 5;
constexpr const char* NOTICE_KEY = "replay";

// Inverts ALPHABET at compile time. Bytes outside it hold -1 rather than 0, because 0 is the value
// of 'A'. The loop stops at 64, which leaves out the literal's closing NUL.
constexpr std::array<int8_t, 256> decode_table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr std::array<int8_t, 256> DECODE = decode_table();

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three bytes. This is an upper bound: 4 bytes
    // reserve 8 characters but write 6, as no padding is added.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each char goes through unsigned char first; where char is signed, a byte of 0x80 or more
        // would otherwise extend its sign over its neighbours' bits.
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        // Highest six bits first: "Man" is 0x4D616E, giving 19, 22, 5, 46, hence "TWFu".
        for (int k = 3; k >= 0; --k) out += ALPHABET[(v >> (6 * k)) & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two characters and two give three, with the missing low bits
        // zero: "M" is 0x4D0000, giving 19 and 16, hence "TQ".
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        if (rest == 2) out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

// A refusal for length leaves out untouched, but a bad character is found midway, when out already
// holds the bytes before it. Use out only after true.
bool base64url_decode(std::string_view text, std::string& out, size_t max_bytes) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // one leftover character carries 6 bits: no whole byte was ever encoded so
    if (text.size() % 4 == 1) return false;
    // Full groups give three bytes, a tail of two characters one and a tail of three two: 7
    // characters make 3 + 2 = 5 bytes.
    const size_t n = text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1);
    if (n > max_bytes) return false;
    out.clear();
    out.reserve(n);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = DECODE[static_cast<unsigned char>(c)];
        if (v < 0) return false;
        // acc is never cleared: old bits shift out at the top, and the mask below takes just the
        // eight wanted. bits runs 6, 12 to 4, 10 to 2, 8 to 0 over four characters.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return true;
}

std::string replay_fragment(std::string_view bytes) { return std::string(REPLAY_FRAGMENT_KEY) + base64url_encode(bytes); }

// substr stops at the end of a short view, so an empty or cut fragment simply compares unequal.
bool is_replay_fragment(std::string_view f) {
    if (!f.empty() && f.front() == '#') f.remove_prefix(1);
    return f.substr(0, REPLAY_FRAGMENT_KEY.size()) == REPLAY_FRAGMENT_KEY;
}

bool bytes_from_fragment(std::string_view f, std::string& bytes, std::string& err) {
    if (!f.empty() && f.front() == '#') f.remove_prefix(1);
    if (!is_replay_fragment(f)) {
        err = "replay link: the address carries no replay";
        return false;
    }
    f.remove_prefix(REPLAY_FRAGMENT_KEY.size());
    // a fragment that could not hold a replay of the largest size is refused before it is read
    if (f.size() > (REPLAY_MAX_BYTES + 2) / 3 * 4 + 2) {
        err = "replay link: longer than any replay (" + std::to_string(f.size()) + " characters)";
        return false;
    }
    // The default max_bytes applies the exact size limit here. A bare key yields empty bytes and
    // true; judging the content is left to decode_replay.
    if (!base64url_decode(f, bytes)) {
        err = "replay link: not base64url";
        return false;
    }
    return true;
}

// Built from stage and score alone, so two runs equal in both share one name.
std::string replay_export_name(const replay& r) {
    return std::string("kelpora-") + name_of(r.stage) + "-" + std::to_string(r.score) + REPLAY_EXTENSION;
}

replay_share_outcome share_replay(runtime& rt, const general& g, notice_board* board, const replay& r) {
    const std::string bytes = encode_replay(r);
    // The presence of the callback picks the route, and its result says whether the link was
    // offered. A failed link does not fall back to a file.
    if (rt.outside.replay_link) {
        if (rt.outside.replay_link(replay_fragment(bytes))) return replay_share_outcome::link_offered;
        rt.log.write("replay: the page could not offer the link");
        if (board) board->post(NOTICE_KEY, g.string_localize(replay_words::NOT_SAVED), NOTICE_SECONDS);
        return replay_share_outcome::failed;
    }
    const std::string name = replay_export_name(r);
    std::string err;
    if (!rt.data.write_atomic(name, bytes, err)) {
        rt.log.write("replay: " + name + " cannot be written: " + err);
        if (board) board->post(NOTICE_KEY, g.string_localize(replay_words::NOT_SAVED), NOTICE_SECONDS);
        return replay_share_outcome::failed;
    }
    const std::string path = rt.data.path(name);
    rt.log.write("replay: written to " + path);
    if (board) board->post(NOTICE_KEY, g.string_localize(replay_words::SAVED) + " " + path, NOTICE_SECONDS);
    return replay_share_outcome::file_written;
}

// Any reason but other_version, none included, gets the damaged wording, so call it only for a
// real refusal.
std::string refusal_words(const general& g, replay_refusal why) {
    return g.string_localize(why == replay_refusal::other_version ? replay_words::OTHER_VERSION : replay_words::DAMAGED);
}

replay_open_outcome open_replay_bytes(runtime& rt, replay_desk& desk, const general& g, notice_board* board,
                                      std::string_view bytes, std::string_view source) {
    replay r;
    replay_error e;
    std::string err;
    replay_refusal why = replay_refusal::none;
    if (!decode_replay(bytes, r, e)) {
        // Folds every other decoding error into damaged, leaving two kinds of refusal for the
        // notice and the outcome.
        why = e.kind == replay_refusal::other_version ? replay_refusal::other_version : replay_refusal::damaged;
        err = e.text;
    } else if (!desk.watch(r, err)) {
        // The bytes decoded but the desk declined to play them; that counts as another version,
        // and the desk's own reason goes to the log.
        why = replay_refusal::other_version;
    }
    if (why == replay_refusal::none) return replay_open_outcome::watching;
    rt.log.write(std::string(source) + ": " + err);
    if (board) board->post(NOTICE_KEY, refusal_words(g, why), NOTICE_SECONDS);
    return why == replay_refusal::other_version ? replay_open_outcome::other_version : replay_open_outcome::damaged;
}

}  // namespace kw
