#include <gtest/gtest.h>

#include <optional>

#include "util/ToolOptions.h"

namespace zorv {
namespace {

// An option's number is the whole value or nothing: no reading of a leading part.
TEST(ToolOptions, NumberValuesAreWholeOrRefused) {
    const struct {
        const char* text;
        std::optional<long long> whole;  // within 0..255
        std::optional<double> number;    // within 0.5..100
    } cases[] = {
        {"3", 3, 3},
        {"255", 255, std::nullopt},
        {"0", 0, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"3x", std::nullopt, std::nullopt},
        {" 3", std::nullopt, std::nullopt},
        {"3 ", std::nullopt, std::nullopt},
        {"+3", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"256", std::nullopt, std::nullopt},
        {"2.5", std::nullopt, 2.5},
        {"1e1", std::nullopt, 10},
        {".5", std::nullopt, 0.5},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WholeNumberValue(c.text, 0, 255), c.whole);
        EXPECT_EQ(NumberValue(c.text, 0.5, 100), c.number);
    }
    EXPECT_EQ(WholeNumberValue("-5", -10, 10), -5);
    EXPECT_EQ(NotANumberMessage("--retries", "abc", 0, 10000),
              "--retries abc: option value must be a number between 0 and 10000");
}

}  // namespace
}  // namespace zorv
