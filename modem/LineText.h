#pragma once
// The characters of line texts: the library constants (CR, LF, ...) and caret notation
// ("ATZ^M"), which stands for control characters in stored and scripted texts and is
// turned into them where a text is sent. The line waits and the modem commands both
// build on it.
#include <cstdint>
#include <string>

namespace zorv {

// Library constants, filled by INITCONSTANTS.
extern std::string CR;          // character 13
extern std::string LF;          // character 10
extern std::string CRLF;        // CR followed by LF
extern std::string ESC;         // character 27
extern std::string BS;          // character 8
extern std::string SPACE;       // character 32
extern int16_t ConstantsReady;  // -1 once the constants are set

// (Re)fills the constants above and sets ConstantsReady.
void INITCONSTANTS();

// Turns caret notation into control characters, in place, and returns the result:
// a caret and the letter after it become the character whose code is the letter's
// upper-case code minus 64 (so "^M" is CR, "^[" is ESC); when that code is not 1 to 31
// both characters are dropped ("^1", "^ ", "^@"). A caret at the very end stays.
std::string CARET2CTRL(std::string& text);
inline std::string CARET2CTRL(std::string&& text) { return CARET2CTRL(text); }

}  // namespace zorv
