// The development log: plain lines for developers, also collected per tick for the simulator trace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kw {

class dev_log {
public:
    void write(std::string_view line);
    // Lines written since the last take_tick_lines().
    const std::vector<std::string>& recent() const { return recent_; }
    void clear_recent() { recent_.clear(); }
    // All lines since start (bounded to the last 1000).
    const std::vector<std::string>& history() const { return history_; }
    bool echo = false;  // also print to standard error

private:
    std::vector<std::string> recent_;
    std::vector<std::string> history_;
};

}  // namespace kw
