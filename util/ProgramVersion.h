#pragma once
// The project's version, as the top CMakeLists.txt declares it, for every program's
// --version.
#include <string>

namespace zorv {

const char* ProgramVersion();

// "<program> <version>", the line --version prints.
std::string VersionLine(const std::string& program);

}  // namespace zorv
