// Whole files read into memory for the loaders of the game's files (scenes, templates, sprites,
// materials, fonts, sounds): C's stdio, so that no build carries iostreams for them.
#pragma once

#include <string>

namespace kw {

// Every byte of the file at path in out; false, with out empty, when it cannot be opened.
bool read_whole_file(const std::string& path, std::string& out);

// Whether the file at path can be opened for reading.
bool file_opens(const std::string& path);

}  // namespace kw
