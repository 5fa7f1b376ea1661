// After an address write the logger is asked for its address again: what it
// tells, every reply as it came, decides whether the write took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dialog_fixture.h"
#include "support/test_addresses.h"

namespace skylift::test {
namespace {

constexpr char kReplyWritten[] = "$PMTK592,0A1B2C3D4E5F*16\r\n";
constexpr char kReplyOther[] = "$PMTK592,112233445566*10\r\n";

TEST(AddressReadBackTest, TheLoggersRepliesDecideWhetherTheWriteTook) {
    const struct {
        const char* name;
        std::vector<std::string> reads;
        AddressReadBack readBack;
        std::vector<std::string> replies;
    } cases[] = {
        {"told at once", {kReplyWritten}, AddressReadBack::Same, {"0A1B2C3D4E5F"}},
        {"the old address first, then the written one",
         {kReplyOther, kReplyWritten},
         AddressReadBack::Same,
         {"112233445566", "0A1B2C3D4E5F"}},
        {"another address twice",
         {kReplyOther, kReplyOther},
         AddressReadBack::Different,
         {"112233445566", "112233445566"}},
        {"silent", {}, AddressReadBack::NoAnswer, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.serial.AddPort("COM1");
        for (const std::string& read : c.reads) rig.serial.QueueRead("COM1", read);
        rig.dlg->m_btAddress = kAddressA;

        const RestartReport report = rig.dlg->ReadAddressBack();

        EXPECT_EQ(report.readBack, c.readBack);
        EXPECT_EQ(report.replies, c.replies);
        EXPECT_EQ(rig.dlg->m_btAddress, kAddressA) << "the address to write stays";
        EXPECT_EQ(rig.serial.OpenHandles(), 0);
        EXPECT_EQ(rig.dlg->m_hPort, 0u);
    }
}

}  // namespace
}  // namespace skylift::test
