// Checking and opening links; the frontends supply the launch itself.
#include "platform/opener.h"

#include "platform/log.h"

namespace kw {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

constexpr std::string_view LINK_BREAKERS = "\"<>\\`{}|^";

// Takes the space itself (0x20) along with the control characters below it and DEL. Bytes from
// 0x80 up do not count, so check_link does not trim them at the ends but refuses them.
bool blank_or_control(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// The link as it may stand in a log line: anything unprintable shows as '?'.
std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c >= 0x7F) ? '?' : ch;
    }
    return out;
}

}  // namespace

// A '%' is encoded too unless keep holds it, so encoding twice turns a blank into "%20" and then
// "%2520".
std::string percent_encode(std::string_view s, std::string_view keep) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (char ch : s) {
        // Plain char may be signed; without the cast a byte above 0x7F could give a negative index
        // into HEX.
        auto c = static_cast<unsigned char>(ch);
        // A zero byte is encoded even when keep contains one.
        if (unreserved(c) || (c != 0 && keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// clean is emptied first and filled only on success, so link must not be a view into it. why is
// written only on refusal.
link_scheme check_link(std::string_view link, std::string& clean, std::string& why) {
    clean.clear();
    size_t b = 0, e = link.size();
    while (b < e && blank_or_control(static_cast<unsigned char>(link[b]))) ++b;
    while (e > b && blank_or_control(static_cast<unsigned char>(link[e - 1]))) --e;
    std::string_view s = link.substr(b, e - b);
    if (s.empty()) {
        why = "empty";
        return link_scheme::none;
    }
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (blank_or_control(c) || c >= 0x80) {
            why = "a blank, a control character or a byte outside ASCII in it";
            return link_scheme::none;
        }
        // never part of a link we build (they are percent-encoded), and each could end the link
        // or change its meaning where it is handed on
        if (LINK_BREAKERS.find(ch) != std::string_view::npos) {
            why = std::string("a '") + ch + "' in it";
            return link_scheme::none;
        }
    }
    size_t colon = s.find(':');
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (colon == std::string_view::npos || colon == 0 || !letter(s[0])) {
        why = "no scheme";
        return link_scheme::none;
    }
    std::string scheme;
    for (char c : s.substr(0, colon)) scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::string_view rest = s.substr(colon + 1);
    link_scheme kind;
    if (scheme == "http" || scheme == "https") {
        kind = scheme == "http" ? link_scheme::http : link_scheme::https;
        if (rest.substr(0, 2) != "//" || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#') {
            why = "a web link without a host";
            return link_scheme::none;
        }
    } else if (scheme == "mailto") {
        kind = link_scheme::mailto;
        if (rest.empty()) {
            why = "a mail link without an address";
            return link_scheme::none;
        }
    } else {
        why = "only http, https and mailto links are opened, not \"" + printable(scheme) + ":\"";
        return link_scheme::none;
    }
    clean = scheme;
    clean += ':';
    clean += rest;
    return kind;
}

bool link_opener::open(std::string_view link, dev_log& log) {
    std::string clean, why;
    if (check_link(link, clean, why) == link_scheme::none) {
        refused.emplace_back(link);
        log.write("link: refused (" + why + "): " + printable(link));
        return false;
    }
    // Recorded before the launch, so a link whose launch fails is in this list as well.
    opened.push_back(clean);
    if (!launch) {
        log.write("link: recorded, no opener here: " + clean);
        return true;
    }
    std::string err;
    if (!launch(clean, err)) {
        log.write("link: cannot be opened (" + err + "): " + clean);
        return false;
    }
    log.write("link: opened " + clean);
    return true;
}

}  // namespace kw
