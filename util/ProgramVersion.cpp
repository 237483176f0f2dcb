#include "util/ProgramVersion.h"

// The build gives this one file the project's version, so a new version recompiles
// nothing else.
#ifndef ZORV_VERSION
#error "ZORV_VERSION comes from the top CMakeLists.txt"
#endif

namespace zorv {

const char* ProgramVersion() { return ZORV_VERSION; }

std::string VersionLine(const std::string& program) { return program + " " + ProgramVersion(); }

}  // namespace zorv
