#include <gtest/gtest.h>

#include "util/Numbers.h"

namespace zorv {
namespace {

TEST(Val, ReadsTheLeadingNumberSkippingBlanks) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},       {"abc", 0},      {"1", 1},    {"0.4", 0.4}, {"0.6", 0.6},   {"1 2", 12},  {" 1\t2\n3", 123},
        {"12abc", 12}, {"-3.5x", -3.5}, {"+7", 7},   {".5", 0.5},  {"1e3", 1000},  {"2D2", 200}, {"1e", 1},
        {"&H1F", 31},  {"&o17", 15},    {"&Hzz", 0}, {"- 4", -4},  {"1.2.3", 1.2}, {"--1", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
}

// Whether LeadingNumber reads the whole text: what a script checker calls "a number".
TEST(LeadingNumber, TellsWhetherTheWholeTextIsTheNumber) {
    for (const char* whole : {"60", " 60 ", "-3.5", ".5", "+2", "0", "7."})
        EXPECT_TRUE(IsWholeNumber(whole)) << '"' << whole << '"';
    for (const char* partial : {"", " ", "abc", "60s", "6 0", "1e3", "&H1F", "1.2.3", "--1", "-", "."})
        EXPECT_FALSE(IsWholeNumber(partial)) << '"' << partial << '"';
}

// The three readers side by side on the texts where they part: a blank inside a number
// ends it for all but the classic reader.
TEST(LeadingDigits, ReadsTheDigitsAfterLeadingSpacesUpToTheFirstOtherCharacter) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"x12", 0},
        {"12", 12},
        {"  12  ", 12},
        {"1 2", 1},
        {"1200 75", 1200},
        {"2400 1200", 2400},
        {" 9 600", 9},
        {"\t12", 0},
        {"26.6", 26},
        {"3.5", 3},
        {"2e1", 2},
        {"-3", 0},
        {"+3", 0},
        {"&H1F", 0},
        {"5x", 5},
        {"14400/ARQ", 14400},
        {"99999999999999999999", 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(LeadingDigits(c.text), c.value) << '"' << c.text << '"';
}

TEST(LeadingNumber, ReadsTheDecimalNumberAfterLeadingBlanks) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},     {"abc", 0}, {"  60", 60}, {"\t 2.5", 2.5}, {"0.5s", 0.5}, {".5", 0.5},
        {"-3", -3},  {"+7", 7},  {"1 2", 1},   {"1.2.3", 1.2},  {"1e3", 1},    {"2D2", 2},
        {"&H1F", 0}, {"- 4", 0}, {"--1", 0},   {"3.", 3},       {"x1", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(RoundHalfEven, TakesHalvesToTheEvenNeighbour) {
    const struct {
        double in, out;
    } cases[] = {{0.4, 0}, {0.5, 0}, {0.6, 1}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {3, 3}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(ToInt16, RoundsThenKeepsInsideTheRange) {
    EXPECT_EQ(ToInt16(2.5), 2);
    EXPECT_EQ(ToInt16(70000), 32767);
    EXPECT_EQ(ToInt16(-70000), -32768);
}

}  // namespace
}  // namespace zorv
