#pragma once
// The line's bytes for the user's terminal and the user's keys for the line. The user's
// terminal is taken to be UTF-8; the line carries CP437 (BBS art), Latin-1 or UTF-8.
//
// Text from the line passes through with its ANSI/VT100 control sequences (colours,
// cursor movement), so the user's own terminal draws the remote screen. What a remote
// end has no business sending to the user's terminal is dropped: OSC, DCS, SOS, PM and
// APC strings (window titles, clipboard writes, terminal programming) and, for Latin-1,
// the 8-bit C1 controls. Both converters keep state between calls, so a sequence or a
// character split over two reads comes out the same as in one piece.
#include <string>
#include <string_view>

namespace zorv::term {

enum class Charset { Cp437, Latin1, Utf8 };

// "cp437", "latin1" or "utf-8" (letter case and the dash ignored); false for any other.
bool CharsetByName(const std::string& name, Charset& charset);
const char* CharsetName(Charset charset);

// The Unicode character of a CP437 byte from 0x80 up (below that, ASCII).
char32_t Cp437Char(unsigned char byte);

class RemoteText {
public:
    explicit RemoteText(Charset charset) : charset_(charset) {}
    std::string Convert(std::string_view bytes);

private:
    enum class State { Text, Escape, String, StringEscape };
    Charset charset_;
    State state_ = State::Text;
};

class TypedText {
public:
    explicit TypedText(Charset charset) : charset_(charset) {}
    // UTF-8 keys in, line bytes out; a character the line's character set lacks
    // becomes "?".
    std::string Convert(std::string_view utf8);

private:
    Charset charset_;
    std::string partial_;  // the start of a character whose rest has not come yet
};

}  // namespace zorv::term
