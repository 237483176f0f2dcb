#pragma once
// Reading numbers out of text and rounding them, by the classic rules every part of
// the program follows: the leading number of the text, blanks skipped anywhere
// inside it, and no number at all reads as 0; rounding goes to the nearest integer
// with halves to even.
#include <cstdint>
#include <string_view>

namespace zorv {

// The leading number of `text`: optional sign, digits, a decimal point, an exponent
// (E or D), or a &H / &O prefixed hexadecimal or octal integer. Blanks, tabs and line
// feeds are skipped wherever they stand, so "1 2" reads 12. Anything else ends the
// number; text without a number gives 0.
double Val(std::string_view text);

// True when Val reads all of `text` (blanks aside) as its number: "60" and "&H1F" are,
// "60s", "abc" and an empty text are not.
bool IsWholeNumber(std::string_view text);

// The whole number of the leading decimal digits of `text`, blanks skipped as Val
// skips them ("2 4" reads 24); 0 when the text does not start with a digit, and a
// sign, decimal point, exponent or &H / &O prefix ends it ("26.6" reads 26, "-3" and
// "&H1F" read 0). Kept inside the int32_t range. Values that are decimal digits by
// definition (INI numbers, the speed of a modem's CONNECT line) are read with it.
int32_t LeadingDigits(std::string_view text);

// Nearest integer, halves to even (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
double RoundHalfEven(double value);

// The 16-bit conversion used for flags and fields: round half to even, then keep the
// value inside the int16_t range (a value outside it is clamped).
int16_t ToInt16(double value);

}  // namespace zorv
