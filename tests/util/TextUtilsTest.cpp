// Cleaning fixed-width and line texts; code-page upper case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/TextUtils.h"

namespace zorv {
namespace {

TEST(TextUtils, TrimCtlChars) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        std::string result;
        std::string argument;  // what the caller's text becomes
    };
    const std::vector<Case> cases = {
        {"AB~CD\r\n\0  "s, "AB CD", "AB CD"},
        {" \0 \0"s, "", ""},
        {"A\0B"s, "A B", "A B"},
        {" ATZ^M" + std::string(24, ' '), "ATZ^M", " ATZ^M"},  // a fixed-width field
        {"\tX\t\t", "\tX", "\tX"},                              // only trailing tabs go
        {"~OK~", "OK", " OK "},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(TRIMCTLCHARS(text), c.result) << c.in;
        EXPECT_EQ(text, c.argument) << c.in;
    }
    const std::string huge = std::string(1 << 20, 'x') + std::string(1 << 20, ' ');
    EXPECT_EQ(TRIMCTLCHARS(std::string(huge)).size(), size_t{1} << 20);
}

TEST(TextUtils, UpperCaseInTheCodePage) {
    EXPECT_EQ(UpperCase("38400,n,8,1"), "38400,N,8,1");
    EXPECT_EQ(UpperCase("\xe9t\xe9 \xf7 \xff"), "\xc9T\xc9 \xf7 \xff");
}

// What the other end sends is shown, never obeyed: no byte of the result is a control a
// terminal acts on, letters stay letters, and showing it again changes nothing.
TEST(TextUtils, VisibleTextShowsControlsAndKeepsLetters) {
    using namespace std::string_literals;
    struct Case {
        std::string in, shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"\x1b]0;owned\x07\x1b[2J", "^[]0;owned^G^[[2J"},
        {"a\0b\tc\r\n\x7f"s, "a^@b^Ic^M^J^?"},
        {"csi\x9b" "2J", "csiM-^[2J"},                  // a C1 byte (not UTF-8)
        {"csi\xc2\x9b" "2J", "csiM-^[2J"},             // the same control in UTF-8
        {"\xc2\x80\xc2\x9f", "M-^@M-^_"},
        {"gpj\xe2\x80\xae.exe", "gpj<U+202E>.exe"},  // right-to-left override
        {"\xe2\x80\x8e\xe2\x81\xa6\xef\xbb\xbf", "<U+200E><U+2066><U+FEFF>"},
        {"\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xe2\x82\xac", "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xe2\x82\xac"},
        {"caf\xe9", "caf\xc3\xa9"},                   // Latin-1 comes out in UTF-8
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0M-^@"},   // a surrogate is not UTF-8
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

TEST(TextUtils, RemoteTextIsUtf8WhereValidAndLatin1ByteByByteElsewhere) {
    struct Case {
        std::string in;
        std::u32string decoded;
    } cases[] = {
        {"a\xc3\xa9", U"a\u00e9"},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", U"\u20ac\U0001F600"},
        {"\xe9t\xe9", U"\u00e9t\u00e9"},
        {"\xc0\xaf", U"\u00c0\u00af"},              // overlong "/"
        {"\xe2\x82", U"\u00e2\u0082"},              // cut short
        {"\xf4\x90\x80\x80", U"\u00f4\u0090\u0080\u0080"},  // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeRemoteText(c.in), c.decoded) << c.in;
}

}  // namespace
}  // namespace zorv
