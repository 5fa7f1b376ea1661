// `skylift address` run in process against skylift-sim with a scaled clock: a
// write that is neither acknowledged nor read back, and a restore that only ever writes
// an address certain to be this logger's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_process_command.h"
#include "support/file_utils.h"
#include "support/sim_process.h"

namespace skylift::test {
namespace {

using InProcessAddress = InProcessCommandTest;

// Without an acknowledgement and without an address told back, whether the
// write took is not known: a temporary failure, never a success.
TEST_F(InProcessAddress, AWriteNeitherAcknowledgedNorReadBackIsATemporaryFailure) {
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--no-ack", "--no-answer"});
    cli::AddressOptions options = Address(sim.DevicePath());
    options.set = "0A1B2C3D4E5F";
    const CommandRun result = RunAddress(options);
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "did not acknowledge the write, so whether 0A:1B:2C:3D:4E:5F took is not "
                         "known"))
        << result.err;
    EXPECT_FALSE(Contains(result.out, "the address took")) << result.out;
}

// address --restore writes only an address certain to be this logger's, and
// never over one the logger tells.
TEST_F(InProcessAddress, RestoreNeverGivesOneLoggerTheAddressOfAnother) {
    const std::string log = (dir.path() / "b.log").string();
    SimProcess a(SKYLIFT_SIM_PATH,
                 {"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial", "SIM-A"});
    SimProcess b(SKYLIFT_SIM_PATH,
                 {"--quiet", "--no-answer", "--usb-serial", "SIM-B", "--log", log});
    SimProcess c(SKYLIFT_SIM_PATH, {"--quiet", "--no-answer"});
    auto address = [this](const SimProcess& sim, const std::string& set, bool restore,
                          bool fromCopy) {
        cli::AddressOptions options = Address(sim.DevicePath());
        options.set = set;
        options.restore = restore;
        options.addressFromCopy = fromCopy;
        return RunAddress(options);
    };
    auto sentToB = [&] { return ReadFileBytes(log).value_or(std::string()); };

    ASSERT_EQ(address(a, "0A1B2C3D4E5F", false, false).exitCode, 0);
    const CommandRun own = address(a, "", true, false);
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_TRUE(Contains(own.out, "tells its own Bluetooth address 0A:1B:2C:3D:4E:5F; nothing to"))
        << own.out;

    // B's bridge is not A's: A's address is certainly not B's, even when allowed.
    for (const bool fromCopy : {false, true}) {
        const CommandRun refused = address(b, "", true, fromCopy);
        EXPECT_EQ(refused.exitCode, 66) << refused.out << refused.err;
        EXPECT_TRUE(Contains(refused.err, "nothing was written")) << refused.err;
        EXPECT_TRUE(Contains(refused.err, "0A:1B:2C:3D:4E:5F  last seen")) << refused.err;
        EXPECT_TRUE(Contains(refused.err, "skylift address --set ADDRESS --port " + b.DevicePath()))
            << refused.err;
    }
    EXPECT_FALSE(Contains(sentToB(), "PMTK392")) << sentToB();

    // A bridge without a serial number may be anyone's: written only when allowed.
    EXPECT_EQ(address(c, "", true, false).exitCode, 66);
    const CommandRun allowed = address(c, "", true, true);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
    EXPECT_TRUE(Contains(allowed.out, "the write of 0A:1B:2C:3D:4E:5F was acknowledged"))
        << allowed.out;

    // Once B's own address is known by its bridge, B gets it back.
    ASSERT_EQ(address(b, "112233445566", false, false).exitCode, 0);
    const CommandRun restored = address(b, "", true, false);
    EXPECT_EQ(restored.exitCode, 0) << restored.out << restored.err;
    EXPECT_TRUE(Contains(restored.out, "the write of 11:22:33:44:55:66 was acknowledged"))
        << restored.out;
    EXPECT_FALSE(Contains(sentToB(), "$PMTK392,0A1B2C")) << sentToB();
}

}  // namespace
}  // namespace skylift::test
