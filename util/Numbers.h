#pragma once
// Reading numbers out of text and rounding them. Texts do not all write their numbers
// the same way, so there is one reader per way, and each text uses the reader of its own
// rule: LeadingDigits for the digits of a modem response or an INI value, LeadingNumber
// for a number given as an argument, Val where the classic reader that skips blanks
// inside a number is wanted. No number at all reads as 0 with every reader; rounding goes
// to the nearest integer with halves to even.
#include <cstdint>
#include <string_view>

namespace zorv {

// The classic reader: the leading number of `text`: optional sign, digits, a decimal
// point, an exponent (E or D), or a &H / &O prefixed hexadecimal or octal integer.
// Blanks, tabs and line feeds are skipped wherever they stand, so "1 2" reads 12.
// Anything else ends the number; text without a number gives 0. Only for the texts that
// are read this way on purpose (the optional number of the command line, the TimeOut
// box); elsewhere a blank ends a number.
double Val(std::string_view text);

// A leading decimal number: after any leading blanks (spaces, tabs), an optional sign,
// digits and a decimal point with its fraction ("2.5 x" reads 2.5, " -3" reads -3). A
// blank, an exponent letter or a &H / &O prefix ends it ("1 2" reads 1, "1e3" reads 1,
// "&H1F" reads 0). Arguments that are numbers (script commands) are read with it.
double LeadingNumber(std::string_view text);

// True when LeadingNumber reads all of `text` (blanks around it aside) as its number:
// what a script checker calls "a number". "60" and " -2.5 " are; "60s", "1 2", "1e3",
// "&H1F", "abc" and an empty text are not.
bool IsWholeNumber(std::string_view text);

// The whole number of the leading decimal digits of `text`, after any leading spaces;
// the first character that is not a digit ends it, a blank included ("1200 75" reads
// 1200, "26.6" reads 26), and a text that does not start with a digit reads 0 ("-3",
// "&H1F"). Kept inside the int32_t range. Values that are decimal digits by definition
// (INI numbers, the speeds of a modem's CONNECT and CARRIER lines) are read with it.
int32_t LeadingDigits(std::string_view text);

// Nearest integer, halves to even (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
double RoundHalfEven(double value);

// The 16-bit conversion used for flags and fields: round half to even, then keep the
// value inside the int16_t range (a value outside it is clamped).
int16_t ToInt16(double value);

}  // namespace zorv
