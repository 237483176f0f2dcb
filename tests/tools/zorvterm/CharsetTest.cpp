#include <gtest/gtest.h>

#include "tools/zorvterm/Charset.h"

namespace zorv::term {
namespace {

struct Case {
    const char* what;
    Charset charset;
    std::string line;      // bytes from the line
    std::string screen;    // what the user's terminal gets
};

TEST(RemoteText, ConvertsTheCharacterSetAndKeepsOnlyTheSequencesATerminalScreenNeeds) {
    const Case cases[] = {
        {"CP437 box drawing and shades become their UTF-8 characters", Charset::Cp437, "\xC4\xB3\xDB\xB0",
         "\u2500\u2502\u2588\u2591"},
        {"CP437 letters of the upper half", Charset::Cp437, "\x81\x9A\xE1", "\u00FC\u00DC\u00DF"},
        {"colours and cursor movement pass as they are", Charset::Cp437, "\x1b[1;33mD\x1b[0m\x1b[2J\x1b[10;5H",
         "\x1b[1;33mD\x1b[0m\x1b[2J\x1b[10;5H"},
        {"Latin-1 letters", Charset::Latin1, "caf\xE9 \xFC", "caf\u00E9 \u00FC"},
        {"Latin-1 C1 controls (an 8-bit CSI) are dropped", Charset::Latin1, "a\x9B" "2Jb", "a2Jb"},
        {"UTF-8 passes as it is", Charset::Utf8, "\u2500 \u00E9", "\u2500 \u00E9"},
        {"a window title (OSC ended by BEL) is dropped", Charset::Cp437, "a\x1b]0;owned\x07" "b", "ab"},
        {"a clipboard write (OSC ended by ST) is dropped", Charset::Utf8, "a\x1b]52;c;aGk=\x1b\\b", "ab"},
        {"DCS, PM and APC strings are dropped", Charset::Cp437, "1\x1bPq#0\x1b\\2\x1b^x\x1b\\3\x1b_y\x1b\\4", "1234"},
        {"CAN ends a string as on a terminal", Charset::Cp437, "\x1b]0;t\x18ok", "ok"},
    };
    for (const Case& c : cases) {
        RemoteText whole(c.charset);
        EXPECT_EQ(whole.Convert(c.line), c.screen) << c.what;
        // One byte at a time gives the same screen: sequences split over reads.
        RemoteText bytewise(c.charset);
        std::string pieces;
        for (char byte : c.line) pieces += bytewise.Convert(std::string(1, byte));
        EXPECT_EQ(pieces, c.screen) << c.what << " (byte by byte)";
    }
}

TEST(TypedText, ConvertsUtf8KeysToTheLinesCharacterSet) {
    const Case cases[] = {
        {"CP437 letters and box drawing", Charset::Cp437, "\u00FC\u2500", "\x81\xC4"},
        {"a character CP437 lacks", Charset::Cp437, "\u20AC", "?"},
        {"Latin-1 letters", Charset::Latin1, "\u00E9", "\xE9"},
        {"a character Latin-1 lacks", Charset::Latin1, "\u2500", "?"},
        {"a stray continuation byte", Charset::Latin1, "a\x80" "b", "a?b"},
        {"a character cut short by the next one", Charset::Latin1, "\xC3" "a", "?a"},
        {"UTF-8 passes as it is", Charset::Utf8, "\u2500", "\u2500"},
        {"ASCII and control keys pass", Charset::Cp437, "ls\r\x03", "ls\r\x03"},
    };
    for (const Case& c : cases) {
        TypedText typed(c.charset);
        std::string pieces;
        for (char byte : c.line) pieces += typed.Convert(std::string(1, byte));
        EXPECT_EQ(pieces, c.screen) << c.what;
    }
}

TEST(CharsetByName, TakesTheThreeNamesInTheirUsualSpellings) {
    Charset charset = Charset::Utf8;
    EXPECT_TRUE(CharsetByName("CP437", charset));
    EXPECT_EQ(charset, Charset::Cp437);
    EXPECT_TRUE(CharsetByName("latin-1", charset));
    EXPECT_EQ(charset, Charset::Latin1);
    EXPECT_TRUE(CharsetByName("utf8", charset));
    EXPECT_EQ(charset, Charset::Utf8);
    EXPECT_FALSE(CharsetByName("ebcdic", charset));
}

}  // namespace
}  // namespace zorv::term
