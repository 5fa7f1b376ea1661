#include <cstdio>

#include "dialog/skylift_dlg.h"
#include "framework/stop_request.h"

namespace skylift {

namespace {

// After the post-update command: the restart, and long enough for a logger
// that tidies its memory before it speaks.
constexpr std::uint32_t kWaitForRestartMs = 35000;
// A logger that restarts to take a written address answers once it runs again.
constexpr int kReadBackQueries = 2;

std::string Digits(const BluetoothAddress& a) {
    char digits[16] = {};
    std::snprintf(digits, sizeof digits, "%02X%02X%02X%02X%02X%02X", a[5], a[4], a[3], a[2], a[1],
                  a[0]);
    return digits;
}

}  // namespace

RestartReport CSkyliftDlg::ReadAddressBack() {
    RestartReport report;
    report.readBack = AddressReadBack::NoAnswer;
    const BluetoothAddress written = m_btAddress;
    for (int query = 0; query < kReadBackQueries && !StopRequested(); ++query) {
        if (!OpenPortWithRetry()) break;
        const bool answered = QueryLoggerAddress();
        const BluetoothAddress told = m_btAddress;
        m_btAddress = written;
        if (m_hPort != 0) {
            ClosePort();
            m_hPort = 0;
        }
        if (!answered) continue;
        report.spoke = true;
        report.readDigits = Digits(told);
        report.replies.push_back(report.readDigits);
        if (told == written) {
            report.readBack = AddressReadBack::Same;
            break;
        }
        // It may still have told the address it had before its restart: asked once more.
        report.readBack = AddressReadBack::Different;
        if (report.replies.size() == 2) break;
    }
    return report;
}

void CSkyliftDlg::ListenAfterRestart() {
    AddressCheck check;
    check.digits = Digits(m_btAddress);
    check.writeLine = AddressWriteLine(m_btAddress);
    check.sameLogger = [this] { return PortStillLeadsToTheLogger(); };
    // An unknown address was never written: there is nothing to read back.
    const AddressCheck* const address = IsUnknownAddress(m_btAddress) ? nullptr : &check;
    m_report.restart =
        ListenForRestart(m_platform.serial, m_strPort, static_cast<std::uint32_t>(m_nBaud),
                         GetClock(), kWaitForRestartMs, m_restartCountdown, address);
}

bool CSkyliftDlg::AddressLost() const {
    switch (m_report.restart.readBack) {
        case AddressReadBack::Same:
        case AddressReadBack::SameAfterRewrite:
            return false;
        case AddressReadBack::Different:
        case AddressReadBack::AnotherLogger:
            return true;
        case AddressReadBack::NotAsked:
        case AddressReadBack::NoAnswer:
            break;
    }
    // Without a read-back the write step's own answer stands.
    return m_report.addressRestore == AddressRestore::NotAcknowledged ||
           m_report.addressRestore == AddressRestore::PortNotOpened ||
           m_report.addressRestore == AddressRestore::AnotherLogger;
}

}  // namespace skylift
