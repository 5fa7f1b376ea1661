// The Windows serial port and registry store against the system they run on
// (Windows or Wine). The registry test keeps one small key of its own,
// HKCU\Software\Telvora\Skylift tests, overwritten on every run.

#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_serial_port.h"
#include "tool/tool.h"

namespace skylift {
namespace {

constexpr char kTestKey[] = "Software\\Telvora\\Skylift tests";

TEST(Win32Registry, StringValueRoundTripThroughTheHelpers) {
    Win32Registry registry;
    CTool tool(registry, kTestKey);
    ASSERT_EQ(tool.WriteRegString(kHkeyCurrentUser, "K204BTMacAddress", "5F:4E:3D:2C:1B:0A"), 1);
    std::string text;
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "K204BTMacAddress", text), 1);
    EXPECT_EQ(text, "5F:4E:3D:2C:1B:0A");

    RegKey key = 0;
    ASSERT_EQ(registry.OpenKey(kHkeyCurrentUser, kTestKey, &key), kErrorSuccess);
    std::uint8_t data[256];
    std::uint32_t size = sizeof data, type = 0;
    EXPECT_EQ(registry.QueryValue(key, "K204BTMacAddress", &type, data, &size), kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 18u);
    const std::uint8_t dword[4] = {1, 2, 3, 4};
    EXPECT_EQ(registry.CloseKey(key), kErrorSuccess);

    ASSERT_EQ(registry.CreateKey(kHkeyCurrentUser, kTestKey, &key), kErrorSuccess);
    ASSERT_EQ(registry.SetValue(key, "Dword", kRegDword, dword, 4), kErrorSuccess);
    std::vector<std::uint8_t> big(300, 'a');
    ASSERT_EQ(registry.SetValue(key, "Big", kRegSz, big.data(), 300), kErrorSuccess);
    EXPECT_EQ(registry.CloseKey(key), kErrorSuccess);

    text = "unchanged";
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "Dword", text), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kErrorInvalidData));
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "Big", text), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kErrorMoreData));
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "Missing", text), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kErrorFileNotFound));
    EXPECT_EQ(text, "unchanged");
}

TEST(Win32SerialPort, AFailedOpenOrSetUpSaysWhyInTheSystemsWords) {
    Win32SerialPort serial;
    EXPECT_EQ(serial.DescribeLastOpenFailure(), "") << "nothing failed yet";
    EXPECT_EQ(serial.Open("\\\\.\\COM250"), kInvalidPortHandle);
    const std::string missing = serial.DescribeLastOpenFailure();
    const std::string start = "cannot open \\\\.\\COM250: ";
    EXPECT_EQ(missing.substr(0, start.size()), start) << missing;
    EXPECT_GT(missing.size(), start.size() + 2) << "no reason: " << missing;

    // A plain file opens, but takes no line settings.
    char folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
    const std::string file =
        std::string(folder) + "skylift-not-a-port-" + std::to_string(GetCurrentProcessId());
    CloseHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    const PortHandle port = serial.Open(file);
    ASSERT_NE(port, kInvalidPortHandle);
    EXPECT_FALSE(serial.ConfigureLine(port, 38400));
    const std::string setUp = serial.DescribeLastOpenFailure();
    serial.Close(port);
    DeleteFileA(file.c_str());
    const std::string line = "cannot set up the line of " + file + ": ";
    EXPECT_EQ(setUp.substr(0, line.size()), line) << setUp;
    EXPECT_GT(setUp.size(), line.size() + 2) << "no reason: " << setUp;
}

// The calls after an open, as a caller that reads and writes the logger sees
// them: each failure with the port's name and the system's reason, per thread.
TEST(Win32SerialPort, AFailedCallAfterTheOpenSaysWhyToItsOwnThread) {
    Win32SerialPort serial;
    char folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
    const std::string file =
        std::string(folder) + "skylift-no-port-" + std::to_string(GetCurrentProcessId());
    CloseHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    const PortHandle port = serial.Open(file);
    ASSERT_NE(port, kInvalidPortHandle);
    EXPECT_FALSE(serial.ConfigureLine(port, 38400));
    const std::string setUp = serial.DescribeLastFailure();
    const std::string line = "set up " + file + ": ";
    EXPECT_EQ(setUp.substr(0, line.size()), line) << setUp;
    EXPECT_GT(setUp.size(), line.size() + 2) << "no reason: " << setUp;
    std::string elsewhere = "unset";
    std::thread other([&] { elsewhere = serial.DescribeLastFailure(); });
    other.join();
    EXPECT_EQ(elsewhere, "") << "another thread's failure";
    EXPECT_TRUE(serial.Close(port));
    DeleteFileA(file.c_str());

    // The handle is gone, as after an unplugged logger's port was closed.
    std::uint8_t buffer[8] = {};
    std::uint32_t count = 0;
    struct Call {
        const char* name;
        bool (*run)(Win32SerialPort&, PortHandle, std::uint8_t*, std::uint32_t*);
    };
    const Call calls[] = {
        {"read ", [](Win32SerialPort& s, PortHandle p, std::uint8_t* b,
                     std::uint32_t* n) { return s.Read(p, b, 8, n); }},
        {"write ", [](Win32SerialPort& s, PortHandle p, std::uint8_t* b,
                      std::uint32_t* n) { return s.Write(p, b, 8, n); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_FALSE(call.run(serial, port, buffer, &count));
        const std::string failure = serial.DescribeLastFailure();
        EXPECT_EQ(failure.substr(0, std::string(call.name).size()), call.name) << failure;
        EXPECT_NE(failure, setUp) << "the last failure, not an earlier one";
        EXPECT_GT(failure.size(), std::string(call.name).size() + 8) << "no reason: " << failure;
    }
}

}  // namespace
}  // namespace skylift

#endif
