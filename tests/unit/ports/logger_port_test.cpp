// Reading the logger's port out of the enumerated names.

#include "ports/logger_port.h"

#include <gtest/gtest.h>

#include <climits>

namespace skylift {
namespace {

TEST(PortNameInFriendlyName, TakesTheTextBetweenTheFirstParentheses) {
    struct Case {
        const char* friendly;
        const char* name;
    };
    const Case cases[] = {
        {"GPS USB Serial Interface Driver (COM5)", "COM5"},
        {"Driver (COM5) (x)", "COM5"},
        {"Driver (COM5", ""},
        {"Driver COM5)", "Driver COM5"},  // no "(": from the start
        {"Driver )COM5(", ""},            // wrong way round
        {"Driver ()", ""},
        {"Driver (a(b)c)", "a(b"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PortNameInFriendlyName(c.friendly), c.name) << c.friendly;
}

TEST(PortNumberInFoundName, ReadsTheDecimalAfterTheFirstCom) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {
        {"COM5", 5},
        {"COM22", 22},
        {"COM", 0},
        {"COMx", 0},
        {"COM \t12", 12},
        {"COM+3", 3},
        {"COM-3", -3},
        {"COM- 3", 0},
        {"COM7a9", 7},
        {"xCOM4", 4},
        {"com4", 0},
        {"USB1", 0},
        {"COMCOM6", 0},
        {"", 0},
        {"COM99999999999999999999", INT_MAX},
        {"COM-99999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(PortNumberInFoundName(c.name), c.number) << c.name;
}

// The port lock names a port by the COM name inside whatever the dialog opens,
// so COM12 opened as "//.//COM12" and as "\\.\COM12" is one lock.
TEST(PortNameInOpenName, TakesOffTheDevicePrefix) {
    struct Case {
        const char* open;
        const char* name;
    };
    const Case cases[] = {
        {"COM5", "COM5"},
        {"//.//COM12", "COM12"},
        {"\\\\.\\COM12", "COM12"},
        {"//./COM12", "COM12"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"//.//", ""},
        {"x//.//COM3", "x//.//COM3"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PortNameInOpenName(c.open), c.name) << c.open;
    for (int number = 1; number <= 30; ++number) {
        const std::string name = "COM" + std::to_string(number);
        EXPECT_EQ(PortNameInOpenName(PortOpenName(name, number)), name);
    }
}

TEST(FindLoggerPortEntry, FirstEntryCarryingTheDriverText) {
    SerialPortList list(4);
    list[0].strFriendlyName = "gps usb serial interface driver (COM1)";
    list[1].strFriendlyName = "Modem (COM2)";
    list[2].strFriendlyName = "x GPS USB Serial Interface Driver (COM3)";
    list[3].strFriendlyName = "GPS USB Serial Interface Driver (COM4)";
    EXPECT_EQ(FindLoggerPortEntry(list), 2u);
    list[2].strDescription = list[2].strFriendlyName;
    list[2].strFriendlyName = "Other";
    EXPECT_EQ(FindLoggerPortEntry(list), 3u) << "only the friendly name counts";
    EXPECT_EQ(FindLoggerPortEntry(SerialPortList{}), std::nullopt);
}

TEST(FindLoggerPortEntries, EveryEntryCarryingTheDriverTextInOrder) {
    SerialPortList list(5);
    list[0].strFriendlyName = "gps usb serial interface driver (COM1)";
    list[1].strFriendlyName = "GPS USB Serial Interface Driver (COM4)";
    list[2].strFriendlyName = "Modem (COM2)";
    list[3].strDescription = "GPS USB Serial Interface Driver (COM5)";
    list[4].strFriendlyName = "x GPS USB Serial Interface Driver (COM3)";
    EXPECT_EQ(FindLoggerPortEntries(list), (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(FindLoggerPortEntries(SerialPortList{}), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace skylift
