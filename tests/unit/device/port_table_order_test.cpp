/*
 * Checks that port paths sort the same way whatever order they are listed in, and that their COM
 * numbers follow from that order. Numbers compare by value, so ttyS2 precedes ttyS10, and the
 * doubled ttyUSB2 is kept once.
 */
#include <gtest/gtest.h>

#include "device/port_table.h"

namespace skylift::test {
namespace {

TEST(PortTableOrderTest, FamiliesByNumberThenTheRestByPath) {
    const std::vector<std::string> listed = {
        "/dev/ttyACM0", "/dev/ttyUSB10", "/dev/rfcomm0", "/dev/ttyS10",  "/dev/ttyUSB2",
        "/dev/ttyS2",   "/dev/ttyAMA0",  "/dev/ttyS0",   "/dev/ttyUSB2", "/dev/ttySX1",
    };
    const std::vector<std::string> expected = {
        "/dev/ttyS0",   "/dev/ttyS2",   "/dev/ttyS10",  "/dev/ttyUSB2", "/dev/ttyUSB10",
        "/dev/ttyACM0", "/dev/rfcomm0", "/dev/ttyAMA0", "/dev/ttySX1",
    };
    EXPECT_EQ(PortTable::InStableOrder(listed), expected);

    // The order the system lists them in does not matter.
    std::vector<std::string> reversed(listed.rbegin(), listed.rend());
    EXPECT_EQ(PortTable::InStableOrder(reversed), expected);

    const auto table = PortTable::Numbered(expected);
    EXPECT_EQ(table.PathOf(1), "/dev/ttyS0");
    EXPECT_EQ(table.PathOf(4), "/dev/ttyUSB2");
    // Numbering starts at 1, so COM6 is the sixth path of the sorted list.
    EXPECT_EQ(table.Resolve("COM6"), "/dev/ttyACM0");
}

}  // namespace
}  // namespace skylift::test
