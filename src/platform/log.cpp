// Development log storage and echo.
#include "platform/log.h"

#include <cstdio>

namespace kw {

// Files each line twice: recent_ ignores lines past 256 until cleared, while history_ drops its
// oldest 500 on reaching 1000.
void dev_log::write(std::string_view line) {
    if (echo) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    if (recent_.size() < 256) recent_.emplace_back(line);
    if (history_.size() >= 1000) history_.erase(history_.begin(), history_.begin() + 500);
    history_.emplace_back(line);
}

}  // namespace kw
