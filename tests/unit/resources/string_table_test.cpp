#include "resources/string_table.h"

#include <gtest/gtest.h>

namespace skylift::test {
namespace {

TEST(FormatText, PutsTheArgumentInEveryPlaceAndNeverReadsItAsAPattern) {
    struct Case {
        std::string_view text, argument, expected;
    };
    const Case cases[] = {
        {"Saved (%1 KB)", "128", "Saved (128 KB)"},
        {"%1 and %1", "x", "x and x"},
        {"no place", "x", "no place"},
        {"failed: %1", "a reason with %1 and %s", "failed: a reason with %1 and %s"},
        {"ends in %", "x", "ends in %"},
        {"%2 is no place", "x", "%2 is no place"},
        {"", "x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.text, c.argument), c.expected) << c.text;
}

}  // namespace
}  // namespace skylift::test
