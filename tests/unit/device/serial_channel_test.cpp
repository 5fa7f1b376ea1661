/*
 * Drives the dialog's own port methods against a fake serial layer that holds named ports, queues
 * bytes to be read and logs the calls made on it. Each test builds a new DialogRig, sets the
 * dialog's port fields directly and then checks both the return value and what reached the fake,
 * so nothing carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include "support/dialog_fixture.h"

namespace skylift::test {
namespace {

TEST(SerialChannelTest, OpenConfiguresThePort) {
    DialogRig rig;
    auto& port = rig.serial.AddPort("\\\\.\\COM12");
    rig.dlg->m_strPort = "\\\\.\\COM12";
    rig.dlg->m_nBaud = 38400;
    ASSERT_EQ(rig.dlg->OpenPort(), 1);
    EXPECT_NE(rig.dlg->m_hPort, 0u);
    EXPECT_NE(rig.dlg->m_hPort, kInvalidPortHandle);
    EXPECT_EQ(port.baud, 38400u);
    EXPECT_EQ(port.inQueue, 4096u);
    EXPECT_EQ(port.outQueue, 256u);
    EXPECT_TRUE(port.nonWaiting);
    EXPECT_EQ(rig.dlg->ClosePort(), 1);
    EXPECT_EQ(rig.serial.Log(),
              (std::vector<std::string>{"open \\\\.\\COM12", "purge", "close \\\\.\\COM12"}));
}

TEST(SerialChannelTest, OpenFailsWithHandleZero) {
    DialogRig rig;
    // COM1 was not added and COM2 is busy, two different ways for an open to fail. Both must leave
    // the handle at 0, not at kInvalidPortHandle.
    rig.serial.AddPort("COM2").busy = true;
    for (const char* name : {"COM1", "COM2"}) {
        rig.dlg->m_strPort = name;
        rig.dlg->m_hPort = 0;
        EXPECT_EQ(rig.dlg->OpenPort(), 0) << name;
        EXPECT_EQ(rig.dlg->m_hPort, 0u) << name;
    }
}

TEST(SerialChannelTest, CloseOfTheInvalidHandleCallsNothing) {
    DialogRig rig;
    rig.dlg->m_hPort = kInvalidPortHandle;
    EXPECT_EQ(rig.dlg->ClosePort(), 0);
    EXPECT_TRUE(rig.serial.Log().empty());
    EXPECT_EQ(rig.dlg->m_hPort, kInvalidPortHandle);
}

TEST(SerialChannelTest, ReadTakesAtMostTheCountAndLeavesTheRest) {
    DialogRig rig;
    rig.serial.AddPort("COM1");
    rig.serial.QueueRead("COM1", std::string(200, 'x'));
    ASSERT_EQ(rig.dlg->OpenPort(), 1);
    std::uint8_t buffer[256] = {};
    std::uint32_t got = 99;
    // The 200 queued bytes come out as 80, 80, 40 and then 0. The last read succeeds with nothing
    // to give, so a caller has to look at the count and not only at the result.
    EXPECT_NE(rig.dlg->ReadPort(buffer, 80, &got), 0);
    EXPECT_EQ(got, 80u);
    EXPECT_EQ(buffer[80], 0);
    EXPECT_NE(rig.dlg->ReadPort(buffer, 80, &got), 0);
    EXPECT_EQ(got, 80u);
    EXPECT_NE(rig.dlg->ReadPort(buffer, 80, &got), 0);
    EXPECT_EQ(got, 40u);
    EXPECT_NE(rig.dlg->ReadPort(buffer, 80, &got), 0);
    EXPECT_EQ(got, 0u);
    std::uint32_t written = 0;
    EXPECT_NE(rig.dlg->WritePort(reinterpret_cast<const std::uint8_t*>("abc"), 3, &written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(rig.serial.Written("COM1"), "abc");
}

}  // namespace
}  // namespace skylift::test
