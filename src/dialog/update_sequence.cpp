#include "dialog/skylift_dlg.h"
#include "framework/stop_request.h"
#include "resources/resource_ids.h"

namespace skylift {

namespace {

constexpr std::uint32_t kWaitBeforeFlashMs = 2000;
constexpr std::uint32_t kWaitAfterFlashMs = 6000;
constexpr std::uint32_t kWaitBeforePostUpdateMs = 3000;
constexpr std::uint32_t kWaitForRestartMs = 35000;

}  // namespace

void CSkyliftDlg::OnDownload() {
    Framework& ui = m_platform.ui;
    m_bAgentReady = 0;
    m_bImageReady = 0;
    m_bFlashOk = 0;
    m_addressSource = AddressSource::Unknown;
    m_addressRestore = AddressRestore::NothingToRestore;
    m_bStopped = 0;
    m_bPostUpdateSent = 0;

    if (m_szImagePath[0] == '\0') {
        ui.MessageBox(ui.LoadString(IDS_NO_IMAGE), ui.LoadString(IDS_CAPTION),
                      kMbOk | kMbIconError);
        return;
    }
    // A flash library that cannot flash is found before the logger is touched.
    if (const std::string unavailable = m_platform.flash.Unavailability(); !unavailable.empty()) {
        ui.MessageBox("The flash library cannot be used: " + unavailable +
                          ".\nNothing was sent to the logger.",
                      ui.LoadString(IDS_CAPTION), kMbOk | kMbIconError);
        return;
    }
    int result = 1;
    CheckFirmwareImage(result);
    if (result == 0) {
        ui.MessageBox(ui.LoadString(IDS_BAD_IMAGE), ui.LoadString(IDS_CAPTION),
                      kMbOk | kMbIconError);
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
        ui.DeleteFile(m_szStagingPath);
        m_statusText.SetWindowText(ui.LoadString(IDS_FAILED));
        EnableUpdateButtons();
    }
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
    m_platform.ui.DeleteFile(m_szStagingPath);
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
    // leave another pair behind in the flash library.
    ReleaseFlashHandles();
    m_bPortOk = 1;
    m_bAddressOk = 1;
    // A full copy of the firmware must not stay in the owner's folder.
    ui.DeleteFile(m_szStagingPath);
    EnableUpdateButtons();
    return false;
}

bool CSkyliftDlg::StoppedBeforeFlash() {
    // Asked to stop before the flash: nothing is erased, the logger keeps its firmware.
    if (!StopRequested()) return false;
    Framework& ui = m_platform.ui;
    m_bStopped = 1;
    ReleaseFlashHandles();
    ui.DeleteFile(m_szStagingPath);
    m_statusText.SetWindowText(ui.LoadString(IDS_FAILED));
    EnableUpdateButtons();
    return true;
}

void CSkyliftDlg::FlashAndRestoreAddress() {
    Clock& clock = m_platform.clock;
    clock.SleepMs(kWaitBeforeFlashMs);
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
    // After a held stop: the restart command still goes out, the long waits do not.
    if (!m_bStopped) clock.SleepMs(kWaitBeforePostUpdateMs);
    m_bPostUpdateSent = SendPostUpdateCommand() ? 1 : 0;
    m_statusText.SetWindowText(ui.LoadString(IDS_TESTING));
    if (!m_bStopped) clock.SleepMs(kWaitForRestartMs);
    // A flash that cost the logger its address is no plain success, nor one
    // after which no address was known for certain to be its own.
    const bool addressLost = m_addressRestore != AddressRestore::Acknowledged;
    m_statusText.SetWindowText(ui.LoadString(addressLost ? IDS_ADDRESS_NOT_RESTORED : IDS_SUCCESS));
}

}  // namespace skylift
