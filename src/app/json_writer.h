// A small JSON writer with a fixed layout (", " and ": " separators) and shortest round-trip
// float formatting, so that the same run gives a byte-identical trace.
#pragma once

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace kw {

// Builds JSON text in `out` as the calls come. The flag `first_` is the state the methods share:
// it says that the next item needs no ", " before it. An opening bracket or a key sets it, while a
// finished value or closing bracket clears it, so key("a"), value(1), key("b"), value(2) inside an
// object give {"a": 1, "b": 2}. Nesting is not checked, so the caller must pair begins with ends
// and give each key one value.
class json_writer {
public:
    std::string out;

    // Needed between documents: without it the next one would follow the old text after ", ".
    void reset() {
        out.clear();
        first_ = true;
    }

    void begin_object() { sep(); out += '{'; first_ = true; }
    void end_object() { out += '}'; first_ = false; }
    void begin_array() { sep(); out += '['; first_ = true; }
    void end_array() { out += ']'; first_ = false; }
    void key(std::string_view k) {
        sep();
        str_raw(k);
        out += ": ";
        first_ = true;  // the value follows without a separator
    }
    void value(std::string_view s) { sep(); str_raw(s); }
    // Without this overload a string literal would convert to bool and be written as true.
    void value(const char* s) { value(std::string_view(s)); }
    void value(bool b) { sep(); out += b ? "true" : "false"; }
    void null() { sep(); out += "null"; }
    // An int fits bool, int64_t and float equally well, so the call would be ambiguous without
    // this one.
    void value(int v) { value(static_cast<int64_t>(v)); }
    void value(int64_t v) {
        sep();
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }
    void value(float f) {
        sep();
        // JSON has no spelling for NaN or infinity.
        if (!std::isfinite(f)) {
            out += "null";
            return;
        }
        if (f == 0) f = 0;  // no "-0"
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, f);
        out.append(buf, r.ptr);
    }
    void value(Vector2 v) { begin_array(); value(v.x); value(v.y); end_array(); }
    void value(Vector3 v) { begin_array(); value(v.x); value(v.y); value(v.z); end_array(); }
    void value(Color c) { begin_array(); value(c.r); value(c.g); value(c.b); value(c.a); end_array(); }
    template <class T>
    void field(std::string_view k, T v) {
        key(k);
        value(v);
    }

private:
    void sep() {
        if (!first_) out += ", ";
        first_ = false;
    }
    void str_raw(std::string_view s) {
        out += '"';
        // Read as unsigned, so that UTF-8 bytes from 0x80 up are copied as they are and not taken
        // for control characters.
        for (unsigned char c : s) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", c);
                        out += buf;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        }
        out += '"';
    }
    bool first_ = true;
};

}  // namespace kw
