// A replay's bytes: the coding and the reader that refuses anything it cannot trust.
//
//   "KWRP" format(1) total-length(u32 LE)            the fixed part
//   build-id(len u8, bytes) stage character speed    u8 each
//   rng(2 x u64 LE) root-carry(f32) flags(u8: 1 first tick second, 2 quit, 4 short jumps on)
//   the surfer as the last run left him: place, hit place (3 x f32 each), tilt (f32); the effect
//   pool's highest slot in use (varint)
//   result(u8) score run-ticks ticks                 varints
//   frames: runs, inputs, keys, presses, backgrounds: a varint count each, then their entries
//     a run of frames: count, length (f32)
//     an input: skipped ticks (3 bits) and what changed (5 bits) in one byte, then the changes
//     a key: ticks since the last key, key << 1 | down
//     a press: frame or tick, placed in a tick, the handler's name, its argument
//     a trip: frame or tick, placed in a tick | paused << 1
//   crc32 (LE) of everything before it
//
// Varints are little-endian base-128; signed values zigzagged. A finger's coordinate on a grid of
// 1/24 pixel (a mouse's whole pixels, a phone's CSS pixels at 1.5, 2, 2.625, 3 or 4 device pixels
// each) is its difference from the last one on that grid; any other value (the autopilot's) is
// the difference of its float's bits from where the last two values point.
#include "replay/replay.h"

#include <cmath>
#include <cstring>

namespace kw {

namespace {

constexpr char MAGIC[4] = {'K', 'W', 'R', 'P'};
constexpr size_t BUILD_ID_MAX = 64;
constexpr int SCREEN_MAX = 16384;
constexpr uint64_t EFFECT_SLOTS = 240;  // the effect pool's slots

// input mask bits of a changed tick
constexpr uint8_t IN_TOUCH = 1, IN_X = 2, IN_Y = 4, IN_SCREEN = 8, IN_PAD = 16;
// a changed tick's first byte: the mask below, the ticks skipped before it above (7: more follow)
constexpr uint64_t SKIP_ESCAPE = 7;

uint32_t crc_table_entry(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    return c;
}

uint32_t crc32(std::string_view d) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) t[i] = crc_table_entry(i);
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (unsigned char b : d) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float bits_float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1); }

// A finger's coordinate as the last ones left it, for the next one's difference.
constexpr double GRID = 24;
constexpr double GRID_MAX = 1e9;
struct coord_state {
    int64_t bits = 0;   // the last value's float bits
    int64_t dbits = 0;  // how they moved from the one before
};
int64_t grid_of(float v) {
    const double g = static_cast<double>(v) * GRID;
    return std::isfinite(g) && std::fabs(g) < GRID_MAX ? static_cast<int64_t>(std::llround(g)) : 0;
}
bool on_grid(float v) {
    const double g = static_cast<double>(v) * GRID;
    if (!std::isfinite(g) || std::fabs(g) >= GRID_MAX || std::floor(g) != g) return false;
    return static_cast<float>(g / GRID) == v;
}
void coord_moved(coord_state& s, uint32_t bits) {
    s.dbits = static_cast<int64_t>(bits) - s.bits;
    s.bits = bits;
}

struct writer {
    std::string out;
    void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void var(uint64_t v) {
        while (v >= 0x80) {
            u8(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<uint8_t>(v));
    }
    void svar(int64_t v) { var(zigzag(v)); }
    void coord(float v, coord_state& s) {
        const uint32_t bits = float_bits(v);
        if (on_grid(v)) var(zigzag(static_cast<int64_t>(static_cast<double>(v) * GRID) - grid_of(bits_float(static_cast<uint32_t>(s.bits)))) << 1);
        else var(zigzag(static_cast<int64_t>(bits) - (s.bits + s.dbits)) << 1 | 1);
        coord_moved(s, bits);
    }
};

// Reads within the bytes it was given; the first fault stops it and names itself.
struct reader {
    std::string_view in;
    size_t pos = 0;
    std::string fault;

    bool fail(std::string why) {
        if (fault.empty()) fault = std::move(why);
        return false;
    }
    bool ok() const { return fault.empty(); }
    size_t left() const { return in.size() - pos; }
    uint8_t u8() {
        if (pos >= in.size()) {
            fail("it ends early");
            return 0;
        }
        return static_cast<uint8_t>(in[pos++]);
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(u8()) << (8 * i);
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(u8()) << (8 * i);
        return v;
    }
    uint64_t var() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t b = u8();
            if (!ok()) return 0;
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        fail("a number runs on too long");
        return 0;
    }
    // A count of entries each at least min_bytes long: refused when it could not fit in what is
    // left or passes most, before anything is made for it.
    uint64_t count(uint64_t most, size_t min_bytes, const char* what) {
        const uint64_t n = var();
        if (!ok()) return 0;
        if (n > most || n > left() / min_bytes) {
            fail(std::string("it claims ") + std::to_string(n) + " " + what);
            return 0;
        }
        return n;
    }
    int64_t svar() { return unzigzag(var()); }
    float coord(coord_state& s) {
        const uint64_t v = var();
        if (!ok()) return 0;
        int64_t bits;
        if (v & 1) {
            bits = s.bits + s.dbits + unzigzag(v >> 1);
        } else {
            const int64_t g = grid_of(bits_float(static_cast<uint32_t>(s.bits))) + unzigzag(v >> 1);
            if (g <= -static_cast<int64_t>(GRID_MAX) || g >= static_cast<int64_t>(GRID_MAX)) {
                fail("a finger is off any screen");
                return 0;
            }
            bits = float_bits(static_cast<float>(static_cast<double>(g) / GRID));
        }
        if (bits < 0 || bits > 0xffffffffll) {
            fail("a finger is off any screen");
            return 0;
        }
        coord_moved(s, static_cast<uint32_t>(bits));
        return bits_float(static_cast<uint32_t>(bits));
    }
};

bool handler_name_ok(std::string_view s) {
    if (s.empty() || s.size() > REPLAY_HANDLER_MAX) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool frame_dt_ok(float dt) { return std::isfinite(dt) && dt >= 0 && dt <= 1; }

}  // namespace

const char* replay_build_id() { return "kelpora-wave rules 1"; }

bool replay_tick::same_input(const replay_tick& o) const {
    return touch_count == o.touch_count && phase == o.phase && float_bits(pixels.x) == float_bits(o.pixels.x) &&
           float_bits(pixels.y) == float_bits(o.pixels.y) && screen_w == o.screen_w && screen_h == o.screen_h &&
           pad.connected == o.pad.connected && pad.buttons == o.pad.buttons &&
           float_bits(pad.lx) == float_bits(o.pad.lx) && float_bits(pad.ly) == float_bits(o.pad.ly);
}

int64_t replay::frame_count() const {
    int64_t n = 0;
    for (const replay_frames& f : frames) n += f.count;
    return n;
}

std::string encode_replay(const replay& r) {
    writer w;
    w.out.reserve(1024);
    w.out.append(MAGIC, 4);
    w.u8(static_cast<uint8_t>(REPLAY_FORMAT));
    w.u32(0);  // the total length, filled in below
    const std::string_view id = std::string_view(r.build_id).substr(0, BUILD_ID_MAX);
    w.u8(static_cast<uint8_t>(id.size()));
    w.out.append(id);
    w.u8(static_cast<uint8_t>(r.stage));
    w.u8(static_cast<uint8_t>(r.character));
    w.u8(static_cast<uint8_t>(r.speed));
    w.u64(r.rng[0]);
    w.u64(r.rng[1]);
    w.u32(float_bits(r.root_carry));
    w.u8(static_cast<uint8_t>((r.first_tick_second ? 1 : 0) | (r.quit ? 2 : 0) | (r.carry.enable_short_jump ? 4 : 0)));
    for (float f : {r.carry.ch_pos.x, r.carry.ch_pos.y, r.carry.ch_pos.z, r.carry.ch_hit_pos.x, r.carry.ch_hit_pos.y,
                    r.carry.ch_hit_pos.z, r.carry.ch_angle})
        w.u32(float_bits(f));
    w.var(static_cast<uint64_t>(r.carry.effects_top < 0 ? 0 : r.carry.effects_top));
    w.u8(static_cast<uint8_t>(r.result));
    w.var(static_cast<uint64_t>(r.score < 0 ? 0 : r.score));
    w.var(static_cast<uint64_t>(r.run_ticks < 0 ? 0 : r.run_ticks));
    w.var(static_cast<uint64_t>(r.ticks));

    w.var(r.frames.size());
    for (const replay_frames& f : r.frames) {
        w.var(static_cast<uint64_t>(f.count));
        w.u32(float_bits(f.dt));
    }
    w.var(r.inputs.size());
    int64_t last_at = -1;
    replay_tick last{};
    coord_state cx, cy;
    for (const replay_tick& t : r.inputs) {
        const uint64_t skip = static_cast<uint64_t>(t.at - last_at - 1);
        last_at = t.at;
        uint8_t mask = 0;
        if (t.touch_count != last.touch_count || t.phase != last.phase) mask |= IN_TOUCH;
        if (float_bits(t.pixels.x) != float_bits(last.pixels.x)) mask |= IN_X;
        if (float_bits(t.pixels.y) != float_bits(last.pixels.y)) mask |= IN_Y;
        if (t.screen_w != last.screen_w || t.screen_h != last.screen_h) mask |= IN_SCREEN;
        if (t.pad.connected != last.pad.connected || t.pad.buttons != last.pad.buttons ||
            float_bits(t.pad.lx) != float_bits(last.pad.lx) || float_bits(t.pad.ly) != float_bits(last.pad.ly))
            mask |= IN_PAD;
        // the ticks skipped share the byte of the mask when there are few (the common case: none)
        w.u8(static_cast<uint8_t>(mask | (skip < SKIP_ESCAPE ? skip : SKIP_ESCAPE) << 5));
        if (skip >= SKIP_ESCAPE) w.var(skip - SKIP_ESCAPE);
        if (mask & IN_TOUCH) w.u8(static_cast<uint8_t>((t.touch_count << 3) | static_cast<int>(t.phase)));
        if (mask & IN_X) w.coord(t.pixels.x, cx);
        if (mask & IN_Y) w.coord(t.pixels.y, cy);
        if (mask & IN_SCREEN) {
            w.var(static_cast<uint64_t>(t.screen_w));
            w.var(static_cast<uint64_t>(t.screen_h));
        }
        if (mask & IN_PAD) {
            w.u8(t.pad.connected ? 1 : 0);
            w.var(t.pad.buttons);
            w.u32(float_bits(t.pad.lx));
            w.u32(float_bits(t.pad.ly));
        }
        last = t;
    }
    w.var(r.keys.size());
    last_at = 0;
    for (const replay_key& k : r.keys) {
        w.var(static_cast<uint64_t>(k.at - last_at));
        last_at = k.at;
        w.u8(static_cast<uint8_t>((static_cast<int>(k.ev.k) << 1) | (k.ev.down ? 1 : 0)));
    }
    w.var(r.presses.size());
    for (const replay_press& p : r.presses) {
        w.var(static_cast<uint64_t>(p.at));
        w.u8(p.in_tick ? 1 : 0);
        const std::string_view h = std::string_view(p.handler).substr(0, REPLAY_HANDLER_MAX);
        w.u8(static_cast<uint8_t>(h.size()));
        w.out.append(h);
        w.svar(p.arg);
    }
    w.var(r.backgrounds.size());
    for (const replay_background& b : r.backgrounds) {
        w.var(static_cast<uint64_t>(b.at));
        w.u8(static_cast<uint8_t>((b.in_tick ? 1 : 0) | (b.paused ? 2 : 0)));
    }
    const uint32_t total = static_cast<uint32_t>(w.out.size() + 4);
    for (int i = 0; i < 4; ++i) w.out[5 + i] = static_cast<char>(total >> (8 * i));
    w.u32(crc32(w.out));
    return w.out;
}

bool decode_replay(std::string_view bytes, replay& out, replay_error& err) {
    auto refuse = [&](replay_refusal kind, const std::string& why) {
        err.kind = kind;
        err.text = "replay: " + why;
        return false;
    };
    if (bytes.size() > REPLAY_MAX_BYTES)
        return refuse(replay_refusal::damaged, "it is " + std::to_string(bytes.size()) + " bytes, more than a replay ever is");
    if (bytes.size() < 4 || std::memcmp(bytes.data(), MAGIC, 4) != 0)
        return refuse(replay_refusal::damaged, "not a replay of this game (no KWRP at its start)");
    if (bytes.size() < REPLAY_HEADER_BYTES + 1 + 4) return refuse(replay_refusal::damaged, "it ends early");
    reader r{bytes.substr(0, bytes.size()), 4, {}};
    const uint8_t format = r.u8();
    if (format != REPLAY_FORMAT)
        return refuse(replay_refusal::other_version,
                      "made with another version of the game (format " + std::to_string(format) + ")");
    const uint32_t total = r.u32();
    if (total != bytes.size())
        return refuse(replay_refusal::damaged, "its length says " + std::to_string(total) + " bytes, it has " +
                                                   std::to_string(bytes.size()));
    const uint32_t want = static_cast<uint32_t>(static_cast<unsigned char>(bytes[total - 4])) |
                          static_cast<uint32_t>(static_cast<unsigned char>(bytes[total - 3])) << 8 |
                          static_cast<uint32_t>(static_cast<unsigned char>(bytes[total - 2])) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(bytes[total - 1])) << 24;
    if (crc32(bytes.substr(0, total - 4)) != want) return refuse(replay_refusal::damaged, "the checksum does not match");
    // from here every read stays before the checksum
    r.in = bytes.substr(0, total - 4);

    replay v;
    const uint8_t id_len = r.u8();
    if (id_len > BUILD_ID_MAX || id_len > r.left()) return refuse(replay_refusal::damaged, "its build id is cut");
    v.build_id.assign(r.in.substr(r.pos, id_len));
    r.pos += id_len;
    const uint8_t stage = r.u8(), character = r.u8(), speed = r.u8();
    v.rng[0] = r.u64();
    v.rng[1] = r.u64();
    v.root_carry = bits_float(r.u32());
    const uint8_t flags = r.u8();
    float carried[7];
    for (float& f : carried) f = bits_float(r.u32());
    const uint64_t effects_top = r.var();
    const uint8_t result = r.u8();
    const uint64_t score = r.var(), run_ticks = r.var(), ticks = r.var();
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    if (v.build_id != replay_build_id())
        return refuse(replay_refusal::other_version, "made with another version of the game (\"" + v.build_id + "\")");
    if (stage >= STAGE_COUNT) return refuse(replay_refusal::damaged, "unknown stage " + std::to_string(stage));
    if (character > 4) return refuse(replay_refusal::damaged, "unknown character " + std::to_string(character));
    if (speed != 100 && speed != 85 && speed != 70)
        return refuse(replay_refusal::damaged, "unknown game speed " + std::to_string(speed));
    if ((v.rng[0] | v.rng[1]) == 0) return refuse(replay_refusal::damaged, "its random state is empty");
    if (!(std::isfinite(v.root_carry) && v.root_carry >= 0 && v.root_carry < 1))
        return refuse(replay_refusal::damaged, "its clock's carry is out of range");
    if (flags > 7) return refuse(replay_refusal::damaged, "unknown flags");
    for (float f : carried)
        if (!std::isfinite(f) || std::fabs(f) > 1e6f) return refuse(replay_refusal::damaged, "its surfer's start is out of range");
    v.carry.ch_pos = {carried[0], carried[1], carried[2]};
    v.carry.ch_hit_pos = {carried[3], carried[4], carried[5]};
    v.carry.ch_angle = carried[6];
    v.carry.enable_short_jump = flags & 4;
    if (effects_top >= EFFECT_SLOTS) return refuse(replay_refusal::damaged, "its effects' start is out of range");
    v.carry.effects_top = static_cast<int>(effects_top);
    if (result > static_cast<uint8_t>(player_status::FADEOUT))
        return refuse(replay_refusal::damaged, "unknown result " + std::to_string(result));
    if (score > 1000000000ull || run_ticks > static_cast<uint64_t>(REPLAY_MAX_TICKS) ||
        ticks > static_cast<uint64_t>(REPLAY_MAX_TICKS) || ticks == 0)
        return refuse(replay_refusal::damaged, "its result is out of range");
    v.stage = static_cast<stagename>(stage);
    v.character = character;
    v.speed = speed;
    v.first_tick_second = flags & 1;
    v.quit = flags & 2;
    v.result = static_cast<player_status>(result);
    v.score = static_cast<int>(score);
    v.run_ticks = static_cast<int>(run_ticks);
    v.ticks = static_cast<int64_t>(ticks);

    // the frames: at least one for every two ticks, at most as many as an hour allows
    const uint64_t runs = r.count(static_cast<uint64_t>(REPLAY_MAX_FRAMES), 5, "runs of frames");
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    v.frames.reserve(runs);
    int64_t frames = 0;
    for (uint64_t i = 0; i < runs; ++i) {
        replay_frames f;
        const uint64_t n = r.var();
        f.dt = bits_float(r.u32());
        if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
        if (n == 0 || n > static_cast<uint64_t>(REPLAY_MAX_FRAMES - frames))
            return refuse(replay_refusal::damaged, "its frames are more than an hour's");
        if (!frame_dt_ok(f.dt)) return refuse(replay_refusal::damaged, "a frame's length is out of range");
        f.count = static_cast<int64_t>(n);
        frames += f.count;
        v.frames.push_back(f);
    }
    if (v.ticks > 2 * frames) return refuse(replay_refusal::damaged, "more ticks than its frames can run");

    const uint64_t inputs = r.count(static_cast<uint64_t>(v.ticks), 2, "changes of input");
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    v.inputs.reserve(inputs);
    replay_tick last{};
    coord_state cx, cy;
    int64_t at = -1;
    for (uint64_t i = 0; i < inputs; ++i) {
        replay_tick t = last;
        const uint8_t head = r.u8();
        uint64_t skip = head >> 5;
        if (skip == SKIP_ESCAPE) skip += r.var();
        if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
        if (skip >= static_cast<uint64_t>(v.ticks - at - 1))
            return refuse(replay_refusal::damaged, "an input lies past its last tick");
        at += 1 + static_cast<int64_t>(skip);
        t.at = at;
        const uint8_t mask = head & 0x1f;
        if (mask & ~(IN_TOUCH | IN_X | IN_Y | IN_SCREEN | IN_PAD)) return refuse(replay_refusal::damaged, "an input is unknown");
        if (mask & IN_TOUCH) {
            const uint8_t b = r.u8();
            t.touch_count = b >> 3;
            const int phase = b & 7;
            if (t.touch_count > device_state::MAX_TOUCHES || phase > static_cast<int>(touch_phase::canceled))
                return refuse(replay_refusal::damaged, "a finger is unknown");
            t.phase = static_cast<touch_phase>(phase);
        }
        if (mask & IN_X) t.pixels.x = r.coord(cx);
        if (mask & IN_Y) t.pixels.y = r.coord(cy);
        if (!std::isfinite(t.pixels.x) || !std::isfinite(t.pixels.y) || std::fabs(t.pixels.x) > 1e6f ||
            std::fabs(t.pixels.y) > 1e6f)
            return refuse(replay_refusal::damaged, "a finger is off any screen");
        if (mask & IN_SCREEN) {
            const uint64_t sw = r.var(), sh = r.var();
            if (sw < 1 || sh < 1 || sw > SCREEN_MAX || sh > SCREEN_MAX)
                return refuse(replay_refusal::damaged, "a screen size is out of range");
            t.screen_w = static_cast<int>(sw);
            t.screen_h = static_cast<int>(sh);
        }
        if (mask & IN_PAD) {
            const uint8_t c = r.u8();
            const uint64_t buttons = r.var();
            t.pad.lx = bits_float(r.u32());
            t.pad.ly = bits_float(r.u32());
            if (c > 1 || buttons > 0xffffffffull || !std::isfinite(t.pad.lx) || !std::isfinite(t.pad.ly) ||
                std::fabs(t.pad.lx) > 1 || std::fabs(t.pad.ly) > 1)
                return refuse(replay_refusal::damaged, "a pad's state is out of range");
            t.pad.connected = c == 1;
            t.pad.buttons = static_cast<uint32_t>(buttons);
        }
        if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
        if (i == 0 && t.at != 0) return refuse(replay_refusal::damaged, "its first tick's input is missing");
        if (t.screen_w == 0) return refuse(replay_refusal::damaged, "its screen is missing");
        v.inputs.push_back(t);
        last = t;
    }
    if (v.inputs.empty()) return refuse(replay_refusal::damaged, "its first tick's input is missing");

    const uint64_t keys = r.count(static_cast<uint64_t>(v.ticks) * keyboard_state::QUEUE_MAX, 2, "keys");
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    v.keys.reserve(keys);
    at = 0;
    for (uint64_t i = 0; i < keys; ++i) {
        const uint64_t d = r.var();
        const uint8_t b = r.u8();
        if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
        if (d >= static_cast<uint64_t>(v.ticks - at)) return refuse(replay_refusal::damaged, "a key lies past its last tick");
        at += static_cast<int64_t>(d);
        const int k = b >> 1;
        if (k == 0 || k >= KEY_COUNT) return refuse(replay_refusal::damaged, "a key is unknown");
        v.keys.push_back({at, {static_cast<key>(k), (b & 1) != 0}});
    }

    const int64_t frames_total = frames;
    auto place_ok = [&](uint64_t where, bool in_tick, int64_t before) {
        const int64_t end = in_tick ? v.ticks : frames_total;
        return static_cast<int64_t>(where) < end && static_cast<int64_t>(where) >= before;
    };
    const uint64_t presses = r.count(REPLAY_MAX_PRESSES, 4, "presses");
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    v.presses.reserve(presses);
    int64_t last_frame_at = 0, last_tick_at = 0;
    for (uint64_t i = 0; i < presses; ++i) {
        replay_press p;
        const uint64_t where = r.var();
        const uint8_t in_tick = r.u8();
        const uint8_t len = r.u8();
        if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
        if (in_tick > 1) return refuse(replay_refusal::damaged, "a press is placed nowhere");
        if (len > REPLAY_HANDLER_MAX || len > r.left()) return refuse(replay_refusal::damaged, "a press's name is cut");
        p.handler.assign(r.in.substr(r.pos, len));
        r.pos += len;
        p.arg = static_cast<int>(r.svar());
        if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
        if (!handler_name_ok(p.handler)) return refuse(replay_refusal::damaged, "a press names no button");
        p.in_tick = in_tick == 1;
        int64_t& before = p.in_tick ? last_tick_at : last_frame_at;
        if (!place_ok(where, p.in_tick, before))
            return refuse(replay_refusal::damaged, "a press goes back in time or lies past the end");
        p.at = before = static_cast<int64_t>(where);
        v.presses.push_back(std::move(p));
    }
    const uint64_t bgs = r.count(REPLAY_MAX_PRESSES, 2, "trips to the background");
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    last_frame_at = last_tick_at = 0;
    for (uint64_t i = 0; i < bgs; ++i) {
        const uint64_t where = r.var();
        const uint8_t f = r.u8();
        if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
        if (f > 3) return refuse(replay_refusal::damaged, "a trip to the background is unknown");
        replay_background b;
        b.in_tick = f & 1;
        b.paused = f & 2;
        int64_t& before = b.in_tick ? last_tick_at : last_frame_at;
        if (!place_ok(where, b.in_tick, before))
            return refuse(replay_refusal::damaged, "a trip to the background goes back in time or lies past the end");
        b.at = before = static_cast<int64_t>(where);
        v.backgrounds.push_back(b);
    }
    if (r.left() != 0) return refuse(replay_refusal::damaged, "it has bytes after its end");
    out = std::move(v);
    err = {};
    return true;
}

}  // namespace kw
