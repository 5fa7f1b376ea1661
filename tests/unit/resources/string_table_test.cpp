/*
 * Filling numbered places in a text is tested in its two forms, one taking a single argument and
 * one taking a list.
 */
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
    // The %1 inside the second argument survives because inserted text is not scanned again.
    EXPECT_EQ(FormatText("%1 is in use by %2.", {"COM5", "a %1 process"}),
              "COM5 is in use by a %1 process.");
    // Places may come in any order; %3 has no third argument here and stays as written.
    EXPECT_EQ(FormatText("%2%1%3", {"a", "b"}), "ba%3");
}

}  // namespace
}  // namespace skylift::test
