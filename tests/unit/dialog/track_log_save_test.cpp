// The system menu's "Save Track Log..." on the headless framework: the save
// dialog, the read on a worker, the busy dialog meanwhile and the file after.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "dialog/skylift_dlg.h"
#include "platform/port_lock.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "support/fake_flash_library.h"
#include "support/fake_port_platform.h"
#include "support/fake_registry.h"
#include "support/fake_track_logger.h"
#include "support/file_utils.h"
#include "support/inspected_framework.h"
#include "support/table_text.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

struct SaveRig {
    TempDir dir;
    InspectedFramework ui{(dir.path() / "skylift.exe").string()};
    VirtualClock clock;
    FakeTrackLogger logger{0x40000};
    FakeRegistry registry;
    FakeFlashLibrary flash;
    FakePortPlatform ports;
    std::unique_ptr<CSkyliftDlg> dlg;
    std::string file = (dir.path() / "track.bin").string();

    SaveRig() {
        // No logger port is found, so the list selects COM1.
        logger.portName = "COM1";
        HoldTrackLog(logger, 0x10010, [](std::size_t i) { return i ^ (i >> 9); });
        dlg = std::make_unique<CSkyliftDlg>(
            DialogPlatform{ui, clock, logger, registry, flash, ports});
        dlg->OnInitDialog();
    }
    ~SaveRig() { ui.JoinWorkers(); }

    std::vector<std::string> FilesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST(TrackLogSave, TheEntryStandsBeforeAboutVersionInTheSystemMenu) {
    SaveRig rig;
    const auto menu = rig.ui.SystemMenu();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[1], std::make_pair(static_cast<unsigned>(IDM_SAVE_TRACK_LOG),
                                      std::string("Save Track Log...")));
    EXPECT_EQ(menu[3].second, "About Version");
}

TEST(TrackLogSave, SavesTheLogWithProgressWhileTheDialogIsBusy) {
    SaveRig rig;
    rig.ui.SetFileDialogAnswer(rig.file);
    bool checkedBusy = false;
    rig.logger.onRead = [&](std::uint32_t address) {
        if (address != 0x800 || checkedBusy) return;
        checkedBusy = true;
        EXPECT_FALSE(rig.ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));
        EXPECT_FALSE(rig.ui.IsItemEnabled(IDC_SELECT_BUTTON));
        EXPECT_TRUE(rig.dlg->IsUpdateRunning());
        rig.dlg->OnCancel();
        EXPECT_FALSE(rig.ui.DialogResult().has_value()) << "the dialog closed during the read";
        // A second save is not started meanwhile.
        rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
        EXPECT_FALSE(fs::exists(rig.file)) << "the file appeared before the read was whole";
    };
    rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
    rig.ui.JoinWorkers();

    ASSERT_TRUE(checkedBusy);
    const auto boxes = rig.ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, TableText(IDS_SAVE_LOG_RUNNING));
    EXPECT_EQ(rig.ui.WorkersStarted(), 1);

    const auto dialog = rig.ui.LastFileDialog();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_FALSE(dialog->open);
    EXPECT_EQ(dialog->filter, "Track Log (*.bin)|*.bin|");
    EXPECT_EQ(dialog->defaultExtension, "bin");
    EXPECT_NE(dialog->flags & 0x2u, 0u) << "the save dialog must ask before replacing a file";

    const auto saved = ReadFileBytes(rig.file);
    ASSERT_TRUE(saved.has_value());
    // Up to the write address.
    const std::uint32_t end = (rig.logger.writeAddress + 1) & ~1u;
    EXPECT_EQ(*saved, std::string(rig.logger.memory.begin(), rig.logger.memory.begin() + end));
    EXPECT_EQ(rig.FilesInFolder(), std::vector<std::string>{"track.bin"});

    EXPECT_EQ(rig.ui.GetItemText(IDC_STATUS_TEXT),
              "Track Log Saved (" + std::to_string(end / 1024) + " KB)");
    EXPECT_EQ(rig.ui.ProgressPosition(IDC_PROGRESS), 100);
    EXPECT_EQ(rig.ui.GetItemText(IDC_PERCENT_TEXT), "100%");
    const auto history = rig.ui.TextHistory(IDC_STATUS_TEXT);
    // Speed and time left follow, as the real clock measured them.
    EXPECT_NE(std::find_if(history.begin(), history.end(),
                           [](const std::string& text) {
                               return text.rfind("Reading Track Log... 64 KB of ", 0) == 0 &&
                                      text.find(" at 115200 bit/s, ") != std::string::npos;
                           }),
              history.end());
    EXPECT_TRUE(rig.ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));
    EXPECT_TRUE(rig.ui.IsItemEnabled(IDC_SELECT_BUTTON));
    EXPECT_FALSE(rig.dlg->IsUpdateRunning());
    EXPECT_EQ(rig.logger.Received().back(), "PMTK182,4") << "logging must be on again";

    rig.dlg->OnCancel();
    EXPECT_EQ(rig.ui.DialogResult(), IDCANCEL);
}

// A logger whose port another program holds (an update, a save in another
// window) is neither read nor written: the owner is told who holds it. While
// the save runs, the port is held against the others; after it, let go.
TEST(TrackLogSave, APortHeldElsewhereIsNotReadAndTheSaveHoldsItWhileItReads) {
    SaveRig rig;
    std::string heldElsewhere;
    int holds = 0;
    bool heldDuringTheRead = false;
    struct Hold final : PortLock {
        explicit Hold(int& count) : m_count(count) { ++m_count; }
        ~Hold() override { --m_count; }
        int& m_count;
    };
    rig.dlg->m_lockPort = [&](const std::string& port, std::string* holder) {
        std::unique_ptr<PortLock> lock;
        if (port == heldElsewhere) {
            *holder = "process 4242 (skylift)";
        } else {
            lock = std::make_unique<Hold>(holds);
        }
        return lock;
    };
    rig.logger.onRead = [&](std::uint32_t) { heldDuringTheRead = heldDuringTheRead || holds == 1; };

    heldElsewhere = "COM1";
    rig.ui.SetFileDialogAnswer(rig.file);
    rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
    rig.ui.JoinWorkers();
    EXPECT_EQ(rig.ui.WorkersStarted(), 0);
    const auto boxes = rig.ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("COM1"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("process 4242 (skylift)"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(rig.logger.Received().empty());
    EXPECT_FALSE(fs::exists(rig.file));
    EXPECT_TRUE(rig.ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));

    heldElsewhere.clear();
    rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
    rig.ui.JoinWorkers();
    EXPECT_TRUE(heldDuringTheRead);
    EXPECT_EQ(holds, 0) << "the port was not let go after the save";
    EXPECT_TRUE(fs::exists(rig.file));
}

TEST(TrackLogSave, AFailedReadLeavesNoFileAndSaysWhy) {
    SaveRig rig;
    rig.logger.spoil = [](int answer, std::string line) {
        return answer >= 10 ? std::optional<std::string>() : std::optional(line);
    };
    rig.ui.SetFileDialogAnswer(rig.file);
    rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
    rig.ui.JoinWorkers();
    const std::string status = rig.ui.GetItemText(IDC_STATUS_TEXT);
    EXPECT_EQ(status.rfind("Save Track Log failed: the log could not be read at 0x005000", 0), 0u)
        << status;
    EXPECT_TRUE(rig.FilesInFolder().empty());
    EXPECT_TRUE(rig.ui.IsItemEnabled(IDC_DOWNLOAD_BUTTON));

    // No logger at all.
    rig.logger.silent = true;
    rig.ui.SetFileDialogAnswer(rig.file);
    rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
    rig.ui.JoinWorkers();
    EXPECT_EQ(rig.ui.GetItemText(IDC_STATUS_TEXT),
              "Save Track Log failed: no logger answers on COM1");
    EXPECT_TRUE(rig.FilesInFolder().empty());
}

// The notes a killed read leaves, kept in the test.
struct NotesInTest final : LoggingOffNotes {
    explicit NotesInTest(std::set<std::string>& noted) : m_noted(noted) {}
    bool Note(const std::string& port) override {
        m_noted.insert(port);
        return true;
    }
    bool Noted(const std::string& port) const override { return m_noted.count(port) != 0; }
    void Clear(const std::string& port) override { m_noted.erase(port); }
    std::set<std::string>& m_noted;
};

// A read killed before its end left logging off on the logger; the next save
// turns it on first and says so in the status line with its result.
TEST(TrackLogSave, LoggingLeftOffByAKilledReadIsTurnedOnAndSaidSo) {
    constexpr std::uint32_t kLoggingOn = 0x02;
    const std::string turnedOn = "; logging, left off by an interrupted read, is on again";
    struct Case {
        const char* what;
        bool noted;
        bool loggingOn;
        bool readFails;
        bool saysTurnedOn;
        std::string statusStart;
    };
    const Case cases[] = {
        {"left off by a killed read", true, false, false, true, "Track Log Saved ("},
        {"turned on since by the owner", true, true, false, false, "Track Log Saved ("},
        {"off by the owner's choice", false, false, false, false, "Track Log Saved ("},
        {"left off, then the read fails", true, false, true, true,
         "Save Track Log failed: the log could not be read at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveRig rig;
        std::set<std::string> noted;
        if (c.noted) noted.insert("COM1");
        rig.dlg->m_loggingOffNotes = [&noted] { return std::make_unique<NotesInTest>(noted); };
        if (!c.loggingOn) rig.logger.status &= ~kLoggingOn;
        if (c.readFails)
            rig.logger.spoil = [](int answer, std::string line) {
                return answer >= 10 ? std::optional<std::string>() : std::optional(line);
            };
        rig.ui.SetFileDialogAnswer(rig.file);
        rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
        rig.ui.JoinWorkers();

        const std::string status = rig.ui.GetItemText(IDC_STATUS_TEXT);
        EXPECT_EQ(status.rfind(c.statusStart, 0), 0u) << status;
        EXPECT_EQ(status.ends_with(turnedOn), c.saysTurnedOn) << status;
        EXPECT_EQ(fs::exists(rig.file), !c.readFails);
        const bool loggingNow = (rig.logger.status & kLoggingOn) != 0;
        EXPECT_EQ(loggingNow, c.loggingOn || c.noted) << "logging the owner turned off stays off";
        EXPECT_TRUE(noted.empty()) << "a note stays only while logging is off";
    }
}

TEST(TrackLogSave, ACancelledSaveDialogStartsNothing) {
    SaveRig rig;
    const std::string before = rig.ui.GetItemText(IDC_STATUS_TEXT);
    rig.ui.SetFileDialogAnswer(std::nullopt);
    rig.dlg->OnSysCommand(IDM_SAVE_TRACK_LOG, 0);
    EXPECT_EQ(rig.ui.WorkersStarted(), 0);
    EXPECT_TRUE(rig.logger.Received().empty());
    EXPECT_EQ(rig.ui.GetItemText(IDC_STATUS_TEXT), before);
}

}  // namespace
}  // namespace skylift::test
