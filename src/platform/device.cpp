// Language codes to the game's six text languages.
#include "platform/device.h"

#include <algorithm>
#include <cctype>

namespace kw {

// Lower-cases the code and turns underscores into hyphens, so "zh_TW" and "zh-tw" take the same
// path, then decides by the part before the first hyphen.
language language_from_code(const std::string& code) {
    std::string c;
    for (char ch : code) c += static_cast<char>(ch == '_' ? '-' : std::tolower(static_cast<unsigned char>(ch)));
    auto starts = [&](const char* p) { return c.rfind(p, 0) == 0; };
    auto primary = c.substr(0, c.find('-'));
    if (primary == "ja") return language::japanese;
    if (primary == "zh") {
        // Traditional is tested first, so "zh-Hant-CN" is traditional; a bare "zh" passes neither
        // test and becomes chinese_other.
        if (c.find("hant") != std::string::npos || starts("zh-tw") || starts("zh-hk") || starts("zh-mo"))
            return language::chinese_traditional;
        if (c.find("hans") != std::string::npos || starts("zh-cn") || starts("zh-sg"))
            return language::chinese_simplified;
        return language::chinese_other;
    }
    if (primary == "ko") return language::korean;
    if (primary == "fr") return language::french;
    if (primary == "en") return language::english;
    return language::other;
}

}  // namespace kw
