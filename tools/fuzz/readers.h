// The game's readers of data from outside the program, as fuzz targets: the save file,
// settings.json, prefs.json, marks.json and replays, each on any bytes at all. ./kelpora fuzz runs every reader of the list under
// libFuzzer with the address and undefined-behaviour sanitizers (docs/fuzz.md); the tests call
// them on the files the game writes and on garbage. A new reader of outside data is one more
// entry in readers() (tools/fuzz/readers.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kw::fuzz {

struct reader {
    const char* name;  // the --reader= value and the corpus folder's name
    // One input through the game's reader; true when the reader took it as a valid file. Where
    // the reader breaks what it promises (what the game writes of a record it read is not read
    // back the same, a refusal without a reason) it aborts, which the fuzzer reports as a crash.
    bool (*read)(std::string_view bytes);
    // Files of this kind as the game writes them, to start the corpus from.
    std::vector<std::string> (*seeds)();
};

std::span<const reader> readers();
const reader* find_reader(std::string_view name);

}  // namespace kw::fuzz
