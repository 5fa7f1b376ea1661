/*
 * Checks how LoadDefaultPortTable combines the ports named in an environment variable with the
 * devices of the machine it runs on. Each test sets the variable and then loads a fresh table. The
 * fixture saves the variable before and puts it back after, so the tests leave the process's
 * environment as it was.
 */
#ifndef _WIN32
#include "platform/linux/default_port_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace skylift::test {
namespace {

class DefaultPortTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied, because the pointer from getenv may not outlive the next setenv. An empty
        // optional means the variable was not set, which differs from set but empty.
        const char* old = std::getenv(kPortsVariable);
        if (old) m_saved = old;
    }
    void TearDown() override {
        if (m_saved) {
            ::setenv(kPortsVariable, m_saved->c_str(), 1);
        } else {
            ::unsetenv(kPortsVariable);
        }
    }

  private:
    std::optional<std::string> m_saved;
};

TEST_F(DefaultPortTableTest, EnvironmentOverridesTheMachinesDevices) {
    ::setenv(kPortsVariable, "COM5=/dev/ttyUSB0; COM7=/tmp/x", 1);
    PortTable table;
    std::string error;
    ASSERT_TRUE(LoadDefaultPortTable(table, &error)) << error;
    EXPECT_EQ(table.Resolve("COM5"), "/dev/ttyUSB0");
    EXPECT_EQ(table.Resolve("\\\\.\\COM7"), "/tmp/x");
    // The user's entries may be probed for the logger; the machine's own others not.
    EXPECT_TRUE(table.Entered("/dev/ttyUSB0"));
    EXPECT_TRUE(table.Entered("/tmp/x"));
    for (const auto& [number, path] : table.Entries())
        EXPECT_EQ(table.Entered(path), number == 5 || number == 7) << path;
}

TEST_F(DefaultPortTableTest, MalformedEnvironmentIsAnError) {
    ::setenv(kPortsVariable, "COM5=/dev/ttyUSB0;COM7", 1);
    PortTable table;
    std::string error;
    EXPECT_FALSE(LoadDefaultPortTable(table, &error));
    EXPECT_NE(error.find("SKYLIFT_PORTS"), std::string::npos);
    EXPECT_NE(error.find("COM7"), std::string::npos);
    // The well-formed COM5 entry in front of the bad one is not taken either.
    EXPECT_NE(table.Resolve("COM5"), "/dev/ttyUSB0");
    EXPECT_FALSE(table.Entered("/dev/ttyUSB0"));
}

}  // namespace
}  // namespace skylift::test
#endif
