// The whole update as the user runs it: the dialog on the headless framework,
// the Linux serial port, settings store and port platform, the open flash
// engine, and skylift-sim on a pseudo-terminal as COM7 with its line speed
// emulated (the engine switches it to 921600 bit/s for the image).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "device/port_table.h"
#include "dialog/skylift_dlg.h"
#include "flash/bind_flash_library.h"
#include "platform/linux/linux_port_platform.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_serial_line.h"
#include "platform/linux/linux_serial_port.h"
#include "resources/resource_ids.h"
#include "support/file_utils.h"
#include "support/firmware_image.h"
#include "support/inspected_framework.h"
#include "support/scaled_clock.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

constexpr int kComNumber = 7;
constexpr std::size_t kFlashSize = 1024 * 1024;
const std::string kQueryInLog = "$PMTK492*3D\\r\\n";
const std::string kEnterBoot = "$PMTK180*3B\\r\\n";
const std::string kAddressWrite = "$PMTK392,0A1B2C,3D4E5F*3C\\r\\n";
const std::string kPostUpdate = "$PTVR837*3C\\r\\n";
const std::string kReleaseQuery = "$PMTK605*31\\r\\n";
const BluetoothAddress kStored = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
const std::string kStoredWrite = "$PMTK392,112233,445566*3A\\r\\n";

// The wait after the post-update command (the last 3000 ms pause): the sum of
// the listening's polls.
std::uint64_t WaitAfterRestartCommand(const std::vector<std::uint32_t>& sleeps) {
    const auto last = std::find(sleeps.rbegin(), sleeps.rend(), 3000u);
    return last == sleeps.rend() ? 0 : std::accumulate(sleeps.rbegin(), last, std::uint64_t{0});
}

// Whether the waits come in this order, with others between them.
bool WaitsInOrder(const std::vector<std::uint32_t>& sleeps,
                  const std::vector<std::uint32_t>& order) {
    auto at = sleeps.begin();
    for (const std::uint32_t ms : order) {
        at = std::find(at, sleeps.end(), ms);
        if (at == sleeps.end()) return false;
        ++at;
    }
    return true;
}

class UpdateTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path programDir = dir.path() / "program";
    fs::path imageDir = dir.path() / "images";
    std::string logPath = (dir.path() / "sim.log").string();
    std::string flashPath = (dir.path() / "flash.bin").string();
    std::string body;
    std::unique_ptr<SimProcess> sim;
    PortTable table;
    LinuxSerialPort serial{table};
    LinuxRegistry registry{dir.path() / "config" / "skylift"};
    // Every fixed wait an eighth as long, at most a second: the logger keeps its
    // real-time rhythm (its restart after the flash is shorter than the 6000 ms
    // wait scaled), and the 35 s wait for the restart costs one second.
    ScaledClock clock{8, std::chrono::seconds(1)};
    InspectedFramework ui{(programDir / "skylift").string()};
    std::unique_ptr<FlashLibrary> flash;
    std::unique_ptr<LinuxPortPlatform> ports;
    std::unique_ptr<CSkyliftDlg> dlg;

    // The program folder with an agent and a scatter file, an image of bodySize
    // bytes, the logger as COM7, and the dialog started with the image chosen.
    void Start(std::vector<std::string> simOptions, std::size_t bodySize, bool withAgent = true) {
        fs::create_directories(programDir);
        fs::create_directories(imageDir);
        if (withAgent) dir.Write("program/DA_MT3329_TEST.bin", RandomBody(1500, 7));
        dir.Write("program/scat.txt", "# the logger's flash\nROM 0x00000000 0x00100000\n");
        body = RandomBody(bodySize, 11);
        const std::string imagePath = dir.Write("images/firmware.bin", ImageOf(body));

        // A fix once a second unless the test asks for full output.
        if (std::find(simOptions.begin(), simOptions.end(), "--nmea-rate") == simOptions.end())
            simOptions.push_back("--quiet");
        if (std::find(simOptions.begin(), simOptions.end(), "--address") == simOptions.end())
            simOptions.insert(simOptions.end(), {"--address", "0A1B2C3D4E5F"});
        simOptions.insert(simOptions.end(),
                          {"--log", logPath, "--flash-file", flashPath, "--restart-ms", "300"});
        sim = std::make_unique<SimProcess>(SKYLIFT_SIM_PATH, simOptions);
        table.Set(kComNumber, sim->DevicePath());

        std::string note;
        flash = BindFlashLibrary(
            programDir.string(), clock, [this] { return std::make_unique<LinuxSerialLine>(table); },
            &note);
        ASSERT_TRUE(flash) << note;
        ports = std::make_unique<LinuxPortPlatform>(table);
        dlg = std::make_unique<CSkyliftDlg>(
            DialogPlatform{ui, clock, serial, registry, *flash, *ports});
        dlg->OnInitDialog();
        ui.ComboSetSelection(IDC_PORT_COMBO, kComNumber - 1);
        ui.SetFileDialogAnswer(imagePath);
        dlg->OnSelectRomFile();
    }

    void RunUpdate() {
        dlg->OnDownload();
        ASSERT_TRUE(ui.MessageBoxes().empty()) << ui.MessageBoxes().front().text;
        ui.JoinWorkers();
    }

    std::string Status() const { return ui.GetItemText(IDC_STATUS_TEXT); }

    // Sentences the simulated logger received, escaped, one per entry.
    std::vector<std::string> Received() const {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string Flash() const { return ReadFileBytes(flashPath).value_or(""); }
    bool StagingLeft() const { return fs::exists(imageDir / "Telvora_FW_Temp.bin"); }

    // The image body at the start of the flash, erased flash after it.
    void ExpectFlashHoldsTheBody() const {
        const std::string memory = Flash();
        ASSERT_EQ(memory.size(), kFlashSize);
        EXPECT_TRUE(memory.compare(0, body.size(), body) == 0) << "image body differs";
        EXPECT_EQ(memory.find_first_not_of('\xFF', body.size() + body.size() % 2),
                  std::string::npos);
    }
};

TEST_F(UpdateTest, SmallImageUpdatesAndKeepsTheAddress) {
    Start({}, 20001);  // odd: padded with 0xFF to whole words
    RunUpdate();
    EXPECT_EQ(Status(), ui.LoadString(IDS_SUCCESS));
    const auto history = ui.TextHistory(IDC_STATUS_TEXT);
    for (int text : {IDS_INIT_AGENT, IDS_DOWNLOAD_AGENT, IDS_INIT_FIRMWARE, IDS_DOWNLOAD_FIRMWARE,
                     IDS_FINISHING, IDS_TESTING}) {
        EXPECT_NE(std::find(history.begin(), history.end(), ui.LoadString(text)), history.end())
            << "text " << text << " never shown";
    }
    EXPECT_EQ(ui.ProgressPosition(IDC_PROGRESS), 100);
    EXPECT_EQ(ui.GetItemText(IDC_PERCENT_TEXT), "100%");
    ExpectFlashHoldsTheBody();
    // After the restart: its release and its address, asked once it speaks.
    EXPECT_EQ(Received(), (std::vector<std::string>{kQueryInLog, kEnterBoot, kAddressWrite,
                                                    kPostUpdate, kReleaseQuery, kQueryInLog}));
    EXPECT_EQ(dlg->m_report.restart.readBack, AddressReadBack::Same);
    EXPECT_FALSE(StagingLeft());
    EXPECT_TRUE(ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));
    // Before the flash, the engine's wait for the boot ROM, after the flash, before
    // the post-update command, and the logger's restart last, listened through.
    const auto sleeps = clock.Sleeps();
    EXPECT_TRUE(WaitsInOrder(sleeps, {2000, 150, 6000, 3000}));
    EXPECT_EQ(WaitAfterRestartCommand(sleeps), 35000u);

    // The logger is back after its restart and still has its address.
    dlg->m_btAddress.fill(0);
    dlg->ReadBluetoothAddress();
    EXPECT_EQ(dlg->m_btAddress, (BluetoothAddress{0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}));
}

TEST_F(UpdateTest, FullSizeImageUpdatesByteForByte) {
    Start({}, 819200);
    RunUpdate();
    EXPECT_EQ(Status(), ui.LoadString(IDS_SUCCESS));
    ExpectFlashHoldsTheBody();
    EXPECT_EQ(Received(), (std::vector<std::string>{kQueryInLog, kEnterBoot, kAddressWrite,
                                                    kPostUpdate, kReleaseQuery, kQueryInLog}));
    EXPECT_FALSE(StagingLeft());
}

TEST_F(UpdateTest, WithoutAnAgentFileNothingIsFlashed) {
    Start({}, 4000, /*withAgent=*/false);
    RunUpdate();
    EXPECT_EQ(Status(), ui.LoadString(IDS_FAILED));
    // The address is still read and written back; the logger never left its firmware.
    EXPECT_EQ(Received(), (std::vector<std::string>{kQueryInLog, kAddressWrite}));
    EXPECT_FALSE(fs::exists(flashPath));
    EXPECT_FALSE(StagingLeft());
    // No post-update command, so no wait for the logger's restart.
    const auto sleeps = clock.Sleeps();
    EXPECT_TRUE(WaitsInOrder(sleeps, {2000, 6000}));
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000u), 0);
    EXPECT_TRUE(ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));
}

TEST_F(UpdateTest, FlashFaultsFailTheUpdate) {
    struct Case {
        const char* fault;
        std::size_t packetsKept;  // image packets in the flash when it ended
    } cases[] = {
        {"nak-packet=3", 3},     // refused after every resend
        {"vanish-packet=2", 2},  // the cable is pulled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Start({"--fault", c.fault}, 4000);
        RunUpdate();
        EXPECT_EQ(Status(), ui.LoadString(IDS_FAILED));
        const auto received = Received();
        EXPECT_EQ(std::count(received.begin(), received.end(), kPostUpdate), 0);
        EXPECT_EQ(received.front(), kQueryInLog);
        EXPECT_EQ(sim->Stop(), 0);  // the flash file is complete once the logger is off
        const std::string memory = Flash();
        ASSERT_EQ(memory.size(), kFlashSize);
        const std::size_t kept = c.packetsKept * 256;
        EXPECT_TRUE(memory.compare(0, kept, body, 0, kept) == 0);
        EXPECT_EQ(memory.find_first_not_of('\xFF', kept), std::string::npos);
        EXPECT_FALSE(StagingLeft());
        sim.reset();
        fs::remove(flashPath);
        fs::remove(logPath);
    }
}

// A garbled reply, or one of six zero bytes, is no address: the stored copy
// stays as it was and is what goes back; without a copy nothing is written.
TEST_F(UpdateTest, AnAddressThatIsNoneIsNeverStoredNorWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool copy;
    };
    const Case cases[] = {
        {"bad checksum, a copy", {"--bad-reply-checksum"}, true},
        {"bad checksum, no copy", {"--bad-reply-checksum"}, false},
        {"six zero bytes, a copy", {"--address", "000000000000"}, true},
        {"six zero bytes, no copy", {"--address", "000000000000"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.options, 3000);
        fs::remove_all(dir.path() / "config");
        if (c.copy) dlg->StoreAddress(kStored);
        RunUpdate();
        // Without a copy nothing certain was written back: no plain success.
        EXPECT_EQ(Status(), ui.LoadString(c.copy ? IDS_SUCCESS : IDS_ADDRESS_NOT_RESTORED));
        BluetoothAddress stored{};
        EXPECT_EQ(dlg->ReadStoredAddress(stored), c.copy);
        EXPECT_EQ(stored, c.copy ? kStored : BluetoothAddress{});
        const auto received = Received();
        EXPECT_EQ(std::count(received.begin(), received.end(), kAddressWrite), 0);
        EXPECT_EQ(std::count(received.begin(), received.end(), kStoredWrite), c.copy ? 1 : 0);
        EXPECT_EQ(dlg->m_report.addressSource,
                  c.copy ? AddressSource::StoredCopy : AddressSource::Unknown);
        sim.reset();
        fs::remove(flashPath);
        fs::remove(logPath);
    }
}

TEST_F(UpdateTest, AWriteThatDidNotTakeIsWrittenOnceMoreAndJudgedByTheReadBack) {
    struct Case {
        const char* lostWrites;
        int verdict;
        AddressReadBack readBack;
    };
    const Case cases[] = {
        {"1", IDS_SUCCESS, AddressReadBack::SameAfterRewrite},
        {"2", IDS_ADDRESS_NOT_RESTORED, AddressReadBack::Different},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lostWrites);
        Start({"--lost-writes", c.lostWrites}, 3000);
        RunUpdate();
        EXPECT_EQ(Status(), ui.LoadString(c.verdict));
        EXPECT_EQ(dlg->m_report.addressRestore, AddressRestore::Acknowledged);
        EXPECT_EQ(dlg->m_report.restart.readBack, c.readBack);
        const auto received = Received();
        EXPECT_EQ(std::count(received.begin(), received.end(), kAddressWrite), 2);
        EXPECT_EQ(WaitAfterRestartCommand(clock.Sleeps()), 35000u);
        sim.reset();
        fs::remove(flashPath);
        fs::remove(logPath);
    }
}

TEST_F(UpdateTest, FullNmeaOutputStillGivesTheReleaseAndTheReadBack) {
    Start({"--nmea-rate", "50"}, 3000);
    RunUpdate();
    EXPECT_EQ(Status(), ui.LoadString(IDS_SUCCESS));
    EXPECT_EQ(dlg->m_report.addressSource, AddressSource::Logger);
    ASSERT_TRUE(dlg->m_report.restart.release);
    EXPECT_EQ(dlg->m_report.restart.release->release, "AXN_1.30_SIM_0001");
    EXPECT_EQ(dlg->m_report.restart.readBack, AddressReadBack::Same);
    ExpectFlashHoldsTheBody();
}

}  // namespace
}  // namespace skylift::test
