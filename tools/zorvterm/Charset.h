#pragma once
// The line's bytes for the user's terminal and the user's keys for the line. The user's
// terminal is taken to be UTF-8; the line carries CP437 (BBS art), Latin-1 or UTF-8.
//
// Text from the line is first read as characters in its character set (bytes that are
// not UTF-8 on a UTF-8 line become U+FFFD), then control sequences are parsed on those
// characters as a terminal parses them (ECMA-48), and only then written out as UTF-8.
// Parsing the characters, not the bytes, is what keeps every encoding of a control
// (ESC ] or the one-character OSC, a Latin-1 byte or its UTF-8 form) under one rule.
//
// What passes: text and the C0 controls, CSI sequences (colours, cursor
// movement) and the other ESC sequences (character set designation, reverse index...).
// What a remote end has no business sending to the user's terminal is dropped: OSC,
// DCS, SOS, PM and APC strings up to their end (window titles, clipboard writes,
// terminal programming), the one-character C1 controls (which the user's terminal
// would obey in their UTF-8 form), and ESC % (which takes the terminal out of UTF-8).
// A sequence is written out only once it is complete, so none is left open for the
// next piece of output (or the status line) to finish. Both converters keep state
// between calls: a sequence or a character split over two reads comes out the same as
// in one piece.
#include <string>
#include <string_view>

namespace zorv::term {

enum class Charset { Cp437, Latin1, Utf8 };

// "cp437", "latin1" or "utf-8" (letter case and the dash ignored); false for any other.
bool CharsetByName(const std::string& name, Charset& charset);
const char* CharsetName(Charset charset);

// The Unicode character of a CP437 byte from 0x80 up (below that, ASCII).
char32_t Cp437Char(unsigned char byte);

// Reads UTF-8 a byte at a time. A byte that cannot continue or start a character, an
// overlong form, a surrogate and a character cut short each become U+FFFD; the byte
// that cut a character short is read again as a start.
class Utf8Decoder {
public:
    // The characters `byte` completes (none, one, or U+FFFD and the byte's own) go to `out`.
    void Feed(unsigned char byte, std::u32string& out);

private:
    char32_t char_ = 0;
    int missing_ = 0;                               // continuation bytes still to come
    unsigned char lowest_ = 0x80, highest_ = 0xBF;  // the range the next one must be in
};

class RemoteText {
public:
    explicit RemoteText(Charset charset) : charset_(charset) {}
    std::string Convert(std::string_view bytes);

private:
    enum class State { Ground, Escape, Csi, String, StringEscape };
    void Take(char32_t c, std::string& out);
    void Control1(char32_t c, bool sevenBit, std::string& out);
    void Abandon() {
        state_ = State::Ground;
        sequence_.clear();
    }

    Charset charset_;
    Utf8Decoder utf8_;
    std::u32string decoded_;
    State state_ = State::Ground;
    std::string sequence_;       // the escape or CSI sequence so far, written out once complete
    bool dropSequence_ = false;  // the sequence in hand is parsed to its end but not written
    bool oscString_ = false;     // the string in hand is an OSC, which BEL also ends
};

class TypedText {
public:
    explicit TypedText(Charset charset) : charset_(charset) {}
    // UTF-8 keys in, line bytes out; a character the line's character set lacks
    // becomes "?".
    std::string Convert(std::string_view utf8);

private:
    Charset charset_;
    Utf8Decoder utf8_;
};

}  // namespace zorv::term
