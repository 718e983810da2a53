// A small adaptive binary range coder for the replay's input stream: each yes-or-no costs what its
// odds say, learned as the stream goes, so a finger that moves the same way tick after tick, or a
// mask that is the same as the tick before's, costs a fraction of a bit.
//
// Probabilities are 11-bit counts of a zero (PROB_ONE = certain), moved a 32nd of the way to each
// bit seen. The encoder keeps a 33-bit low end and a pending byte with a run of 0xff bytes behind
// it, so that a carry out of the low end reaches bytes already decided; the decoder reads exactly
// as many bytes as the encoder wrote, and reading past them is a fault the caller sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

inline constexpr int RC_PROB_BITS = 11;
inline constexpr uint16_t RC_PROB_ONE = 1 << RC_PROB_BITS;
inline constexpr int RC_MOVE_BITS = 5;
inline constexpr uint32_t RC_TOP = 1u << 24;

// The odds of one decision, starting even.
struct rc_prob {
    uint16_t p = RC_PROB_ONE / 2;
};

class range_encoder {
public:
    explicit range_encoder(std::string& out) : out_(out) {}

    void bit(rc_prob& p, int b) {
        const uint32_t bound = (range_ >> RC_PROB_BITS) * p.p;
        if (b == 0) {
            range_ = bound;
            p.p = static_cast<uint16_t>(p.p + ((RC_PROB_ONE - p.p) >> RC_MOVE_BITS));
        } else {
            low_ += bound;
            range_ -= bound;
            p.p = static_cast<uint16_t>(p.p - (p.p >> RC_MOVE_BITS));
        }
        while (range_ < RC_TOP) {
            range_ <<= 8;
            shift_low();
        }
    }
    // n bits of v, most significant first, at even odds (n at most 32)
    void direct(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            range_ >>= 1;
            if ((v >> i) & 1) low_ += range_;
            while (range_ < RC_TOP) {
                range_ <<= 8;
                shift_low();
            }
        }
    }
    // Writes out what is still pending; the encoder is spent after it.
    void finish() {
        for (int i = 0; i < 5; ++i) shift_low();
    }

private:
    void shift_low() {
        if (static_cast<uint32_t>(low_) < 0xff000000u || (low_ >> 32) != 0) {
            const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
            uint8_t b = cache_;
            do {
                out_.push_back(static_cast<char>(static_cast<uint8_t>(b + carry)));
                b = 0xff;
            } while (--pending_ != 0);
            cache_ = static_cast<uint8_t>(low_ >> 24);
        }
        ++pending_;
        low_ = (low_ & 0x00ffffffu) << 8;
    }

    std::string& out_;
    uint64_t low_ = 0;
    uint32_t range_ = 0xffffffffu;
    uint8_t cache_ = 0;
    uint64_t pending_ = 1;
};

class range_decoder {
public:
    explicit range_decoder(std::string_view in) : in_(in) {
        for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | next();
    }

    int bit(rc_prob& p) {
        const uint32_t bound = (range_ >> RC_PROB_BITS) * p.p;
        int b;
        if (code_ < bound) {
            range_ = bound;
            p.p = static_cast<uint16_t>(p.p + ((RC_PROB_ONE - p.p) >> RC_MOVE_BITS));
            b = 0;
        } else {
            code_ -= bound;
            range_ -= bound;
            p.p = static_cast<uint16_t>(p.p - (p.p >> RC_MOVE_BITS));
            b = 1;
        }
        normalize();
        return b;
    }
    uint32_t direct(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            range_ >>= 1;
            const uint32_t one = code_ >= range_ ? 1u : 0u;
            if (one) code_ -= range_;
            v = (v << 1) | one;
            normalize();
        }
        return v;
    }
    // Whether the decoder read past the bytes it was given (the stream was cut or made up).
    bool overran() const { return overran_; }
    // Whether the stream was read to its last byte and no further, and ended where its encoder
    // finished (what is left of the code is then nothing).
    bool read_all() const { return !overran_ && pos_ == in_.size() && code_ == 0; }

private:
    uint8_t next() {
        if (pos_ >= in_.size()) {
            overran_ = true;
            return 0;
        }
        return static_cast<uint8_t>(in_[pos_++]);
    }
    void normalize() {
        while (range_ < RC_TOP) {
            range_ <<= 8;
            code_ = (code_ << 8) | next();
        }
    }

    std::string_view in_;
    size_t pos_ = 0;
    uint32_t range_ = 0xffffffffu;
    uint32_t code_ = 0;
    bool overran_ = false;
};

}  // namespace kw
