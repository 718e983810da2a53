// Where a program finds the game's files, relative to itself so that a build folder can be moved
// and the game installed: a build folder holds the program beside assets/ and baked/; an installed
// tree holds bin/kelpora-wave and share/kelpora-wave/{assets,baked}. The browser's files are in
// its memory file system under /assets and /baked.
#pragma once

#include <string>

namespace kw {

// The folder of the running program ("" when the system does not say).
std::string executable_folder();

// The folder holding assets/ and baked/ for a program in `exe_folder`: its
// ../share/kelpora-wave when that holds the assets (an installed tree), else exe_folder itself.
std::string data_root_for(const std::string& exe_folder);
// data_root_for(executable_folder()), worked out once.
const std::string& data_root();
std::string default_asset_dir();  // <data root>/assets
std::string default_baked_dir();  // <data root>/baked

// The player's data folder on a desktop: $XDG_DATA_HOME/kelpora-wave when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/kelpora-wave; "" when neither can be worked out.
std::string user_data_dir(const char* xdg_data_home, const char* home);

// The folder the desktop game kept its data in before: SDL's preferences folder,
// <data home>/Kelpora/KelporaWave ("" when no home can be worked out).
std::string former_user_data_dir(const char* xdg_data_home, const char* home);

// A first start in `dir` (no such folder yet) takes over the regular files of `former` (the save,
// its backup, the settings, shared pictures), which stays as it was. Answers true when files
// were copied; a file that cannot be copied is named in `note` and the rest still come.
bool take_over_data(const std::string& former, const std::string& dir, std::string& note);

}  // namespace kw
