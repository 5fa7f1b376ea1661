#include "dialog/skylift_dlg.h"

namespace skylift {

int CSkyliftDlg::OpenPort() {
    SerialPortApi& serial = m_platform.serial;
    m_hPort = serial.Open(m_strPort);
    if (m_hPort == kInvalidPortHandle) {
        m_hPort = 0;
        return 0;
    }
    // Once the port is open the exchange goes ahead with whatever settings took.
    serial.ConfigureLine(m_hPort, static_cast<std::uint32_t>(m_nBaud));
    serial.SetupQueues(m_hPort, kInQueueSize, kOutQueueSize);
    serial.SetNonWaitingTimeouts(m_hPort);
    return 1;
}

int CSkyliftDlg::ClosePort() {
    if (m_hPort == kInvalidPortHandle) return 0;
    SerialPortApi& serial = m_platform.serial;
    serial.Purge(m_hPort);
    return serial.Close(m_hPort) ? 1 : 0;
}

int CSkyliftDlg::ReadPort(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
    return m_platform.serial.Read(m_hPort, buffer, count, got) ? 1 : 0;
}

int CSkyliftDlg::WritePort(const std::uint8_t* buffer, std::uint32_t count,
                           std::uint32_t* written) {
    return m_platform.serial.Write(m_hPort, buffer, count, written) ? 1 : 0;
}

}  // namespace skylift
