#include "dialog/skylift_dlg.h"
#include "framework/stop_request.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift {

namespace {

constexpr std::uint32_t kWaitBeforeFlashMs = 2000;
constexpr std::uint32_t kWaitAfterFlashMs = 6000;
constexpr std::uint32_t kWaitBeforePostUpdateMs = 3000;

}  // namespace

void CSkyliftDlg::OnDownload() {
    Framework& ui = m_platform.ui;
    m_bAgentReady = 0;
    m_bImageReady = 0;
    m_bFlashOk = 0;
    m_addressSource = AddressSource::Unknown;
    m_addressRestore = AddressRestore::NothingToRestore;
    m_bStopped = 0;
    m_bFlashStarted = 0;
    m_bPostUpdateSent = 0;
    m_restartReport = RestartReport{};
    m_strPortSerialNow.clear();
    m_strPortLocationNow.clear();

    if (m_szImagePath[0] == '\0') {
        ui.MessageBox(ui.LoadString(IDS_NO_IMAGE), ui.LoadString(IDS_CAPTION),
                      kMbOk | kMbIconError);
        return;
    }
    // A flash library that cannot flash is found before the logger is touched.
    if (const std::string unavailable = m_platform.flash.Unavailability(); !unavailable.empty()) {
        ui.MessageBox(FormatText(ui.LoadString(IDS_FLASH_LIBRARY_REFUSED), unavailable),
                      ui.LoadString(IDS_CAPTION), kMbOk | kMbIconError);
        return;
    }
    int result = 1;
    CheckFirmwareImage(result);
    if (result == 0) {
        // A good image is never called wrong: the box names what stopped it.
        ui.MessageBox(ImageRefusalText(), ui.LoadString(IDS_CAPTION), kMbOk | kMbIconError);
        return;
    }

    // The port is held before anything of the update shows: a refusal leaves the
    // buttons, the status line and the flash library as they were.
    TakeSelectedPort();
    if (!HoldSelectedPort()) {
        DeleteStagingAndReleaseHolds();
        return;
    }

    m_selectButton.EnableWindow(false);
    m_downloadButton.EnableWindow(false);
    PrepareDownload();
    TakeSelectedPort();

    m_nActiveWorkers.fetch_add(1);
    if (!ui.StartWorkerThread(UpdateWorker, this)) {
        // Without a worker nothing else would end this update: end it here.
        m_nActiveWorkers.fetch_sub(1);
        ReleaseFlashHandles();
        DeleteStagingAndReleaseHolds();
        m_statusText.SetWindowText(ui.LoadString(IDS_FAILED));
        EnableUpdateButtons();
    }
}

bool CSkyliftDlg::HoldSelectedPort() {
    // One update or save per logger: another holding its port is named before
    // anything is sent.
    if (!m_lockPort) return true;
    std::string holder;
    m_portHold = m_lockPort(m_strPort, &holder);
    if (m_portHold) return true;
    Framework& ui = m_platform.ui;
    ui.MessageBox(
        FormatText(ui.LoadString(IDS_PORT_IN_USE), {"COM" + std::to_string(m_nPort), holder}),
        ui.LoadString(IDS_CAPTION), kMbOk | kMbIconError);
    return false;
}

void CSkyliftDlg::DeleteStagingAndReleaseHolds() {
    // Windows deletes no file that is held open.
    m_stagingHold.reset();
    m_platform.ui.DeleteFile(m_szStagingPath);
    ReleaseUpdateHolds();
}

void CSkyliftDlg::ReleaseUpdateHolds() {
    m_stagingHold.reset();
    m_portHold.reset();
}

std::uint32_t UpdateWorker(void* param) {
    auto* dlg = static_cast<CSkyliftDlg*>(param);
    dlg->RunUpdateSequence();
    // Last touch of the dialog: from here on it may close.
    dlg->m_nActiveWorkers.fetch_sub(1);
    return 1;
}

int CSkyliftDlg::RunUpdateSequence() {
    if (!AddressReadLetsFlashStart() || StoppedBeforeFlash()) return 0;
    FlashAndRestoreAddress();
    if (m_bAgentReady == 1 && m_bImageReady == 1 && m_bFlashOk == 1) {
        RestartAfterFlash();
    } else {
        m_statusText.SetWindowText(m_platform.ui.LoadString(IDS_FAILED));
    }

    m_bPortOk = 1;
    m_bAddressOk = 1;
    // Deleted before the buttons come back, so a new update's staging file is
    // never removed by this one.
    DeleteStagingAndReleaseHolds();
    EnableUpdateButtons();
    return 1;
}

bool CSkyliftDlg::AddressReadLetsFlashStart() {
    Framework& ui = m_platform.ui;
    ReadBluetoothAddress();
    if (m_bPortOk != 0 && m_bAddressOk != 0) return true;
    m_statusText.SetWindowText(
        ui.LoadString(m_bPortOk == 0 ? IDS_PORT_FAILED : IDS_ADDRESS_FAILED));
    // The handles of this update are released here too, or every retry would
    // leave another pair behind in the flash library. The staging file stays
    // until the next image check makes it anew.
    ReleaseFlashHandles();
    m_bPortOk = 1;
    m_bAddressOk = 1;
    ReleaseUpdateHolds();
    EnableUpdateButtons();
    return false;
}

bool CSkyliftDlg::StoppedBeforeFlash() {
    // Asked to stop before the flash (before or during the wait): nothing is
    // touched, the logger keeps its firmware. From the download on, whatever
    // library flashes, a stop is held until the address is written back.
    if (!StopRequested()) {
        m_platform.clock.SleepMs(kWaitBeforeFlashMs);
        if (EnterNoStopZone()) return false;
    }
    Framework& ui = m_platform.ui;
    m_bStopped = 1;
    ReleaseFlashHandles();
    DeleteStagingAndReleaseHolds();
    m_statusText.SetWindowText(ui.LoadString(IDS_FAILED));
    EnableUpdateButtons();
    return true;
}

void CSkyliftDlg::FlashAndRestoreAddress() {
    Clock& clock = m_platform.clock;
    m_bFlashStarted = 1;
    m_bFlashOk = RunFlashDownload(m_hDownload);
    m_statusText.SetWindowText(m_platform.ui.LoadString(IDS_FINISHING));
    clock.SleepMs(kWaitAfterFlashMs);
    WriteBluetoothAddress();
    // The logger holds firmware and its address again: a held stop may act now.
    LeaveNoStopZone();
    ReleaseFlashHandles();
    if (StopRequested()) m_bStopped = 1;
}

void CSkyliftDlg::RestartAfterFlash() {
    Framework& ui = m_platform.ui;
    Clock& clock = m_platform.clock;
    // Another logger holds the port now: it is sent nothing, and its restart is
    // not the flashed one's.
    if (m_addressRestore == AddressRestore::AnotherLogger) {
        m_statusText.SetWindowText(ui.LoadString(IDS_ADDRESS_NOT_RESTORED));
        return;
    }
    // After a stop: the restart command still goes out, the long waits do not
    // (a face's clock also cuts a wait that a stop lands in).
    if (!m_bStopped) clock.SleepMs(kWaitBeforePostUpdateMs);
    m_bPostUpdateSent = SendPostUpdateCommand() ? 1 : 0;
    m_statusText.SetWindowText(ui.LoadString(IDS_TESTING));
    if (StopRequested()) m_bStopped = 1;
    if (!m_bStopped) ListenAfterRestart();
    if (StopRequested()) m_bStopped = 1;
    // A flash that cost the logger its address is no plain success, nor one
    // after which no address was known for certain to be its own.
    const bool addressLost = AddressLost() || m_addressRestore == AddressRestore::NothingToRestore;
    m_statusText.SetWindowText(ui.LoadString(addressLost ? IDS_ADDRESS_NOT_RESTORED : IDS_SUCCESS));
}

}  // namespace skylift
