// The device language by name, as the platform's list of languages spells it ("Japanese",
// "ChineseTraditional", "Unknown", ...): what the support mail reports to the developer.
#pragma once

#include <string>
#include <string_view>

namespace kw {

// The name of a language code ("ja", "zh-Hant", "pt-BR", ...). Chinese is traditional or
// simplified when the code says which (script or region), plain "Chinese" otherwise; a code that
// is not in the list is "Unknown".
std::string_view language_name(const std::string& code);

}  // namespace kw
