#pragma once
// Where the running program lives: its file name and its folder. The INI file is named
// after the one, MODEMS.DAT sits in the other. Also the data folders beside it: the
// user's own and the ones an installation brings.
#include <string>
#include <vector>

namespace zorv {

// The executable's file name without its folder, e.g. "zorvdial".
std::string ExecutableFileName();

// The executable's folder, without a trailing "/" (except for the root itself).
std::string ExecutableDirectory();

// $HOME, else the home folder of the user's account, else ".".
std::string HomeDirectory();

// The user's data folder of the programs: $XDG_DATA_HOME/zorvdial, else
// $HOME/.local/share/zorvdial (the base directory rules ignore a relative
// XDG_DATA_HOME). Not created here.
std::string UserDataDirectory();

// The data folders an installation brings, most likely first: <executable
// folder>/../share/zorvdial, which follows an installed tree wherever it was put, then
// the data folder of the install prefix the programs were built for.
std::vector<std::string> InstalledDataDirectories();

}  // namespace zorv
