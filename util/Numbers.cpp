#include "util/Numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zorv {

namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!IsSkipped(c)) out.push_back(c);
    return out;
}

double RadixValue(const std::string& s, size_t pos, int radix) {
    double value = 0;
    bool any = false;
    for (; pos < s.size(); ++pos) {
        char c = s[pos];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        if (digit >= radix) break;
        value = value * radix + digit;
        any = true;
    }
    return any ? value : 0;
}

}  // namespace

namespace {

// Val's reading: the number and how many characters of the blank-free text it used.
double ReadNumber(const std::string& s, size_t& used) {
    size_t pos = 0;
    used = 0;
    if (s.size() >= 2 && s[0] == '&') {
        char kind = s[1];
        const int radix = (kind == 'h' || kind == 'H') ? 16 : (kind == 'o' || kind == 'O') ? 8 : 0;
        if (radix == 0) return 0;
        size_t end = 2;
        while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end])) &&
               (radix == 16 || (s[end] >= '0' && s[end] <= '7')))
            ++end;
        if (end > 2) used = end;
        return RadixValue(s, 2, radix);
    }
    std::string number;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) number.push_back(s[pos++]);
    size_t digits = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        number.push_back(s[pos++]);
        ++digits;
    }
    if (pos < s.size() && s[pos] == '.') {
        number.push_back(s[pos++]);
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            number.push_back(s[pos++]);
            ++digits;
        }
    }
    if (digits == 0) return 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E' || s[pos] == 'd' || s[pos] == 'D')) {
        size_t expPos = pos + 1;
        std::string exponent = "e";
        if (expPos < s.size() && (s[expPos] == '+' || s[expPos] == '-')) exponent.push_back(s[expPos++]);
        size_t expDigits = 0;
        while (expPos < s.size() && std::isdigit(static_cast<unsigned char>(s[expPos]))) {
            exponent.push_back(s[expPos++]);
            ++expDigits;
        }
        if (expDigits > 0) {
            number += exponent;
            pos = expPos;
        }
    }
    used = pos;
    return std::strtod(number.c_str(), nullptr);
}

// LeadingNumber's reading: the number and the position in `text` where it ended (0 when
// the text holds no number).
double ReadLeadingNumber(std::string_view text, size_t& end) {
    size_t pos = 0;
    end = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '	')) ++pos;
    std::string number;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        if (text[pos] == '-') number.push_back('-');  // from_chars takes no "+"
        ++pos;
    }
    size_t digits = 0;
    auto takeDigits = [&] {
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            number.push_back(text[pos++]);
            ++digits;
        }
    };
    takeDigits();
    if (pos < text.size() && text[pos] == '.') {
        number.push_back(text[pos++]);
        takeDigits();
    }
    if (digits == 0) return 0;
    end = pos;
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);  // locale-free: "." always
    return value;
}

}  // namespace

double Val(std::string_view text) {
    size_t used = 0;
    return ReadNumber(WithoutBlanks(text), used);
}

double LeadingNumber(std::string_view text) {
    size_t end = 0;
    return ReadLeadingNumber(text, end);
}

bool IsWholeNumber(std::string_view text) {
    size_t end = 0;
    ReadLeadingNumber(text, end);
    if (end == 0) return false;
    for (; end < text.size(); ++end)
        if (text[end] != ' ' && text[end] != '	') return false;
    return true;
}

int32_t LeadingDigits(std::string_view text) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    int64_t value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos)
        value = std::min(value * 10 + (text[pos] - '0'), kMax);  // a line of digits must not overflow
    return static_cast<int32_t>(value);
}

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) return value;
    double floor = std::floor(value);
    double diff = value - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

int16_t ToInt16(double value) {
    double rounded = RoundHalfEven(value);
    if (std::isnan(rounded)) return 0;
    if (rounded > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (rounded < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(rounded);
}

}  // namespace zorv
