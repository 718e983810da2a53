// Floating-point std::from_chars and std::to_chars for the browser build: the C++ library of
// Debian's Emscripten (libc++ 13) has only the integer ones. Put in front of every source of the
// web build (-include); a newer library brings its own and this adds nothing.
#pragma once

#include <charconv>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {

namespace kw_compat {

// The longest run at `first` that from_chars' general format reads: [-]digits[.digits][e[+-]digits],
// or inf, infinity, nan, nan(...). No leading blank or '+', no hexadecimal: strtod reads more.
inline const char* scan_float(const char* first, const char* last) {
    const char* p = first;
    if (p < last && *p == '-') ++p;
    auto lower_is = [&](const char* at, const char* word) {
        size_t n = strlen(word);
        if (size_t(last - at) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if ((at[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (lower_is(p, "infinity")) return p + 8;
    if (lower_is(p, "inf")) return p + 3;
    if (lower_is(p, "nan")) {
        const char* q = p + 3;
        if (q < last && *q == '(') {
            const char* r = q + 1;
            while (r < last && (isalnum(static_cast<unsigned char>(*r)) || *r == '_')) ++r;
            if (r < last && *r == ')') return r + 1;
        }
        return q;
    }
    const char* digits = p;
    while (p < last && *p >= '0' && *p <= '9') ++p;
    bool any = p > digits;
    if (p < last && *p == '.') {
        const char* frac = ++p;
        while (p < last && *p >= '0' && *p <= '9') ++p;
        any = any || p > frac;
    }
    if (!any) return first;
    if (p < last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < last && (*q == '+' || *q == '-')) ++q;
        const char* exp = q;
        while (q < last && *q >= '0' && *q <= '9') ++q;
        if (q > exp) p = q;
    }
    return p;
}

template <class T>
from_chars_result parse_float(const char* first, const char* last, T& value) {
    const char* end = scan_float(first, last);
    if (end == first) return {first, errc::invalid_argument};
    string text(first, end);
    errno = 0;
    char* stop = nullptr;
    T v = sizeof(T) == sizeof(float) ? T(strtof(text.c_str(), &stop)) : T(strtod(text.c_str(), &stop));
    if (stop != text.c_str() + text.size()) return {first, errc::invalid_argument};
    if (errno == ERANGE && (isinf(v) || v == 0)) return {end, errc::result_out_of_range};
    value = v;
    return {end, errc()};
}

}  // namespace kw_compat

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return kw_compat::parse_float(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    return kw_compat::parse_float(first, last, value);
}

// The shortest text that reads back as the same float.
inline to_chars_result to_chars(char* first, char* last, float value) {
    char buf[48];
    int n = 0;
    for (int digits = 1; digits <= 9; ++digits) {
        n = snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(value));
        if (strtof(buf, nullptr) == value || isnan(value)) break;
    }
    if (n < 0 || n > last - first) return {last, errc::value_too_large};
    memcpy(first, buf, static_cast<size_t>(n));
    return {first + n, errc()};
}

}  // namespace std

#endif
