#pragma once
// Where the comm platform keeps its settings. The port table, the phone book, the network
// modem and the telephony devices, locations and current choices describe the machine's
// lines, not one program, so every program reads them from one shared file, lines.INI,
// in the folder of the INI files (IniDirectory()). Each program keeps its own INI file
// (zorvdial.INI, zorvscript.INI, ...) for the library's sections ([Modem_<Tag>], ...).
//
// A program's own INI file may still hold such a section, as every program's did before
// the shared file: that section is then read, whole, from the program's own file, and the
// shared file's copy of it is not looked at (the two are never merged). Saving writes a
// section to the file it is read from, so what is saved is what the program sees next.
#include <string>

namespace zorv {

inline constexpr const char* kLinesIniName = "lines.INI";

// IniDirectory() + "/lines.INI".
std::string LinesIniPath();

// The file `section` is read from and written to: the program's own INI file when that
// has a [section] line, else lines.INI.
std::string PlatformIniPath(const std::string& section);

}  // namespace zorv
