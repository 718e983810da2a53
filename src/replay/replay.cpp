// A replay's bytes: the coding and the reader that refuses anything it cannot trust.
//
//   "KWRP" format(2) total-length(u32 LE)            the fixed part
//   build-id(len u8, bytes) stage character speed    u8 each
//   rng(2 x u64 LE) root-carry(f32) flags(u8: 1 first tick second, 2 quit, 4 short jumps on)
//   the surfer as the last run left him: place, hit place (3 x f32 each), tilt (f32); the effect
//   pool's highest slot in use (varint); the screen the layout was chosen for (2 varints)
//   result(u8) score run-ticks ticks                 varints
//   frames: a varint count of runs; each a count and a length (f32)
//   inputs: a varint count and a varint byte length, then that many bytes of range coding
//   keys, presses, backgrounds: a varint count each, then their entries
//     a key: ticks since the last key, key << 1 | down
//     a press: frame or tick, placed in a tick, the handler's name, its argument
//     a trip: frame or tick, placed in a tick | paused << 1
//   crc32 (LE) of everything before it
//
// Varints are little-endian base-128; signed values zigzagged. The inputs are the bulk of a long
// run (the autopilot's finger moves nearly every tick, to any float), so they go through an
// adaptive range coder (range_coder.h): per changed tick the ticks skipped, what changed (learned
// against the tick before's), and each change. A finger's coordinate on a grid of 1/24 pixel (a
// mouse's whole pixels, a phone's CSS pixels at 1.5, 2, 2.625, 3 or 4 device pixels each) is coded
// on that grid, any other (the autopilot's, a script's) by its float's bits in an order-keeping
// integer form; either way as its difference from a prediction made from the last three values,
// by whichever of holding still, a straight line or a bend has lately guessed best. Numbers are
// coded by their bit length (learned) and their bits below the leading one (the two highest
// learned, the rest at even odds).
#include "replay/replay.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "replay/range_coder.h"

namespace kw {

namespace {

constexpr char MAGIC[4] = {'K', 'W', 'R', 'P'};
constexpr size_t BUILD_ID_MAX = 64;
constexpr int SCREEN_MAX = 16384;
constexpr uint64_t EFFECT_SLOTS = 240;  // the effect pool's slots

// input mask bits of a changed tick
constexpr uint8_t IN_TOUCH = 1, IN_X = 2, IN_Y = 4, IN_SCREEN = 8, IN_PAD = 16;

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

// The grid a finger on whole (CSS) pixels falls on, and where it stops meaning a screen.
constexpr double GRID = 24;
constexpr double GRID_MAX = 1e9;
int64_t grid_of(float v) {
    const double g = static_cast<double>(v) * GRID;
    return std::isfinite(g) && std::fabs(g) < GRID_MAX ? static_cast<int64_t>(std::llround(g)) : 0;
}
bool on_grid(float v) {
    const double g = static_cast<double>(v) * GRID;
    if (!std::isfinite(g) || std::fabs(g) >= GRID_MAX || std::floor(g) != g) return false;
    if (v == 0 && std::signbit(v)) return false;  // -0 would come back from the grid as 0
    return static_cast<float>(g / GRID) == v;
}

// A float's bits as an integer in the floats' own order (-0 just below +0), so that a value a
// little above another is a little above it here too.
int64_t ordered(uint32_t bits) {
    return bits & 0x80000000u ? -1 - static_cast<int64_t>(bits & 0x7fffffffu) : static_cast<int64_t>(bits);
}
constexpr int64_t ORDERED_MIN = -(int64_t{1} << 31), ORDERED_MAX = (int64_t{1} << 31) - 1;
uint32_t from_ordered(int64_t o) {
    return o < 0 ? static_cast<uint32_t>(-1 - o) | 0x80000000u : static_cast<uint32_t>(o);
}

// A value's last three, and how well each way of guessing the next from them has done lately.
struct predictor {
    static constexpr int WAYS = 3;  // holding still, a straight line, a bend
    int64_t last[3] = {0, 0, 0};    // the newest first
    int seen = 0;
    uint64_t miss[WAYS] = {0, 0, 0};  // lately, how far each way guessed wrong

    int64_t guess_by(int way) const {
        switch (way) {
            case 0: return last[0];
            case 1: return 2 * last[0] - last[1];
            default: return 3 * last[0] - 3 * last[1] + last[2];
        }
    }
    int64_t guess() const {
        int best = 0;
        for (int w = 1; w < WAYS && w < seen; ++w)
            if (miss[w] < miss[best]) best = w;
        return guess_by(best);
    }
    // A way's miss is the bits its last guesses' errors took (a bit length, in 1/256), the older
    // weighing half as much as each newer.
    void saw(int64_t v) {
        for (int w = 0; w < WAYS && w < seen; ++w) {
            const int64_t d = v - guess_by(w);
            const uint64_t m = static_cast<uint64_t>(d < 0 ? -d : d);
            miss[w] = miss[w] - (miss[w] >> 1) + (static_cast<uint64_t>(std::bit_width(m)) << 8);
        }
        last[2] = last[1];
        last[1] = last[0];
        last[0] = v;
        if (seen < WAYS) ++seen;
    }
};

// One coordinate of the finger: its predictors on the grid and in float bits, and whether the
// last was on the grid.
struct coord_state {
    predictor grid, bits;
    int last_on_grid = 1;
    void saw(float v) {
        grid.saw(grid_of(v));
        bits.saw(ordered(float_bits(v)));
    }
};

// An unsigned number: its bit length (0 to 64) by a tree of seven learned decisions, then the bits
// below its leading one, the two highest learned by length and the rest at even odds.
struct number_model {
    rc_prob length[128];
    rc_prob high[65][4];

    void put(range_encoder& e, uint64_t v) {
        const int n = static_cast<int>(std::bit_width(v));
        int node = 1;
        for (int i = 6; i >= 0; --i) {
            const int b = (n >> i) & 1;
            e.bit(length[node], b);
            node = node * 2 + b;
        }
        int below = n - 1;  // bits under the leading one
        int h = 1;
        for (int k = 0; k < 2 && below > 0; ++k) {
            const int b = static_cast<int>((v >> --below) & 1);
            e.bit(high[n][h], b);
            h = h * 2 + b;
        }
        while (below > 0) {
            const int take = below > 32 ? 32 : below;
            below -= take;
            e.direct(static_cast<uint32_t>(v >> below), take);
        }
    }
    bool get(range_decoder& d, uint64_t& v) {
        int node = 1;
        for (int i = 0; i < 7; ++i) node = node * 2 + d.bit(length[node]);
        const int n = node - 128;
        if (n > 64) return false;
        v = n == 0 ? 0 : 1;
        int below = n - 1;
        int h = 1;
        for (int k = 0; k < 2 && below > 0; ++k, --below) {
            const int b = d.bit(high[n][h]);
            h = h * 2 + b;
            v = v << 1 | static_cast<uint64_t>(b);
        }
        while (below > 0) {
            const int take = below > 32 ? 32 : below;
            below -= take;
            v = v << take | d.direct(take);
        }
        return true;
    }
};

// Everything the input stream learns as it goes; the encoder and the decoder keep one each, in step.
struct input_models {
    rc_prob more;          // another input follows (a stream ends on a "no")
    number_model skip[2];  // ticks skipped, by whether the last input skipped none
    rc_prob mask[32][32];  // by the mask before, a tree of five decisions
    rc_prob touch[256];    // count << 3 | phase, a tree of eight
    rc_prob on_grid[2][2];  // by axis, and whether its last value was on the grid
    number_model coord[2][2];  // by axis, on the grid or not
    number_model screen;
    rc_prob connected;
    number_model buttons;  // the buttons that changed
    number_model stick[2];
};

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
};

bool handler_name_ok(std::string_view s) {
    if (s.empty() || s.size() > REPLAY_HANDLER_MAX) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool frame_dt_ok(float dt) { return std::isfinite(dt) && dt >= 0 && dt <= 1; }

// ---- the input stream ----------------------------------------------------------------------------

void put_tree(range_encoder& e, rc_prob* tree, int bits, uint32_t v) {
    int node = 1;
    for (int i = bits - 1; i >= 0; --i) {
        const int b = static_cast<int>((v >> i) & 1);
        e.bit(tree[node], b);
        node = node * 2 + b;
    }
}
uint32_t get_tree(range_decoder& d, rc_prob* tree, int bits) {
    uint32_t node = 1;
    for (int i = 0; i < bits; ++i) node = node * 2 + static_cast<uint32_t>(d.bit(tree[node]));
    return node - (1u << bits);
}

void put_coord(range_encoder& e, input_models& m, int axis, coord_state& c, float v) {
    const int g = on_grid(v) ? 1 : 0;
    e.bit(m.on_grid[axis][c.last_on_grid], g);
    const int64_t d = g ? grid_of(v) - c.grid.guess() : ordered(float_bits(v)) - c.bits.guess();
    m.coord[axis][g].put(e, zigzag(d));
    c.last_on_grid = g;
    c.saw(v);
}
bool get_coord(range_decoder& d, input_models& m, int axis, coord_state& c, float& out) {
    const int g = d.bit(m.on_grid[axis][c.last_on_grid]);
    uint64_t z = 0;
    if (!m.coord[axis][g].get(d, z)) return false;
    const int64_t diff = unzigzag(z);
    constexpr int64_t FAR = int64_t{1} << 40;  // further than any screen on either coding
    if (diff <= -FAR || diff >= FAR) return false;
    if (g) {
        const int64_t q = c.grid.guess() + diff;
        if (q <= -static_cast<int64_t>(GRID_MAX) || q >= static_cast<int64_t>(GRID_MAX)) return false;
        out = static_cast<float>(static_cast<double>(q) / GRID);
    } else {
        const int64_t o = c.bits.guess() + diff;
        if (o < ORDERED_MIN || o > ORDERED_MAX) return false;
        out = bits_float(from_ordered(o));
    }
    c.last_on_grid = g;
    c.saw(out);
    return true;
}

std::string encode_inputs(const std::vector<replay_tick>& inputs) {
    std::string out;
    out.reserve(inputs.size() * 2 + 16);
    range_encoder e(out);
    const auto m = std::make_unique<input_models>();
    int64_t last_at = -1;
    replay_tick last{};
    uint8_t last_mask = 0;
    int after_none = 1;
    coord_state cx, cy;
    for (const replay_tick& t : inputs) {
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
        e.bit(m->more, 1);
        m->skip[after_none].put(e, skip);
        after_none = skip == 0 ? 1 : 0;
        put_tree(e, m->mask[last_mask], 5, mask);
        last_mask = mask;
        if (mask & IN_TOUCH)
            put_tree(e, m->touch, 8, static_cast<uint32_t>((t.touch_count << 3) | static_cast<int>(t.phase)));
        if (mask & IN_X) put_coord(e, *m, 0, cx, t.pixels.x);
        if (mask & IN_Y) put_coord(e, *m, 1, cy, t.pixels.y);
        if (mask & IN_SCREEN) {
            m->screen.put(e, static_cast<uint64_t>(t.screen_w));
            m->screen.put(e, static_cast<uint64_t>(t.screen_h));
        }
        if (mask & IN_PAD) {
            e.bit(m->connected, t.pad.connected ? 1 : 0);
            m->buttons.put(e, t.pad.buttons ^ last.pad.buttons);
            m->stick[0].put(e, zigzag(ordered(float_bits(t.pad.lx)) - ordered(float_bits(last.pad.lx))));
            m->stick[1].put(e, zigzag(ordered(float_bits(t.pad.ly)) - ordered(float_bits(last.pad.ly))));
        }
        last = t;
    }
    e.bit(m->more, 0);
    e.finish();
    return out;
}

// Reads `count` inputs from their coded bytes; false with the fault named on anything unsound.
bool decode_inputs(std::string_view coded, uint64_t count, int64_t ticks, std::vector<replay_tick>& out,
                   std::string& fault) {
    auto fail = [&](const char* why) {
        fault = why;
        return false;
    };
    range_decoder d(coded);
    const auto m = std::make_unique<input_models>();
    replay_tick last{};
    uint8_t last_mask = 0;
    int after_none = 1;
    coord_state cx, cy;
    int64_t at = -1;
    for (uint64_t i = 0; i < count; ++i) {
        replay_tick t = last;
        if (d.bit(m->more) == 0) return fail("its inputs end before their count");
        uint64_t skip = 0;
        if (!m->skip[after_none].get(d, skip)) return fail("an input is unknown");
        after_none = skip == 0 ? 1 : 0;
        if (skip >= static_cast<uint64_t>(ticks - at - 1)) return fail("an input lies past its last tick");
        at += 1 + static_cast<int64_t>(skip);
        t.at = at;
        const uint8_t mask = static_cast<uint8_t>(get_tree(d, m->mask[last_mask], 5));
        last_mask = mask;
        if (mask & IN_TOUCH) {
            const uint32_t b = get_tree(d, m->touch, 8);
            t.touch_count = static_cast<int>(b >> 3);
            const int phase = static_cast<int>(b & 7);
            if (t.touch_count > device_state::MAX_TOUCHES || phase > static_cast<int>(touch_phase::canceled))
                return fail("a finger is unknown");
            t.phase = static_cast<touch_phase>(phase);
        }
        if ((mask & IN_X) && !get_coord(d, *m, 0, cx, t.pixels.x)) return fail("a finger is off any screen");
        if ((mask & IN_Y) && !get_coord(d, *m, 1, cy, t.pixels.y)) return fail("a finger is off any screen");
        if (!std::isfinite(t.pixels.x) || !std::isfinite(t.pixels.y) || std::fabs(t.pixels.x) > 1e6f ||
            std::fabs(t.pixels.y) > 1e6f)
            return fail("a finger is off any screen");
        if (mask & IN_SCREEN) {
            uint64_t sw = 0, sh = 0;
            if (!m->screen.get(d, sw) || !m->screen.get(d, sh) || sw < 1 || sh < 1 || sw > SCREEN_MAX ||
                sh > SCREEN_MAX)
                return fail("a screen size is out of range");
            t.screen_w = static_cast<int>(sw);
            t.screen_h = static_cast<int>(sh);
        }
        if (mask & IN_PAD) {
            t.pad.connected = d.bit(m->connected) == 1;
            uint64_t flipped = 0, zx = 0, zy = 0;
            if (!m->buttons.get(d, flipped) || flipped > 0xffffffffull || !m->stick[0].get(d, zx) ||
                !m->stick[1].get(d, zy))
                return fail("a pad's state is out of range");
            t.pad.buttons = last.pad.buttons ^ static_cast<uint32_t>(flipped);
            const int64_t ox = ordered(float_bits(last.pad.lx)) + unzigzag(zx);
            const int64_t oy = ordered(float_bits(last.pad.ly)) + unzigzag(zy);
            if (ox < ORDERED_MIN || ox > ORDERED_MAX || oy < ORDERED_MIN || oy > ORDERED_MAX)
                return fail("a pad's state is out of range");
            t.pad.lx = bits_float(from_ordered(ox));
            t.pad.ly = bits_float(from_ordered(oy));
            if (!std::isfinite(t.pad.lx) || !std::isfinite(t.pad.ly) || std::fabs(t.pad.lx) > 1 ||
                std::fabs(t.pad.ly) > 1)
                return fail("a pad's state is out of range");
        }
        if (d.overran()) return fail("its inputs run past their bytes");
        if (i == 0 && t.at != 0) return fail("its first tick's input is missing");
        if (t.screen_w == 0) return fail("its screen is missing");
        out.push_back(t);
        last = t;
    }
    if (d.bit(m->more) != 0) return fail("its inputs run on past their count");
    if (!d.read_all()) return fail("its inputs do not fill their bytes");
    return true;
}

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
    w.var(static_cast<uint64_t>(r.layout_w < 0 ? 0 : r.layout_w));
    w.var(static_cast<uint64_t>(r.layout_h < 0 ? 0 : r.layout_h));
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
    const std::string coded = encode_inputs(r.inputs);
    w.var(coded.size());
    w.out.append(coded);
    w.var(r.keys.size());
    int64_t last_at = 0;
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
    const uint64_t layout_w = r.var(), layout_h = r.var();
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
    if (layout_w < 1 || layout_h < 1 || layout_w > SCREEN_MAX || layout_h > SCREEN_MAX)
        return refuse(replay_refusal::damaged, "its layout's screen is out of range");
    v.layout_w = static_cast<int>(layout_w);
    v.layout_h = static_cast<int>(layout_h);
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

    // no more changes of input than ticks; their coded bytes lie within the file
    const uint64_t inputs = r.var();
    const uint64_t coded_len = r.var();
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    if (inputs > static_cast<uint64_t>(v.ticks))
        return refuse(replay_refusal::damaged, "it claims " + std::to_string(inputs) + " changes of input");
    if (coded_len > r.left()) return refuse(replay_refusal::damaged, "its inputs are cut");
    v.inputs.reserve(inputs < 4096 ? inputs : 4096);
    std::string fault;
    if (!decode_inputs(r.in.substr(r.pos, coded_len), inputs, v.ticks, v.inputs, fault))
        return refuse(replay_refusal::damaged, fault);
    r.pos += coded_len;
    if (v.inputs.empty()) return refuse(replay_refusal::damaged, "its first tick's input is missing");

    int64_t at = 0;
    const uint64_t keys = r.count(static_cast<uint64_t>(v.ticks) * keyboard_state::QUEUE_MAX, 2, "keys");
    if (!r.ok()) return refuse(replay_refusal::damaged, r.fault);
    v.keys.reserve(keys);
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
