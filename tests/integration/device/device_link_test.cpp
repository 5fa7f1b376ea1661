// The device link over a real pseudo-terminal against skylift-sim: the Linux
// serial port, a settings store in a temporary folder, and a clock that sleeps
// a tenth of every wait for real (the simulated logger answers in real time).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/skylift_dlg.h"
#include "framework/headless_framework.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_serial_port.h"
#include "support/fake_flash_library.h"
#include "support/fake_port_platform.h"
#include "support/scaled_clock.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/test_addresses.h"

namespace skylift::test {
namespace {

constexpr char kValue[] = "K204BTMacAddress";
constexpr int kLinkComNumber = 7;

// The dialog wired to the real Linux serial port and settings store, with the
// simulated logger as COM7.
class DeviceLinkTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string logPath = (dir.path() / "sim.log").string();
    std::unique_ptr<SimProcess> sim;
    PortTable table;
    LinuxSerialPort serial{table};
    LinuxRegistry registry{dir.path() / "config" / "skylift"};
    ScaledClock clock{10};
    HeadlessFramework ui{(dir.path() / "skylift").string()};
    FakeFlashLibrary flash;
    FakePortPlatform ports;
    std::unique_ptr<CSkyliftDlg> dlg;

    void StartSim(std::vector<std::string> options) {
        options.insert(options.end(), {"--log", logPath});
        sim = std::make_unique<SimProcess>(SKYLIFT_SIM_PATH, options);
        table.Set(kLinkComNumber, sim->DevicePath());
        dlg = std::make_unique<CSkyliftDlg>(
            DialogPlatform{ui, clock, serial, registry, flash, ports});
        dlg->m_strPort = "COM7";
    }

    // Sentences the simulated logger received, escaped, one per entry.
    std::vector<std::string> Received() const {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Waits (bounded) until the logger has logged count sentences.
    std::vector<std::string> ReceivedAtLeast(std::size_t count) const {
        for (int i = 0; i < 200; ++i) {
            auto lines = Received();
            if (lines.size() >= count) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Received();
    }

    std::optional<std::string> Stored() {
        CTool tool(registry, "Software\\Telvora\\R5300X");
        std::string text;
        if (!tool.ReadRegString(kHkeyCurrentUser, kValue, text)) return std::nullopt;
        return text;
    }
    void Store(const std::string& text) {
        CTool tool(registry, "Software\\Telvora\\R5300X");
        ASSERT_EQ(tool.WriteRegString(kHkeyCurrentUser, kValue, text), 1);
    }
};

const BluetoothAddress kSimAddress = {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
const BluetoothAddress kStoredAddress = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

TEST_F(DeviceLinkTest, AddressReadFromTheLogger) {
    StartSim({"--quiet", "--address", "0A1B2C3D4E5F"});
    Store("11:22:33:44:55:66");
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kSimAddress);
    EXPECT_EQ(Stored(), "5F:4E:3D:2C:1B:0A");
    EXPECT_EQ(dlg->m_bPortOk, 1);
    EXPECT_EQ(dlg->m_hPort, 0u);
    EXPECT_EQ(ReceivedAtLeast(1), (std::vector<std::string>{"$PMTK492*3D\\r\\n"}));
    // Found at one of the first polls, not by running out of them.
    EXPECT_LT(clock.Sleeps().size(), 20u);
}

TEST_F(DeviceLinkTest, AddressFoundThroughChatterAndNoise) {
    StartSim({"--noise", "--address", "0A1B2C3D4E5F"});
    for (int run = 0; run < 3; ++run) {
        dlg->m_btAddress = kNoAddress;
        dlg->ReadBluetoothAddress();
        EXPECT_EQ(dlg->m_btAddress, kSimAddress) << run;
        EXPECT_EQ(dlg->m_hPort, 0u);
    }
}

TEST_F(DeviceLinkTest, NoAnswerUsesTheStoredCopy) {
    StartSim({"--quiet", "--no-answer"});
    Store("11:22:33:44:55:66");
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kStoredAddress);
    EXPECT_EQ(Stored(), "11:22:33:44:55:66");
    // The query's polls, then the test packet at the two higher speeds.
    std::vector<std::uint32_t> sleeps(100, 38);
    sleeps.insert(sleeps.end(), 100, 10);
    EXPECT_EQ(clock.Sleeps(), sleeps);
    EXPECT_EQ(dlg->m_hPort, 0u);
}

TEST_F(DeviceLinkTest, SixFFAnsweredUsesTheStoredCopy) {
    StartSim({"--quiet", "--answer-ff"});
    Store("11:22:33:44:55:66");
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kStoredAddress);
    EXPECT_LT(clock.Sleeps().size(), 20u);
}

TEST_F(DeviceLinkTest, SplitReplyWithAnEmptyStoreKeepsTheLoggersAddress) {
    // The reply comes in two pieces with a pause between them; nothing is stored
    // yet. The address read is the logger's own, and it is what goes back.
    StartSim({"--quiet", "--split-reply", "--address", "0A1B2C3D4E5F"});
    ASSERT_FALSE(Stored());
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kSimAddress);
    EXPECT_EQ(dlg->m_report.addressSource, AddressSource::Logger);
    EXPECT_EQ(Stored(), "5F:4E:3D:2C:1B:0A");
    EXPECT_LT(clock.Sleeps().size(), 100u);

    dlg->WriteBluetoothAddress();
    EXPECT_EQ(dlg->m_report.addressRestore, AddressRestore::Acknowledged);
    EXPECT_EQ(ReceivedAtLeast(2).back(), "$PMTK392,0A1B2C,3D4E5F*3C\\r\\n");
}

TEST_F(DeviceLinkTest, NoAnswerWithAnEmptyStoreWritesNothing) {
    StartSim({"--quiet", "--no-answer"});
    ASSERT_FALSE(Stored());
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kNoAddress);
    EXPECT_EQ(dlg->m_report.addressSource, AddressSource::Unknown);
    EXPECT_FALSE(Stored());
    EXPECT_EQ(dlg->m_hPort, 0u);

    clock.Clear();
    dlg->WriteBluetoothAddress();
    EXPECT_EQ(dlg->m_report.addressRestore, AddressRestore::NothingToRestore);
    // Nothing is sent, but the pause before the write still runs.
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::uint32_t>{2000}));
    // Give a stray write time to arrive before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Nothing but the queries and the test packets: no address write.
    for (const std::string& line : Received()) EXPECT_EQ(line.find("PMTK392"), std::string::npos);
}

TEST_F(DeviceLinkTest, ReadAddressIsWrittenBackByteExact) {
    StartSim({"--quiet", "--address", "0a1b2c3d4e5f"});
    dlg->ReadBluetoothAddress();
    ASSERT_EQ(dlg->m_btAddress, kSimAddress);
    clock.Clear();
    dlg->WriteBluetoothAddress();
    EXPECT_EQ(dlg->m_hPort, 0u);
    EXPECT_EQ(ReceivedAtLeast(2),
              (std::vector<std::string>{"$PMTK492*3D\\r\\n", "$PMTK392,0A1B2C,3D4E5F*3C\\r\\n"}));
    // Acknowledged within the first polls: the last wait is the 1000 ms after it,
    // or there was none because the read right after the write found it.
    const auto sleeps = clock.Sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), 2000u);
    EXPECT_TRUE(sleeps.size() == 1 || (sleeps.size() < 20 && sleeps.back() == 1000u));
}

TEST_F(DeviceLinkTest, AcknowledgementLateOrMissing) {
    struct Case {
        const char* option;
        bool acknowledged;
        bool late;
    } cases[] = {{"--late-ack", true, true},
                 {"--no-ack", false, false},
                 // A logger that restarts to take the address answers with its start-up notice.
                 {"--ack-with-start-up-notice", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        StartSim({"--quiet", c.option});
        clock.Clear();
        dlg->m_btAddress = kStoredAddress;
        dlg->WriteBluetoothAddress();
        const auto sleeps = clock.Sleeps();
        ASSERT_FALSE(sleeps.empty());
        EXPECT_EQ(sleeps.front(), 2000u);
        EXPECT_EQ(dlg->m_report.addressRestore,
                  c.acknowledged ? AddressRestore::Acknowledged : AddressRestore::NotAcknowledged);
        if (c.acknowledged && !c.late) {
            EXPECT_TRUE(sleeps.size() == 1 || (sleeps.size() < 20 && sleeps.back() == 1000u));
        } else if (c.acknowledged) {
            // 350 ms late: after a few of the 100 ms polls (10 ms here), then 1000 ms.
            EXPECT_GT(sleeps.size(), 5u);
            EXPECT_LT(sleeps.size(), 101u);
            EXPECT_EQ(sleeps.back(), 1000u);
        } else {
            EXPECT_EQ(sleeps.size(), 101u);
            EXPECT_EQ(sleeps.back(), 100u);
        }
        EXPECT_EQ(dlg->m_hPort, 0u);
        EXPECT_EQ(ReceivedAtLeast(1).back(), "$PMTK392,665544,332211*3A\\r\\n");
        sim.reset();
    }
}

TEST_F(DeviceLinkTest, PostUpdateCommandRestartsTheLogger) {
    StartSim({"--quiet", "--restart-ms", "300"});
    EXPECT_TRUE(dlg->SendPostUpdateCommand());
    EXPECT_EQ(dlg->m_hPort, 0u);
    EXPECT_EQ(ReceivedAtLeast(1), (std::vector<std::string>{"$PTVR837*3C\\r\\n"}));
    // Deaf while it restarts, then answering again.
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kNoAddress);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kSimAddress);
}

TEST_F(DeviceLinkTest, SecondOpenerIsRefusedWhileThePortIsHeld) {
    StartSim({"--quiet"});
    ASSERT_EQ(dlg->OpenPort(), 1);

    LinuxSerialPort other(table);
    EXPECT_EQ(other.Open("COM7"), kInvalidPortHandle);
    EXPECT_EQ(other.Open(sim->DevicePath()), kInvalidPortHandle);
    CSkyliftDlg second(DialogPlatform{ui, clock, other, registry, flash, ports});
    second.m_strPort = "COM7";
    EXPECT_EQ(second.OpenPort(), 0);
    EXPECT_EQ(second.m_hPort, 0u);
    second.ReadBluetoothAddress();
    EXPECT_EQ(second.m_bPortOk, 0);

    EXPECT_EQ(dlg->ClosePort(), 1);
    dlg->m_hPort = 0;
    EXPECT_EQ(second.OpenPort(), 1);
    EXPECT_NE(second.m_hPort, 0u);
    EXPECT_EQ(second.ClosePort(), 1);
}

TEST_F(DeviceLinkTest, MissingPortDoesNotOpen) {
    StartSim({"--quiet"});
    table.Set(9, (dir.path() / "no-such-device").string());
    table.Set(10, logPath);  // exists, but is no terminal
    for (const char* name : {"COM3", "COM9", "COM10", "/dev/skylift-no-such-port", "nonsense"}) {
        SCOPED_TRACE(name);
        dlg->m_strPort = name;
        EXPECT_EQ(dlg->OpenPort(), 0);
        EXPECT_EQ(dlg->m_hPort, 0u);
        dlg->m_bPortOk = 1;
        dlg->ReadBluetoothAddress();
        EXPECT_EQ(dlg->m_bPortOk, 0);
        EXPECT_EQ(dlg->m_hPort, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(registry.File()));
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(DeviceLinkTest, ReachedThroughItsLinkWhichGoesWithIt) {
    const auto link = dir.path() / "logger";
    StartSim({"--quiet", "--link", link.string()});
    EXPECT_EQ(std::filesystem::read_symlink(link), sim->DevicePath());
    table.Set(kLinkComNumber, link.string());
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, kSimAddress);
    EXPECT_EQ(sim->Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(DeviceLinkTest, ReadsNeverWaitAndTakeAtMostTheCount) {
    StartSim({"--quiet"});
    ASSERT_EQ(dlg->OpenPort(), 1);
    std::uint8_t buffer[256] = {};
    std::uint32_t got = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(dlg->ReadPort(buffer, 80, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    // Four queries: four replies of 26 bytes queued; a read takes at most 80 of them
    // and leaves the rest for the next.
    std::string queries;
    std::string replies;
    for (int i = 0; i < 4; ++i) {
        queries += "$PMTK492*3D\r\n";
        replies += "$PMTK592,0A1B2C3D4E5F*16\r\n";
    }
    std::uint32_t written = 0;
    ASSERT_NE(dlg->WritePort(reinterpret_cast<const std::uint8_t*>(queries.data()),
                             static_cast<std::uint32_t>(queries.size()), &written),
              0);
    EXPECT_EQ(written, queries.size());
    ReceivedAtLeast(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the answers to arrive
    std::string all;
    std::vector<std::uint32_t> reads;
    for (int i = 0; i < 100 && all.size() < replies.size(); ++i) {
        got = 0;
        EXPECT_NE(dlg->ReadPort(buffer, 80, &got), 0);
        if (got > 0) reads.push_back(got);
        all.append(reinterpret_cast<char*>(buffer), got);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(all, replies);
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{80, 24}));
    EXPECT_EQ(dlg->ClosePort(), 1);
    dlg->m_hPort = 0;
}

}  // namespace
}  // namespace skylift::test
