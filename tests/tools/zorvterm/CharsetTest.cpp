/*
 * Checks the conversions between the line's character set and the user's UTF-8 terminal.
 * RemoteText turns received bytes into UTF-8 and drops control strings (OSC, DCS, SOS, PM, APC),
 * C1 controls and broken sequences. TypedText turns UTF-8 keystrokes into the line's set, and
 * CharsetByName parses set names. Each RemoteText case runs twice, once whole and once one byte
 * per Convert call, because the converter keeps state between calls and a split must not change
 * the output. A randomized test strings control pieces together and checks each output chunk with
 * SafeForTheTerminal, a decoder-based checker that does not depend on the converter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "protocols/core/RemoteText.h"
#include "tools/zorvterm/Charset.h"

namespace zorv::term {
namespace {

// One table row: the bytes as read from the line, the set they are read in, the exact bytes the
// screen must get, and a label for failure messages.
struct Case {
    const char* what;
    Charset charset;
    std::string line;    // bytes from the line
    std::string screen;  // what the user's terminal gets
};

// Fails unless both routes give exactly screen: one Convert of the whole line, and a fresh
// converter fed one-byte strings. The bytewise run catches state lost between calls, for example
// an ESC at the end of one read whose '[' arrives in the next.
void ExpectSameWholeAndBytewise(Charset charset, const std::string& line, const std::string& screen,
                                const std::string& what) {
    RemoteText whole(charset);
    EXPECT_EQ(whole.Convert(line), screen) << what << " (" << CharsetName(charset) << ")";
    // One byte at a time gives the same screen: sequences and characters split over reads.
    RemoteText bytewise(charset);
    std::string pieces;
    // Each byte goes in as its own one-character string, and the outputs are joined in order.
    for (char byte : line) pieces += bytewise.Convert(std::string(1, byte));
    EXPECT_EQ(pieces, screen) << what << " (" << CharsetName(charset) << ", byte by byte)";
}

TEST(RemoteText, ConvertsTheCharacterSetAndKeepsOnlyTheSequencesATerminalScreenNeeds) {
    // Kept sequences are SGR, erase, cursor position, private modes, ESC ( designations and ESC 7,
    // ESC M, ESC 8. Whole strings are dropped through their BEL, ST or CAN. A CSI with 300
    // parameter bytes is dropped through its final 'm'. In the last row each bad byte gets its own
    // U+FFFD: \xC0\xAF gives two, \xED\xA0\x80 three and \xF4\x90\x80\x80 four. The lone \xC3 cut
    // by '(' gives one, and '(' survives.
    const Case cases[] = {
        {"CP437 box drawing and shades become their UTF-8 characters", Charset::Cp437, "\xC4\xB3\xDB\xB0",
         "\u2500\u2502\u2588\u2591"},
        {"CP437 letters of the upper half", Charset::Cp437, "\x81\x9A\xE1", "\u00FC\u00DC\u00DF"},
        {"colours and cursor movement pass as they are", Charset::Cp437, "\x1b[1;33mD\x1b[0m\x1b[2J\x1b[10;5H",
         "\x1b[1;33mD\x1b[0m\x1b[2J\x1b[10;5H"},
        {"private modes, line drawing, cursor save and reverse index pass", Charset::Cp437,
         "\x1b[?25l\x1b(0q\x1b(B\x1b"
         "7\x1bM\x1b"
         "8",
         "\x1b[?25l\x1b(0q\x1b(B\x1b"
         "7\x1bM\x1b"
         "8"},
        {"Latin-1 letters", Charset::Latin1, "caf\xE9 \xFC", "caf\u00E9 \u00FC"},
        {"UTF-8 passes as it is", Charset::Utf8, "\u2500 \u00E9 \U0001F600", "\u2500 \u00E9 \U0001F600"},
        {"a window title (OSC ended by BEL) is dropped", Charset::Cp437,
         "a\x1b]0;owned\x07"
         "b",
         "ab"},
        {"a clipboard write (OSC ended by ST) is dropped", Charset::Utf8, "a\x1b]52;c;aGk=\x1b\\b", "ab"},
        {"DCS, SOS, PM and APC strings are dropped", Charset::Cp437,
         "1\x1bPq#0\x1b\\2\x1bXs\x1b\\3\x1b^x\x1b\\4\x1b_y\x1b\\5", "12345"},
        {"CAN ends a string as on a terminal", Charset::Cp437, "\x1b]0;t\x18ok", "ok"},
        {"ESC inside a string ends it and starts a sequence", Charset::Cp437, "\x1b]0;t\x1b[1mok", "\x1b[1mok"},
        {"a sequence broken by a control is dropped, the control kept", Charset::Cp437, "\x1b[1\r;2H", "\r;2H"},
        {"ESC % (leaving UTF-8) is dropped", Charset::Utf8, "a\x1b%@b\x1b%Gc", "abc"},
        {"an overlong CSI is dropped to its end", Charset::Cp437, "a\x1b[" + std::string(300, '1') + "mb", "ab"},
        {"UTF-8 that is not (a stray byte, a cut, overlong, surrogate, beyond U+10FFFF): U+FFFD each", Charset::Utf8,
         "a\xFF"
         "b\xC3(\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x94\x80",
         "a\uFFFD"
         "b\uFFFD(\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u2500"},
    };
    // Every row is checked both whole and bytewise.
    for (const Case& c : cases) ExpectSameWholeAndBytewise(c.charset, c.line, c.screen, c.what);
}

// Ways a remote end could get a control string to the user's terminal past a filter
// that looks at bytes, each in every character set the line may carry.
struct Hostile {
    const char* what;
    std::string line;
    // The three expected screens differ because one byte means different things per set. 0x9D is a
    // printable character in CP437 (U+00A5), a C1 control in Latin-1 that opens a dropped string,
    // and a lone invalid byte in UTF-8 (U+FFFD).
    std::string cp437, latin1, utf8;  // the screen
};

TEST(RemoteText, NoEncodingOfAControlStringOrC1ControlGetsThrough) {
    // Only the body of an OSC after its introducer, so each row can supply ESC and ']' in a
    // different encoding.
    const std::string title = "]2;TITLE\x07";
    // In Latin-1, \xC2 followed by a C1 byte is 'Â' plus a control, so 'Â' stays and the control
    // goes. In UTF-8 the same pair is one C1 character and is dropped. In the last row only
    // Latin-1 ends the string at 0x9C and shows "b\x07c". CP437 and UTF-8 keep swallowing until
    // BEL.
    const Hostile cases[] = {
        {"ESC ESC ] (the first ESC would cancel nothing)", "a\x1b\x1b" + title + "b", "ab", "ab", "ab"},
        {"ESC ESC P, X, ^ and _", "1\x1b\x1bPq\x1b\\2\x1b\x1bXs\x1b\\3\x1b\x1b^p\x1b\\4\x1b\x1b_a\x1b\\5", "12345",
         "12345", "12345"},
        {"ESC, a C1 byte, ]", "a\x1b\x9D" + title + "b", "a\u00A5" + title + "b", "ab", "a\uFFFD" + title + "b"},
        {"the 8-bit OSC",
         "a\x9D"
         "2;TITLE\x07"
         "b",
         "a\u00A5"
         "2;TITLE\x07"
         "b",
         "ab",
         "a\uFFFD"
         "2;TITLE\x07"
         "b"},
        {"U+009D, the OSC, in UTF-8",
         "a\xC2\x9D"
         "2;TITLE\x07"
         "b",
         "a\u252C\u00A5"
         "2;TITLE\x07"
         "b",
         "a\u00C2b", "ab"},
        {"U+0090, the DCS, in UTF-8, ended by U+009C",
         "a\xC2\x90q\xC2\x9C"
         "b",
         "a\u252C\u00C9q\u252C\u00A3b", "a\u00C2b", "ab"},
        {"the 8-bit CSI with its parameters",
         "a\x9B"
         "2Jb",
         "a\u00A2"
         "2Jb",
         "ab",
         "a\uFFFD"
         "2Jb"},
        {"U+009B, the CSI, in UTF-8",
         "a\xC2\x9B"
         "2Jb",
         "a\u252C\u00A2"
         "2Jb",
         "a\u00C2b", "ab"},
        {"U+0085 and the other C1 controls in UTF-8",
         "a\xC2\x85\xC2\x8E"
         "b",
         "a\u252C\u00E0\u252C\u00C4b", "a\u00C2\u00C2b", "ab"},
        {"ESC ] split by a C0 control", "a\x1b\r" + title + "b", "a\r" + title + "b", "a\r" + title + "b",
         "a\r" + title + "b"},
        {"a CSI broken off by ESC ]",
         "a\x1b[1;"
         "\x1b" +
             title + "b",
         "ab", "ab", "ab"},
        {"the 8-bit ST ends a string where the line has it",
         "\x1b]2;T\x9C"
         "b\x07"
         "c",
         "c",
         "b\x07"
         "c",
         "c"},
    };
    // Every row runs in all three sets, each both whole and bytewise.
    for (const Hostile& c : cases) {
        ExpectSameWholeAndBytewise(Charset::Cp437, c.line, c.cp437, c.what);
        ExpectSameWholeAndBytewise(Charset::Latin1, c.line, c.latin1, c.what);
        ExpectSameWholeAndBytewise(Charset::Utf8, c.line, c.utf8, c.what);
    }
}

// What the user's terminal gets is valid UTF-8 with no C1 control, and every ESC in it
// starts a complete sequence that opens no string.
::testing::AssertionResult SafeForTheTerminal(const std::string& screen) {
    // Round trip: the screen counts as UTF-8 only if decoding it and re-encoding the characters
    // gives back the same bytes.
    Utf8Decoder decoder;
    std::u32string chars;
    for (char byte : screen) decoder.Feed(static_cast<unsigned char>(byte), chars);
    std::string again;
    for (char32_t c : chars) AppendUtf8(again, c);
    if (again != screen) return ::testing::AssertionFailure() << "not UTF-8";
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // U+0080 to U+009F are the C1 controls and must not appear even as UTF-8 characters.
        if (c >= 0x80 && c <= 0x9F) return ::testing::AssertionFailure() << "C1 control at " << i;
        if (c != 0x1B) continue;
        // An ESC as the last character of a chunk would let the next chunk finish a sequence, so
        // it fails here.
        if (i + 1 == chars.size()) return ::testing::AssertionFailure() << "a sequence left open";
        const char32_t next = chars[i + 1];
        if (std::u32string_view(U"]PX^_%\\\x1b").find(next) != std::u32string_view::npos)
            return ::testing::AssertionFailure() << "ESC " << char(next) << " at " << i;
        // Other ESC pairs such as ESC ( or ESC 7 pass; only a CSI is followed further.
        if (next != '[') continue;
        // Skips bytes 0x20 to 0x3F after "ESC [" and then requires a final byte from 0x40 to 0x7E.
        // For example "ESC [ 1 ; 2 H" stops at 'H' and passes, while "ESC [ 1" at the end of a
        // chunk fails.
        size_t end = i + 2;
        while (end < chars.size() && chars[end] >= 0x20 && chars[end] <= 0x3F) ++end;
        if (end == chars.size() || chars[end] < 0x40 || chars[end] > 0x7E)
            return ::testing::AssertionFailure() << "a CSI without its end at " << i;
    }
    return ::testing::AssertionSuccess();
}

TEST(RemoteText, MixturesOfControlPiecesComeOutSafeInEveryCharacterSet) {
    // The pieces of every control above, strung together at random (a fixed seed).
    const std::string pieces[] = {"\x1b", "]",    "P",    "[",  "\\", "\x07",     "\x9B",  "\x9C",     "\x9D",
                                  "\x90", "\xC2", "\x18", "2;", "a",  "\xE2\x94", "\x80",  "\xFF",     "%",
                                  "X",    "^",    "_",    "\r", "m",  "1",        "\x1b[", "\xC2\x9D", "\xC2\x9B"};
    // A fixed seed keeps the 3000 rounds per set reproducible, so a printed failing line can be
    // replayed.
    std::mt19937 random(1987);
    for (Charset charset : {Charset::Cp437, Charset::Latin1, Charset::Utf8}) {
        for (int round = 0; round < 3000; ++round) {
            std::string line;
            // Lines are 1 to 24 pieces long, each piece drawn with replacement from the table.
            const int count = 1 + static_cast<int>(random() % 24);
            for (int i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
            RemoteText text(charset);
            // In two reads, split anywhere: each read's output must be safe on its own.
            const size_t split = random() % (line.size() + 1);
            // The same converter takes both reads, so state carried over the split is exercised: a
            // pending ESC, an open string or half a UTF-8 character.
            const std::string first = text.Convert(line.substr(0, split));
            const std::string second = text.Convert(line.substr(split));
            // Stops the test at the first failing chunk, printing the set and the escaped line.
            ASSERT_TRUE(SafeForTheTerminal(first)) << CharsetName(charset) << " " << ::testing::PrintToString(line);
            ASSERT_TRUE(SafeForTheTerminal(second)) << CharsetName(charset) << " " << ::testing::PrintToString(line);
        }
    }
}

// Keys arrive one byte per Convert call, so every multi-byte character is split and must be
// assembled across calls. A character the target set lacks, a stray continuation byte and a lead
// byte cut short each become '?'. In the cut case the interrupting byte is still converted on its
// own.
TEST(TypedText, ConvertsUtf8KeysToTheLinesCharacterSet) {
    const Case cases[] = {
        {"CP437 letters and box drawing", Charset::Cp437, "\u00FC\u2500", "\x81\xC4"},
        {"a character CP437 lacks", Charset::Cp437, "\u20AC", "?"},
        {"Latin-1 letters", Charset::Latin1, "\u00E9", "\xE9"},
        {"a character Latin-1 lacks", Charset::Latin1, "\u2500", "?"},
        {"a stray continuation byte", Charset::Latin1,
         "a\x80"
         "b",
         "a?b"},
        {"a character cut short by the next one", Charset::Latin1,
         "\xC3"
         "a",
         "?a"},
        {"UTF-8 passes as it is", Charset::Utf8, "\u2500", "\u2500"},
        {"ASCII and control keys pass", Charset::Cp437, "ls\r\x03", "ls\r\x03"},
    };
    for (const Case& c : cases) {
        // A fresh converter per row, so no partial character carries between rows.
        TypedText typed(c.charset);
        std::string pieces;
        for (char byte : c.line) pieces += typed.Convert(std::string(1, byte));
        EXPECT_EQ(pieces, c.screen) << c.what;
    }
}

// The accepted spellings differ in case and hyphenation; an unknown name returns false.
TEST(CharsetByName, TakesTheThreeNamesInTheirUsualSpellings) {
    Charset charset = Charset::Utf8;
    EXPECT_TRUE(CharsetByName("CP437", charset));
    EXPECT_EQ(charset, Charset::Cp437);
    EXPECT_TRUE(CharsetByName("latin-1", charset));
    EXPECT_EQ(charset, Charset::Latin1);
    EXPECT_TRUE(CharsetByName("utf8", charset));
    EXPECT_EQ(charset, Charset::Utf8);
    // After a failed lookup only the return value is checked, not charset.
    EXPECT_FALSE(CharsetByName("ebcdic", charset));
}

}  // namespace
}  // namespace zorv::term
