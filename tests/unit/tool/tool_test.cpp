#include "tool/tool.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fake_registry.h"

namespace skylift::test {
namespace {

TEST(SplitValuePathTest, Cases) {
    struct Case {
        const char* keyPath;
        const char* valuePath;
        const char* key;
        const char* name;
    } cases[] = {
        {kProductKey, "K204BTMacAddress", kProductKey, "K204BTMacAddress"},
        {kProductKey, "Device\\Last", "Software\\Telvora\\R5300X\\Device", "Last"},
        {"Software\\Telvora\\R5300X\\", "Device\\Last", "Software\\Telvora\\R5300X\\Device",
         "Last"},
        {kProductKey, "A\\B\\C", "Software\\Telvora\\R5300X\\A\\B", "C"},
        {kProductKey, "Device\\", "Software\\Telvora\\R5300X\\Device", ""},
        {kProductKey, "", kProductKey, ""},
    };
    for (const auto& c : cases) {
        std::string key = c.keyPath;
        std::string name = "old";
        SplitValuePath(key, c.valuePath, name);
        EXPECT_EQ(key, c.key) << c.valuePath;
        EXPECT_EQ(name, c.name) << c.valuePath;
    }
}

class ToolTest : public ::testing::Test {
  protected:
    FakeRegistry registry;
    CTool tool{registry, kProductKey};
};

TEST_F(ToolTest, WriteThenReadBack) {
    EXPECT_EQ(tool.WriteRegString(kHkeyCurrentUser, "K204BTMacAddress", "5F:4E:3D:2C:1B:0A"), 1);
    auto value = registry.Get(kProductKey, "K204BTMacAddress");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, kRegSz);
    EXPECT_EQ(value->data.size(), 18u);
    std::string text = "old";
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "K204BTMacAddress", text), 1);
    EXPECT_EQ(text, "5F:4E:3D:2C:1B:0A");

    EXPECT_EQ(tool.WriteRegString(kHkeyCurrentUser, "Device\\Last", "x"), 1);
    EXPECT_EQ(registry.GetString("Software\\Telvora\\R5300X\\Device", "Last"), "x");
    EXPECT_EQ(registry.OpenKeys(), 0);
}

TEST_F(ToolTest, ReadFailuresLeaveTextAndSetLastError) {
    FakeRegistry::Value dword;
    dword.type = kRegDword;
    dword.data = {1, 0, 0, 0};
    FakeRegistry::Value fits;  // exactly 256 bytes: fits
    fits.data.assign(255, 'a');
    fits.data.push_back(0);
    FakeRegistry::Value tooLong;
    tooLong.data.assign(257, 'a');
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::uint32_t error;
    } cases[] = {
        {"no key", [] {}, kErrorFileNotFound},
        {"no value", [&] { registry.PutString(kProductKey, "Other", "1"); }, kErrorFileNotFound},
        {"not a string", [&] { registry.PutValue(kProductKey, "V", dword); }, kErrorInvalidData},
        {"over 256 bytes", [&] { registry.PutValue(kProductKey, "V", tooLong); }, kErrorMoreData},
        {"store fails", [&] { registry.FailWith(kErrorAccessDenied); }, kErrorAccessDenied},
    };
    for (const auto& c : cases) {
        registry.SetLastError(0);
        c.setUp();
        std::string text = "unchanged";
        EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "V", text), 0) << c.name;
        EXPECT_EQ(text, "unchanged") << c.name;
        EXPECT_EQ(registry.GetLastError(), c.error) << c.name;
        EXPECT_EQ(registry.OpenKeys(), 0) << c.name;
    }
    registry.FailWith(0);
    registry.PutValue(kProductKey, "V", fits);
    std::string text;
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "V", text), 1);
    EXPECT_EQ(text, std::string(255, 'a'));
}

TEST_F(ToolTest, ReadStopsAtTheFirstTerminator) {
    FakeRegistry::Value v;
    v.data = {'A', 'B', 0, 'C', 0};
    registry.PutValue(kProductKey, "V", v);
    std::string text;
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "V", text), 1);
    EXPECT_EQ(text, "AB");
}

TEST_F(ToolTest, WriteFailureSetsLastError) {
    registry.FailWith(kErrorAccessDenied);
    registry.SetLastError(0);
    EXPECT_EQ(tool.WriteRegString(kHkeyCurrentUser, "V", "x"), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kErrorAccessDenied));
}

}  // namespace
}  // namespace skylift::test
