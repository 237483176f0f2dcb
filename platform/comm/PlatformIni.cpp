/*
 * Picks the settings file: the program's own INI file when it already has the section, else the
 * shared lines.INI.
 */
#include "platform/comm/PlatformIni.h"

#include "config/IniFile.h"

namespace zorv {

std::string LinesIniPath() { return IniDirectory() + "/" + kLinesIniName; }

std::string PlatformIniPath(const std::string& section) {
    const std::string own = IniFilePath();
    return HasIniSectionIn(own, section) ? own : LinesIniPath();
}

}  // namespace zorv
