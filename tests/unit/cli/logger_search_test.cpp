// The ports a batch takes with --all where the logger's driver names them
// (Windows): every one the driver names, each once, read as the dialog reads it.
#include "cli/logger_search.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/fake_port_platform.h"
#include "support/file_utils.h"

namespace skylift::test {
namespace {

TEST(LoggerPortsByDriver, EveryPortTheDriverNamesOnce) {
    struct Case {
        std::vector<std::string> friendlyNames;
        std::vector<std::string> ports;
        std::string says;
    };
    const Case cases[] = {
        {{"Modem (COM2)", kLoggerDriver + " (COM7)", kLoggerDriver + " (COM12)"},
         {"COM7", "COM12"},
         ""},
        {{"Modem (COM2)", "gps usb serial interface driver (COM3)"}, {}, ""},
        {{}, {}, ""},
        // Two devices of one port number: one port.
        {{kLoggerDriver + " (COM5)", kLoggerDriver + " #2 (COM5)"}, {"COM5"}, ""},
        // Read as the dialog reads the one it selects.
        {{kLoggerDriver + " (COM09)", kLoggerDriver + " (COM 4)"}, {"COM9", "COM4"}, ""},
        {{kLoggerDriver + " (COM23)"}, {"COM23"}, ""},
        // No number: not a port to give a child, and said so.
        {{kLoggerDriver + " (USB1)", kLoggerDriver + " (COM6)"},
         {"COM6"},
         "\"USB1\" has no port number"},
        {{kLoggerDriver + " (COM0)"}, {}, "\"COM0\" has no port number"},
        {{kLoggerDriver + " (COM-3)"}, {}, "\"COM-3\" has no port number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.friendlyNames.empty() ? "none" : c.friendlyNames.back());
        FakePortPlatform ports;
        ports.machine = FakePortPlatform::Machine::Windows;
        ports.version = OsVersion{5, 1, kPlatformWin32Nt};
        for (const std::string& name : c.friendlyNames)
            ports.usbDevices.push_back(
                {"\\\\?\\usb#" + name, "USB port 1", name, "description", 0, 0});
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(cli::LoggerPortsByDriver(ports, err), c.ports);
        const std::string said = ReadBack(err);
        if (c.says.empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(ports.openSets(), 0) << "the device sets are given back";
    }
}

TEST(LoggerPortsByDriver, PortsThatCannotBeListedAreSaidSo) {
    FakePortPlatform ports;
    ports.machine = FakePortPlatform::Machine::Windows;
    ports.version = OsVersion{5, 1, kPlatformWin32Nt};
    ports.usbClassError = 5;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(cli::LoggerPortsByDriver(ports, err), std::nullopt);
    const std::string said = ReadBack(err);
    EXPECT_NE(said.find("skylift: the ports cannot be listed: "), std::string::npos) << said;
    EXPECT_EQ(ports.openSets(), 0);
}

}  // namespace
}  // namespace skylift::test
