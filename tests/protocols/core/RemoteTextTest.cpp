// Text from the other end of a transfer: decoded whatever its encoding, shown safely.
#include "protocols/core/RemoteText.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

// What the other end sends is shown, never obeyed: no byte of the result is a control a
// terminal acts on, letters stay letters, and showing it again changes nothing.
TEST(RemoteText, VisibleTextShowsControlsAndKeepsLetters) {
    using namespace std::string_literals;
    struct Case {
        std::string in, shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"\x1b]0;owned\x07\x1b[2J", "^[]0;owned^G^[[2J"},
        {"a\0b\tc\r\n\x7f"s, "a^@b^Ic^M^J^?"},
        {"csi\x9b"
         "2J",
         "csiM-^[2J"},  // a C1 byte (not UTF-8)
        {"csi\xc2\x9b"
         "2J",
         "csiM-^[2J"},  // the same control in UTF-8
        {"\xc2\x80\xc2\x9f", "M-^@M-^_"},
        {"gpj\xe2\x80\xae.exe", "gpj<U+202E>.exe"},  // right-to-left override
        {"\xe2\x80\x8e\xe2\x81\xa6\xef\xbb\xbf", "<U+200E><U+2066><U+FEFF>"},
        {"\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xe2\x82\xac",
         "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xe2\x82\xac"},
        {"caf\xe9", "caf\xc3\xa9"},                // Latin-1 comes out in UTF-8
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0M-^@"},  // a surrogate is not UTF-8
        {"^[ stays", "^[ stays"},
    };
    for (const Case& c : cases) {
        const std::string shown = VisibleText(c.in);
        EXPECT_EQ(shown, c.shown) << c.in;
        EXPECT_EQ(VisibleText(shown), shown) << c.in;
        for (char32_t ch : DecodeRemoteText(shown))
            EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || IsFormatControl(ch)) << c.in;
    }
}

TEST(RemoteText, RemoteTextIsUtf8WhereValidAndLatin1ByteByByteElsewhere) {
    struct Case {
        std::string in;
        std::u32string decoded;
    } cases[] = {
        {"a\xc3\xa9", U"a\u00e9"},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", U"\u20ac\U0001F600"},
        {"\xe9t\xe9", U"\u00e9t\u00e9"},
        {"\xc0\xaf", U"\u00c0\u00af"},                      // overlong "/"
        {"\xe2\x82", U"\u00e2\u0082"},                      // cut short
        {"\xf4\x90\x80\x80", U"\u00f4\u0090\u0080\u0080"},  // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeRemoteText(c.in), c.decoded) << c.in;
}

}  // namespace
}  // namespace zorv
