#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "engine/engine_result.h"
#include "flash/unavailable_flash_library.h"
#include "framework/stop_request.h"
#include "platform/new_file.h"
#include "platform/port_lock.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "support/dialog_fixture.h"
#include "support/file_utils.h"
#include "support/firmware_image.h"
#include "support/restarted_logger.h"
#include "support/table_text.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

constexpr char kReply[] = "$PMTK592,0A1B2C3D4E5F*16\r\n";
constexpr char kAck[] = "$PMTK010,002*2D\r\n";

// A started dialog with an image chosen and a logger on the selected port that
// answers the address query and acknowledges the write at once.
struct UpdateRig : DialogRig {
    std::string image;
    fs::path staging;
    std::size_t startTexts = 0;
    std::unique_ptr<FileHold> otherHold;  // another update's hold on this folder's copy

    UpdateRig() {
        dir.Write("program/DA_MT3329_test.bin", "agent");
        dir.Write("program/scat.txt", "ROM 0x00000000\n");
        image = dir.Write("fw/r1.bin", ImageOf(RandomBody(2000, 11)));
        staging = dir.path() / "fw" / "Telvora_FW_Temp.bin";
        dlg->OnInitDialog();
        ui.SetFileDialogAnswer(image);
        dlg->OnSelectRomFile();
        startTexts = ui.TextHistory(IDC_STATUS_TEXT).size();
    }

    // Selects COMn in the list and attaches a logger under the name it is opened by.
    std::string AttachLogger(int n) {
        ui.ComboSetSelection(IDC_PORT_COMBO, n - 1);
        const std::string name = (n > 9 ? "//.//COM" : "COM") + std::to_string(n);
        serial.AddPort(name);
        serial.QueueRead(name, kReply);
        serial.QueueRead(name, kAck);
        return name;
    }

    std::vector<std::uint32_t> Run() {
        dlg->OnDownload();
        return ui.JoinWorkers();
    }

    // The status texts since the dialog's start.
    std::vector<std::string> Statuses() const {
        const auto all = ui.TextHistory(IDC_STATUS_TEXT);
        return std::vector<std::string>(all.begin() + static_cast<long>(startTexts), all.end());
    }
    bool ButtonsEnabled() const {
        return ui.IsItemEnabled(IDC_SELECT_BUTTON) && ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON);
    }
    bool Called(const std::string& prefix) const {
        for (const auto& call : flash.Calls())
            if (call.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

TEST(UpdateSequence, SuccessfulUpdateWaitsExactlyAndEndsInSuccess) {
    UpdateRig rig;
    const std::string port = rig.AttachLogger(5);

    EXPECT_EQ(rig.Run(), (std::vector<std::uint32_t>{1}));

    // Address poll (answered at the first poll), the sequence's waits, the pause
    // before the address write, and the 35 s after the restart command, listened
    // through in short polls.
    const auto sleeps = rig.clock.Sleeps();
    ASSERT_GT(sleeps.size(), 5u);
    EXPECT_EQ(std::vector<std::uint32_t>(sleeps.begin(), sleeps.begin() + 5),
              (std::vector<std::uint32_t>{38, 2000, 6000, 2000, 3000}));
    EXPECT_EQ(std::accumulate(sleeps.begin() + 5, sleeps.end(), 0u), 35000u);
    const auto statuses = rig.Statuses();
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses.front(), TableText(IDS_INIT_DOWNLOAD));
    EXPECT_EQ(std::vector<std::string>(statuses.end() - 3, statuses.end()),
              (std::vector<std::string>{TableText(IDS_FINISHING), TableText(IDS_TESTING),
                                        TableText(IDS_SUCCESS)}));
    EXPECT_EQ(rig.serial.Written(port),
              "$PMTK492*3D\r\n$PMTK392,0A1B2C,3D4E5F*3C\r\n$PTVR837*" +
                  rig.serial.Written(port).substr(rig.serial.Written(port).size() - 4));
    EXPECT_TRUE(rig.Called("run-download port 5"));
    EXPECT_TRUE(rig.Called("destroy-download"));
    EXPECT_FALSE(fs::exists(rig.staging));
    EXPECT_TRUE(rig.ButtonsEnabled());
    EXPECT_EQ(rig.dlg->m_bPortOk, 1);
    EXPECT_EQ(rig.dlg->m_hPort, 0u);
    EXPECT_FALSE(rig.dlg->IsUpdateRunning());
    // What the faces read: the same update as data.
    const UpdateReport& report = rig.dlg->m_report;
    EXPECT_EQ(report.outcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(report.port, "COM5");
    EXPECT_EQ(report.portNumber, 5);
    EXPECT_EQ(report.address, (BluetoothAddress{0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}));
    EXPECT_EQ(report.addressSource, AddressSource::Logger);
    EXPECT_EQ(report.addressRestore, AddressRestore::Acknowledged);
    EXPECT_TRUE(report.flashStarted);
    EXPECT_TRUE(report.postUpdateSent);
    EXPECT_FALSE(report.flashFailure);
    EXPECT_GT(report.startedAt, 0);
    EXPECT_GE(report.endedAt, report.startedAt);
}

TEST(UpdateSequence, ARestartCommandThatNeverWentOutIsRecorded) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "port busy at the restart command" : "port free");
        UpdateRig rig;
        const std::string port = rig.AttachLogger(5);
        // Another program takes the port during the pause before the restart command.
        rig.clock.SetHook([&](std::uint32_t ms) {
            if (busy && ms == 3000) rig.serial.PortNamed(port).busy = true;
        });
        rig.Run();
        EXPECT_EQ(rig.dlg->m_report.postUpdateSent, !busy);
        EXPECT_EQ(rig.serial.Written(port).find("$PTVR837") != std::string::npos, !busy);
    }
}

TEST(UpdateSequence, TheVerdictSaysWhetherTheAddressCameBack) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // the address reply, then what follows the write
        int verdict;
        AddressRestore restore;
        bool addressSent;
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {"acknowledged",
         {kReply, kAck},
         IDS_SUCCESS,
         AddressRestore::Acknowledged,
         true,
         UpdateOutcome::Succeeded},
        {"not acknowledged",
         {kReply},
         IDS_ADDRESS_NOT_RESTORED,
         AddressRestore::NotAcknowledged,
         true,
         UpdateOutcome::AddressNotRestored},
        // The logger did not tell its address and none was stored: flashed, but it
        // is left without its address, and the verdict must say so.
        {"unknown address",
         {},
         IDS_ADDRESS_NOT_RESTORED,
         AddressRestore::NothingToRestore,
         false,
         UpdateOutcome::AddressNotRestored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.ui.ComboSetSelection(IDC_PORT_COMBO, 4);
        rig.serial.AddPort("COM5");
        for (const auto& read : c.reads) rig.serial.QueueRead("COM5", read);

        rig.Run();

        EXPECT_EQ(rig.Statuses().back(), TableText(c.verdict));
        EXPECT_EQ(rig.dlg->m_report.outcome, c.outcome);
        EXPECT_EQ(rig.dlg->m_report.addressRestore, c.restore);
        EXPECT_EQ(rig.serial.Written("COM5").find("$PMTK392") != std::string::npos, c.addressSent);
        // With nothing to write, the restart command still keeps its distance
        // from the flash: the write step's pause runs.
        if (!c.addressSent) {
            const auto sleeps = rig.clock.Sleeps();
            const auto flashed = std::find(sleeps.begin(), sleeps.end(), 6000u);
            ASSERT_TRUE(flashed != sleeps.end() && flashed + 2 < sleeps.end());
            EXPECT_EQ(flashed[1], 2000u);
            EXPECT_EQ(flashed[2], 3000u);
        }
        EXPECT_TRUE(rig.ButtonsEnabled());
    }
}

TEST(UpdateSequence, ALoggerPluggedInUnderTheFlashedOnesPortNameIsSentNothing) {
    UpdateRig rig;
    const std::string port = rig.AttachLogger(5);
    LinuxSerialDevice bridge;
    bridge.devicePath = "/dev/ttyUSB0";
    bridge.portName = "COM5";
    bridge.usb = true;
    bridge.usbSerial = "SA";
    rig.ports.linuxDevices.push_back(bridge);
    // Unplugged during the wait after the flash; another logger gets its name.
    rig.clock.SetHook([&](std::uint32_t ms) {
        if (ms == 6000) rig.ports.linuxDevices.front().usbSerial = "SB";
    });

    rig.Run();

    EXPECT_EQ(rig.dlg->m_report.portSerial, "SA");
    EXPECT_EQ(rig.dlg->m_report.addressRestore, AddressRestore::AnotherLogger);
    EXPECT_EQ(rig.dlg->m_report.portSerialNow, "SB");
    EXPECT_EQ(rig.Statuses().back(), TableText(IDS_ADDRESS_NOT_RESTORED));
    EXPECT_EQ(rig.dlg->m_report.outcome, UpdateOutcome::AddressNotRestored);
    // Neither the address nor the restart command, and no wait for its restart.
    EXPECT_EQ(rig.serial.Written(port), "$PMTK492*3D\r\n");
    const auto sleeps = rig.clock.Sleeps();
    EXPECT_EQ(sleeps.back(), 6000u);
    EXPECT_TRUE(rig.ButtonsEnabled());
    EXPECT_FALSE(fs::exists(rig.staging));
    EXPECT_EQ(rig.serial.OpenHandles(), 0);
}

TEST(UpdateSequence, TheAddressIsReadBackAfterTheRestart) {
    const std::string writeLine = "$PMTK392,0A1B2C,3D4E5F*3C\r\n";
    struct Case {
        const char* name;
        bool acknowledged;     // the write-back after the flash
        std::string reported;  // what the restarted logger reports first
        int lostWrites;        // writes after the restart that do not take
        bool answers;
        int verdict;
        AddressReadBack readBack;
        int writes;  // address writes in all
    };
    const Case cases[] = {
        {"the same", true, "0A1B2C3D4E5F", 0, true, IDS_SUCCESS, AddressReadBack::Same, 1},
        // The read-back is the final judge: a missed acknowledgement is proved wrong.
        {"not acknowledged, the same", false, "0A1B2C3D4E5F", 0, true, IDS_SUCCESS,
         AddressReadBack::Same, 1},
        {"six FF, then the second write takes", true, "FFFFFFFFFFFF", 0, true, IDS_SUCCESS,
         AddressReadBack::SameAfterRewrite, 2},
        {"another address, the second write does not take", true, "112233445566", 1, true,
         IDS_ADDRESS_NOT_RESTORED, AddressReadBack::Different, 2},
        // No answer to the read-back: the acknowledgement stands.
        {"no answer, acknowledged", true, "", 0, false, IDS_SUCCESS, AddressReadBack::NoAnswer, 1},
        {"no answer, not acknowledged", false, "", 0, false, IDS_ADDRESS_NOT_RESTORED,
         AddressReadBack::NoAnswer, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.ui.ComboSetSelection(IDC_PORT_COMBO, 4);
        rig.serial.AddPort("COM5");
        rig.serial.QueueRead("COM5", kReply);
        if (c.acknowledged) rig.serial.QueueRead("COM5", kAck);
        RestartedLogger logger(rig.serial, "COM5", false);
        logger.address = c.reported;
        logger.lostWrites = c.lostWrites;
        logger.answersAddress = c.answers;
        rig.clock.SetHook([&](std::uint32_t) { logger.Poll(); });

        rig.Run();

        EXPECT_EQ(rig.Statuses().back(), TableText(c.verdict));
        EXPECT_EQ(rig.dlg->m_report.restart.readBack, c.readBack);
        EXPECT_TRUE(rig.dlg->m_report.restart.release);
        const std::string written = rig.serial.Written("COM5");
        int writes = 0;
        for (auto at = written.find(writeLine); at != std::string::npos;
             at = written.find(writeLine, at + 1))
            ++writes;
        EXPECT_EQ(writes, c.writes);
        // The wait keeps its length, however the conversation went.
        const auto sleeps = rig.clock.Sleeps();
        const auto restart = std::find(sleeps.begin(), sleeps.end(), 3000u);
        ASSERT_NE(restart, sleeps.end());
        EXPECT_EQ(std::accumulate(restart + 1, sleeps.end(), 0u), 35000u);
        EXPECT_EQ(rig.serial.OpenHandles(), 0);
        EXPECT_TRUE(rig.ButtonsEnabled());
    }
}

TEST(UpdateSequence, PortFailureEndsEarlyAndReleasesTheHandles) {
    UpdateRig rig;
    rig.ui.ComboSetSelection(IDC_PORT_COMBO, 4);  // COM5, with nothing attached

    EXPECT_EQ(rig.Run(), (std::vector<std::uint32_t>{1}));

    EXPECT_TRUE(rig.clock.Sleeps().empty());
    EXPECT_EQ(rig.Statuses(),
              (std::vector<std::string>{TableText(IDS_INIT_DOWNLOAD), TableText(IDS_PORT_FAILED)}));
    EXPECT_FALSE(rig.Called("run-download"));
    EXPECT_TRUE(rig.Called("destroy-agent"));
    EXPECT_TRUE(rig.Called("destroy-download"));
    EXPECT_TRUE(fs::exists(rig.staging)) << "an early end keeps the staging file";
    EXPECT_TRUE(rig.ButtonsEnabled());
    EXPECT_EQ(rig.dlg->m_bPortOk, 1);
    EXPECT_EQ(rig.dlg->m_report.outcome, UpdateOutcome::PortFailed);
    EXPECT_FALSE(rig.dlg->m_report.flashStarted);
}

struct FailureCase {
    const char* name;
    std::int32_t agentLoad;
    std::int32_t imageLoad;
    std::int32_t download;
    std::vector<std::uint32_t> sleeps;
};

class FailedUpdate : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedUpdate, FlashesWritesTheAddressBackAndEndsInFailure) {
    const FailureCase& c = GetParam();
    UpdateRig rig;
    const std::string port = rig.AttachLogger(3);
    rig.flash.agentLoadResult = c.agentLoad;
    rig.flash.imageLoadResult = c.imageLoad;
    rig.flash.downloadResult = c.download;

    rig.Run();

    EXPECT_EQ(rig.clock.Sleeps(), c.sleeps);
    EXPECT_TRUE(rig.Called("run-download port 3"));
    EXPECT_EQ(rig.Statuses().back(), TableText(IDS_FAILED));
    EXPECT_EQ(rig.dlg->m_report.outcome, UpdateOutcome::FlashFailed);
    EXPECT_EQ(rig.dlg->m_report.addressRestore, AddressRestore::Acknowledged);
    EXPECT_NE(rig.serial.Written(port).find("$PMTK392,0A1B2C,3D4E5F*3C\r\n"), std::string::npos);
    EXPECT_EQ(rig.serial.Written(port).find("$PTVR"), std::string::npos)
        << "no post-update command after a failure";
    EXPECT_FALSE(fs::exists(rig.staging));
    EXPECT_TRUE(rig.ButtonsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedUpdate,
    ::testing::Values(FailureCase{"AgentLoadFails", 0x0100, 0, 0, {38, 2000, 6000, 2000}},
                      FailureCase{"ImageLoadFails", 0, 0x3E8, 0, {38, 2000, 6000, 2000}},
                      FailureCase{"FlashResultOne", 0, 0, 1, {38, 2000, 1500, 6000, 2000}},
                      FailureCase{"FlashResultTwo", 0, 0, 2, {38, 2000, 6000, 2000}}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        return std::string(param.param.name);
    });

// The library's own account of a failure reaches the report; an image it
// refuses is told apart from a flash that failed.
TEST(UpdateSequence, TheFlashLibrarysAccountOfAFailureIsReported) {
    struct Case {
        const char* name;
        std::int32_t result;
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {"image too large for the flash", kDownloadImageTooLargeForFlash,
         UpdateOutcome::ImageRefusedByFlash},
        {"an empty image file", kLoadFileEmpty, UpdateOutcome::ImageRefusedByFlash},
        {"the logger stopped answering", kDownloadBlockTimeout, UpdateOutcome::FlashFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.AttachLogger(3);
        rig.flash.downloadResult = 2;
        FlashReport told;
        told.result = c.result;
        told.step = "image download";
        told.erasing = true;
        rig.flash.lastReport = told;

        rig.Run();

        EXPECT_EQ(rig.Statuses().back(), TableText(IDS_FAILED));
        const UpdateReport& report = rig.dlg->m_report;
        EXPECT_EQ(report.outcome, c.outcome);
        ASSERT_TRUE(report.flashFailure);
        EXPECT_EQ(report.flashFailure->result, c.result);
        EXPECT_TRUE(report.flashFailure->erasing);
    }
}

struct PortCase {
    int number;
    const char* openedAs;
};

class PortNames : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortNames, PortIsOpenedUnderItsNameAndFlashedByNumber) {
    const PortCase& c = GetParam();
    UpdateRig rig;
    EXPECT_EQ(rig.AttachLogger(c.number), c.openedAs);
    rig.Run();
    EXPECT_EQ(rig.dlg->m_strPort, c.openedAs);
    EXPECT_EQ(rig.dlg->m_nPort, c.number);
    EXPECT_TRUE(rig.Called("run-download port " + std::to_string(c.number)));
    for (const auto& name : rig.serial.OpenAttempts()) EXPECT_EQ(name, c.openedAs);
    EXPECT_EQ(rig.Statuses().back(), TableText(IDS_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(Ports, PortNames,
                         ::testing::Values(PortCase{9, "COM9"}, PortCase{10, "//.//COM10"},
                                           PortCase{22, "//.//COM22"}));

TEST(UpdateSequence, TwoUpdatesInARowKeepASinglePrefix) {
    UpdateRig rig;
    const std::string port = rig.AttachLogger(12);
    rig.Run();
    rig.serial.QueueRead(port, kReply);
    rig.serial.QueueRead(port, kAck);
    rig.Run();
    EXPECT_EQ(rig.dlg->m_strPort, "//.//COM12");
    // Read, write-back, restart command and the listening after it, twice.
    const auto attempts = rig.serial.OpenAttempts();
    EXPECT_EQ(attempts.size(), 8u);
    for (const auto& name : attempts) EXPECT_EQ(name, "//.//COM12");
    EXPECT_EQ(rig.Statuses().back(), TableText(IDS_SUCCESS));
}

TEST(UpdateSequence, AStopActsWhereItLands) {
    struct Case {
        const char* where;
        std::size_t atSleep;  // the stop comes during this wait of the update
        std::vector<std::uint32_t> sleeps;
        bool flashed;
        int lastText;
        UpdateOutcome outcome;
    };
    constexpr auto kStopped = UpdateOutcome::StoppedBeforeFlash;
    constexpr auto kSucceeded = UpdateOutcome::Succeeded;
    const Case cases[] = {
        // Before the flash: nothing is touched.
        {"address poll", 0, {38}, false, IDS_FAILED, kStopped},
        {"wait before the flash", 1, {38, 2000}, false, IDS_FAILED, kStopped},
        // Held from the download to the address write-back, then the waits are skipped.
        {"wait after the flash", 2, {38, 2000, 6000, 2000}, true, IDS_SUCCESS, kSucceeded},
        {"address write", 3, {38, 2000, 6000, 2000}, true, IDS_SUCCESS, kSucceeded},
        {"wait before the restart command",
         4,
         {38, 2000, 6000, 2000, 3000},
         true,
         IDS_SUCCESS,
         kSucceeded},
        // The listening after the restart command ends at its first poll.
        {"wait for the restart",
         5,
         {38, 2000, 6000, 2000, 3000, 100},
         true,
         IDS_SUCCESS,
         kSucceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ClearStopRequest();
        ResetStopPhase();
        UpdateRig rig;
        const std::string port = rig.AttachLogger(5);
        std::size_t sleeps = 0;
        bool heldInFlash = false;
        rig.clock.SetHook([&](std::uint32_t) {
            if (sleeps++ == c.atSleep) {
                RequestStop();
                heldInFlash = InNoStopZone();
            }
        });
        rig.Run();
        EXPECT_EQ(rig.clock.Sleeps(), c.sleeps);
        EXPECT_EQ(rig.Called("run-download"), c.flashed);
        EXPECT_EQ(rig.dlg->m_report.flashStarted, c.flashed);
        EXPECT_TRUE(rig.dlg->m_report.stopped);
        EXPECT_EQ(heldInFlash, c.atSleep == 2 || c.atSleep == 3);
        EXPECT_EQ(rig.Statuses().back(), TableText(c.lastText));
        EXPECT_EQ(rig.dlg->m_report.outcome, c.outcome);
        // The restart command still goes out after a flash; the address came back.
        const std::string written = rig.serial.Written(port);
        EXPECT_EQ(written.find("$PTVR837") != std::string::npos, c.flashed) << written;
        EXPECT_EQ(written.find("$PMTK392") != std::string::npos, c.flashed) << written;
        EXPECT_FALSE(InNoStopZone());
        EXPECT_FALSE(fs::exists(rig.staging));
        EXPECT_TRUE(rig.ButtonsEnabled());
    }
    ClearStopRequest();
    ResetStopPhase();
}

TEST(DownloadCommand, NoImageChosenShowsText13AndStartsNothing) {
    DialogRig rig;
    rig.dlg->OnInitDialog();
    const std::string statusBefore = rig.ui.GetItemText(IDC_STATUS_TEXT);
    rig.dlg->OnDownload();
    const auto boxes = rig.ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please select firmware file(*.bin)");
    EXPECT_EQ(boxes[0].caption, "Telvora R-5300X Skylift v0.03");
    EXPECT_EQ(boxes[0].style, kMbOk | kMbIconError);
    EXPECT_EQ(rig.ui.WorkersStarted(), 0);
    EXPECT_TRUE(rig.flash.Calls().empty());
    EXPECT_TRUE(rig.ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));
    EXPECT_EQ(rig.ui.GetItemText(IDC_STATUS_TEXT), statusBefore);
    EXPECT_EQ(rig.dlg->m_report.outcome, UpdateOutcome::NoImage);
}

TEST(DownloadCommand, BadImageShowsText15AndStartsNothing) {
    UpdateRig rig;
    rig.dir.Write("fw/bad.bin", RandomBody(100, 1) + "CRC!");
    rig.ui.SetFileDialogAnswer((rig.dir.path() / "fw" / "bad.bin").string());
    rig.dlg->OnSelectRomFile();
    rig.dlg->OnDownload();
    const auto boxes = rig.ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, TableText(IDS_BAD_IMAGE));
    EXPECT_EQ(boxes[0].style, kMbOk | kMbIconError);
    EXPECT_EQ(rig.ui.WorkersStarted(), 0);
    EXPECT_TRUE(rig.flash.Calls().empty());
}

#ifdef _WIN32
constexpr char kExists[] = "";
#else
constexpr char kExists[] = "exists";
#endif

// Every refusal of a Download with a good image chosen: the box says the true
// reason in its own text, and nothing of an update shows.
TEST(DownloadCommand, ARefusalSaysWhyAndLeavesTheDialogAsItWas) {
    struct Case {
        const char* name;
        std::function<void(UpdateRig&)> spoil;
        int text;
        std::string reasonPart;  // a part of the system's reason the box carries
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {"image deleted after it was chosen", [](UpdateRig& rig) { fs::remove(rig.image); },
         IDS_IMAGE_CANNOT_OPEN, "No such file", UpdateOutcome::ImageUnreadable},
        {"working copy cannot be made", [](UpdateRig& rig) { fs::create_directory(rig.staging); },
         IDS_STAGING_NOT_CREATED, kExists, UpdateOutcome::StagingFailed},
        {"another update holds the working copy",
         [](UpdateRig& rig) {
             std::FILE* file = CreateNewFile(rig.staging.string().c_str());
             rig.otherHold = HoldFile(file, rig.staging.string().c_str());
             std::fclose(file);
         },
         IDS_STAGING_IN_USE, "", UpdateOutcome::StagingFailed},
        {"image path too long",
         [](UpdateRig& rig) {
             fs::path deep = rig.dir.path() / "fw";
             while (deep.string().size() < 300) deep /= std::string(40, 'd');
             fs::create_directories(deep);
             fs::copy_file(rig.image, deep / "r1.bin");
             rig.ui.SetFileDialogAnswer((deep / "r1.bin").string());
             rig.dlg->OnSelectRomFile();
         },
         IDS_IMAGE_PATH_TOO_LONG, "", UpdateOutcome::ImageUnreadable},
        {"working copy's path too long",
         [](UpdateRig& rig) {
             fs::path deep = rig.dir.path() / "fw";
             while (deep.string().size() < 240) deep /= std::string(10, 'd');
             fs::create_directories(deep);
             fs::copy_file(rig.image, deep / "r1.bin");
             rig.ui.SetFileDialogAnswer((deep / "r1.bin").string());
             rig.dlg->OnSelectRomFile();
         },
         IDS_STAGING_PATH_TOO_LONG, "", UpdateOutcome::StagingFailed},
        {"the working copy chosen as image",
         [](UpdateRig& rig) {
             fs::copy_file(rig.image, rig.staging);
             rig.ui.SetFileDialogAnswer(rig.staging.string());
             rig.dlg->OnSelectRomFile();
         },
         IDS_IMAGE_IS_STAGING, "", UpdateOutcome::StagingFailed},
        {"a trailer that does not match",
         [](UpdateRig& rig) { rig.dir.Write("fw/r1.bin", RandomBody(100, 1) + "CRC!"); },
         IDS_BAD_IMAGE, "", UpdateOutcome::ImageRefused},
        {"the port held by another program",
         [](UpdateRig& rig) {
             rig.dlg->m_lockPort = [](const std::string&, std::string* holder) {
                 *holder = "process 4242 (skylift)";
                 return std::unique_ptr<PortLock>();
             };
         },
         IDS_PORT_IN_USE, "process 4242 (skylift)", UpdateOutcome::PortInUse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.AttachLogger(5);
        rig.ui.SetItemText(IDC_STATUS_TEXT, "the last update's verdict");
        rig.dlg->SetProgress(100);
        c.spoil(rig);
        const std::string image = rig.dlg->m_strImagePath;

        rig.dlg->OnDownload();

        const auto boxes = rig.ui.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string text = TableText(c.text);
        const std::string start = text.substr(0, text.find("%1"));
        EXPECT_EQ(boxes[0].text.substr(0, start.size()), start) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.reasonPart), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].text.find("%"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].text.find(": ."), std::string::npos) << "no reason given";
        if (c.text != IDS_BAD_IMAGE) {
            EXPECT_NE(boxes[0].text, TableText(IDS_BAD_IMAGE));
        }
        EXPECT_EQ(boxes[0].style, kMbOk | kMbIconError);
        EXPECT_EQ(rig.dlg->m_report.outcome, c.outcome);
        EXPECT_EQ(rig.ui.WorkersStarted(), 0);
        EXPECT_TRUE(rig.flash.Calls().empty());
        EXPECT_TRUE(rig.serial.OpenAttempts().empty());
        EXPECT_TRUE(rig.ButtonsEnabled());
        EXPECT_EQ(rig.ui.GetItemText(IDC_STATUS_TEXT), "the last update's verdict");
        EXPECT_EQ(rig.ui.GetItemText(IDC_PERCENT_TEXT), "100%");
        if (fs::exists(image) && c.text != IDS_STAGING_IN_USE && c.text != IDS_IMAGE_IS_STAGING) {
            EXPECT_FALSE(fs::is_regular_file(rig.staging)) << "a working copy was left";
        }
    }
}

TEST(DownloadCommand, AFlashLibraryThatCannotFlashIsRefusedBeforeTheLoggerIsTouched) {
    UpdateRig rig;
    rig.AttachLogger(5);
    UnavailableFlashLibrary refused("brom.dll lacks ordinal 10");
    CSkyliftDlg dlg(
        DialogPlatform{rig.ui, rig.clock, rig.serial, rig.registry, refused, rig.ports});
    dlg.DoDataExchange();
    dlg.OnInitDialog();
    rig.ui.ComboSetSelection(IDC_PORT_COMBO, 4);
    rig.ui.SetFileDialogAnswer(rig.image);
    dlg.OnSelectRomFile();
    fs::remove(rig.staging);

    dlg.OnDownload();

    const auto boxes = rig.ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("brom.dll lacks ordinal 10"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Nothing was sent to the logger"), std::string::npos);
    EXPECT_EQ(boxes[0].style, kMbOk | kMbIconError);
    EXPECT_EQ(rig.ui.WorkersStarted(), 0);
    EXPECT_TRUE(rig.serial.OpenAttempts().empty());
    EXPECT_FALSE(fs::exists(rig.staging));
    EXPECT_TRUE(rig.ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));
    EXPECT_EQ(dlg.m_report.outcome, UpdateOutcome::FlashUnavailable);
}

// Holds the worker in the wait after the restart command so the test can act
// while the update runs.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, released = false;
    void Reach() {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    void AwaitReached() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(DownloadCommand, CloseAndSessionEndAreRefusedWhileAnUpdateRuns) {
    UpdateRig rig;
    rig.AttachLogger(4);
    Gate gate;
    rig.clock.SetHook([&](std::uint32_t) {
        if (rig.ui.GetItemText(IDC_STATUS_TEXT) == TableText(IDS_TESTING)) gate.Reach();
    });

    rig.dlg->OnDownload();
    gate.AwaitReached();
    EXPECT_EQ(rig.ui.GetItemText(IDC_STATUS_TEXT), TableText(IDS_TESTING));
    EXPECT_FALSE(rig.ui.IsItemEnabled(IDC_SELECT_BUTTON));
    EXPECT_FALSE(rig.ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));
    EXPECT_FALSE(rig.dlg->OnQueryEndSession());
    EXPECT_EQ(rig.dlg->SessionEndReason(), TableText(IDS_SESSION_HELD_UPDATE));
    rig.dlg->OnCancel();
    rig.dlg->OnOK();
    EXPECT_FALSE(rig.ui.DialogResult().has_value());
    const auto boxes = rig.ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, TableText(IDS_CLOSE_REFUSED));

    gate.Release();
    rig.ui.JoinWorkers();
    EXPECT_TRUE(rig.dlg->OnQueryEndSession());
    rig.dlg->OnCancel();
    EXPECT_EQ(rig.ui.DialogResult(), IDCANCEL);
}

}  // namespace
}  // namespace skylift::test
