// The platform's list of language names.
#include "platform/language_name.h"

#include <array>
#include <utility>

#include "platform/device.h"

namespace kw {

namespace {

// ISO 639-1 primary subtags to the list's names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> NAMES{{
    {"af", "Afrikaans"},  {"ar", "Arabic"},     {"eu", "Basque"},     {"be", "Belarusian"},
    {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"cs", "Czech"},      {"da", "Danish"},
    {"nl", "Dutch"},      {"en", "English"},    {"et", "Estonian"},   {"fo", "Faroese"},
    {"fi", "Finnish"},    {"fr", "French"},     {"de", "German"},     {"el", "Greek"},
    {"he", "Hebrew"},     {"iw", "Hebrew"},     {"hi", "Hindi"},      {"hu", "Hungarian"},
    {"is", "Icelandic"},  {"id", "Indonesian"}, {"in", "Indonesian"}, {"it", "Italian"},
    {"ja", "Japanese"},   {"ko", "Korean"},     {"lv", "Latvian"},    {"lt", "Lithuanian"},
    {"nb", "Norwegian"},  {"nn", "Norwegian"},  {"no", "Norwegian"},  {"pl", "Polish"},
    {"pt", "Portuguese"}, {"ro", "Romanian"},   {"ru", "Russian"},    {"sk", "Slovak"},
    {"sl", "Slovenian"},  {"es", "Spanish"},    {"sv", "Swedish"},    {"th", "Thai"},
    {"tr", "Turkish"},    {"uk", "Ukrainian"},  {"vi", "Vietnamese"}, {"sr", "SerboCroatian"},
}};

}  // namespace

// Chinese is settled first through language_from_code, because the table has no entry for it;
// other codes are cut to their primary subtag, lowercased and looked up, so "pt-BR" becomes "pt"
// and gives "Portuguese". The view returned points at a string literal and stays valid after code
// is gone.
std::string_view language_name(const std::string& code) {
    switch (language_from_code(code)) {
        case language::chinese_traditional: return "ChineseTraditional";
        case language::chinese_simplified: return "ChineseSimplified";
        case language::chinese_other: return "Chinese";
        default: break;
    }
    std::string primary;
    // Lowercases ASCII letters by hand, so the result does not depend on the locale; "EN_us" stops
    // at the underscore and leaves "en".
    for (char ch : code) {
        if (ch == '-' || ch == '_') break;
        primary += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    }
    for (const auto& [c, name] : NAMES)
        if (c == primary) return name;
    // An empty primary, from an empty code or a leading separator, matches no entry and ends here
    // too.
    return "Unknown";
}

}  // namespace kw
