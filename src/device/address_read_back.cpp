#include <cstdio>

#include "dialog/skylift_dlg.h"

namespace skylift {

namespace {

// After the post-update command: the restart, and long enough for a logger
// that tidies its memory before it speaks.
constexpr std::uint32_t kWaitForRestartMs = 35000;

}  // namespace

void CSkyliftDlg::ListenAfterRestart() {
    AddressCheck check;
    char digits[16] = {};
    std::snprintf(digits, sizeof digits, "%02X%02X%02X%02X%02X%02X", m_btAddress[5], m_btAddress[4],
                  m_btAddress[3], m_btAddress[2], m_btAddress[1], m_btAddress[0]);
    check.digits = digits;
    check.writeLine = AddressWriteLine(m_btAddress);
    check.sameLogger = [this] { return PortStillLeadsToTheLogger(); };
    // An unknown address was never written: there is nothing to read back.
    const AddressCheck* const address = IsUnknownAddress(m_btAddress) ? nullptr : &check;
    m_restartReport =
        ListenForRestart(m_platform.serial, m_strPort, static_cast<std::uint32_t>(m_nBaud),
                         GetClock(), kWaitForRestartMs, m_restartCountdown, address);
}

bool CSkyliftDlg::AddressLost() const {
    switch (m_restartReport.readBack) {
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
    return m_addressRestore == AddressRestore::NotAcknowledged ||
           m_addressRestore == AddressRestore::PortNotOpened ||
           m_addressRestore == AddressRestore::AnotherLogger;
}

}  // namespace skylift
