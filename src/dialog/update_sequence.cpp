#include <ctime>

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
    m_report = UpdateReport{};
    m_report.startedAt = static_cast<std::int64_t>(std::time(nullptr));

    if (m_szImagePath[0] == '\0') {
        EndReport(UpdateOutcome::NoImage);
        ui.MessageBox(ui.LoadString(IDS_NO_IMAGE), ui.LoadString(IDS_CAPTION),
                      kMbOk | kMbIconError);
        return;
    }
    // A flash library that cannot flash is found before the logger is touched.
    if (const std::string unavailable = m_platform.flash.Unavailability(); !unavailable.empty()) {
        EndReport(UpdateOutcome::FlashUnavailable);
        ui.MessageBox(FormatText(ui.LoadString(IDS_FLASH_LIBRARY_REFUSED), unavailable),
                      ui.LoadString(IDS_CAPTION), kMbOk | kMbIconError);
        return;
    }
    int result = 1;
    CheckFirmwareImage(result);
    if (result == 0) {
        EndReport(OutcomeOfImageRefusal(m_report.imageRefusal, m_report.imageStatus));
        // A good image is never called wrong: the box names what stopped it.
        ui.MessageBox(ImageRefusalText(), ui.LoadString(IDS_CAPTION), kMbOk | kMbIconError);
        return;
    }

    // The port is held before anything of the update shows: a refusal leaves the
    // buttons, the status line and the flash library as they were.
    TakeSelectedPort();
    if (!HoldSelectedPort()) {
        EndReport(UpdateOutcome::PortInUse);
        DeleteStagingAndReleaseHolds();
        return;
    }

    m_selectButton.EnableWindow(false);
    m_downloadButton.EnableWindow(false);
    PrepareDownload();
    TakeSelectedPort();
    m_report.port = m_strPort;
    m_report.portNumber = m_nPort;

    m_nActiveWorkers.fetch_add(1);
    if (!ui.StartWorkerThread(UpdateWorker, this)) {
        // Without a worker nothing else would end this update: end it here.
        m_nActiveWorkers.fetch_sub(1);
        ReleaseFlashHandles();
        DeleteStagingAndReleaseHolds();
        EndReport(UpdateOutcome::WorkerNotStarted);
        m_statusText.SetWindowText(ui.LoadString(IDS_FAILED));
        EnableUpdateButtons();
    }
}

void CSkyliftDlg::EndReport(UpdateOutcome outcome) {
    m_report.outcome = outcome;
    m_report.endedAt = static_cast<std::int64_t>(std::time(nullptr));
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
        // What the library told of its failure; nothing where it tells nothing.
        m_report.flashFailure = m_platform.flash.LastReport();
        const bool imageRefused =
            m_report.flashFailure && IsImageRefusal(m_report.flashFailure->result);
        EndReport(imageRefused ? UpdateOutcome::ImageRefusedByFlash : UpdateOutcome::FlashFailed);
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
    EndReport(m_bPortOk == 0 ? UpdateOutcome::PortFailed : UpdateOutcome::AddressFailed);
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
    m_report.stopped = true;
    EndReport(UpdateOutcome::StoppedBeforeFlash);
    ReleaseFlashHandles();
    DeleteStagingAndReleaseHolds();
    m_statusText.SetWindowText(ui.LoadString(IDS_FAILED));
    EnableUpdateButtons();
    return true;
}

void CSkyliftDlg::FlashAndRestoreAddress() {
    Clock& clock = m_platform.clock;
    m_report.flashStarted = true;
    m_bFlashOk = RunFlashDownload(m_hDownload);
    m_statusText.SetWindowText(m_platform.ui.LoadString(IDS_FINISHING));
    clock.SleepMs(kWaitAfterFlashMs);
    WriteBluetoothAddress();
    // The logger holds firmware and its address again: a held stop may act now.
    LeaveNoStopZone();
    ReleaseFlashHandles();
    if (StopRequested()) m_report.stopped = true;
}

void CSkyliftDlg::RestartAfterFlash() {
    Framework& ui = m_platform.ui;
    Clock& clock = m_platform.clock;
    // Another logger holds the port now: it is sent nothing, and its restart is
    // not the flashed one's.
    if (m_report.addressRestore == AddressRestore::AnotherLogger) {
        EndReport(UpdateOutcome::AddressNotRestored);
        m_statusText.SetWindowText(ui.LoadString(IDS_ADDRESS_NOT_RESTORED));
        return;
    }
    // After a stop: the restart command still goes out, the long waits do not
    // (a face's clock also cuts a wait that a stop lands in).
    if (!m_report.stopped) clock.SleepMs(kWaitBeforePostUpdateMs);
    m_report.postUpdateSent = SendPostUpdateCommand();
    m_statusText.SetWindowText(ui.LoadString(IDS_TESTING));
    if (StopRequested()) m_report.stopped = true;
    if (!m_report.stopped) ListenAfterRestart();
    if (StopRequested()) m_report.stopped = true;
    // A flash that cost the logger its address is no plain success, nor one
    // after which no address was known for certain to be its own.
    const bool addressLost =
        AddressLost() || m_report.addressRestore == AddressRestore::NothingToRestore;
    EndReport(addressLost ? UpdateOutcome::AddressNotRestored : UpdateOutcome::Succeeded);
    m_statusText.SetWindowText(ui.LoadString(addressLost ? IDS_ADDRESS_NOT_RESTORED : IDS_SUCCESS));
}

}  // namespace skylift
