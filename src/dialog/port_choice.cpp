// The port list COM1..COM22 and the choice of the logger's port at start.

#include <exception>
#include <string>

#include "dialog/skylift_dlg.h"
#include "ports/logger_port.h"
#include "ports/serial_ports.h"

namespace skylift {

namespace {

constexpr int kListedPorts = 22;

}  // namespace

void CSkyliftDlg::FillPortList() {
    m_portCombo.ResetContent();
    // Explicit positions: position n - 1 must hold COMn whatever the list's sorting.
    for (int position = 0; position < kListedPorts; ++position) {
        m_portCombo.InsertString(position, "COM" + std::to_string(position + 1));
    }

    std::string found;
    m_bPortFound = FindDevicePort(found);
    if (m_bPortFound == 1) {
        // A name that carries no port number selects nothing, so the user must pick.
        m_nPortIndex = PortNumberInFoundName(found) - 1;
        m_strFoundPort = found;
        m_portCombo.SetCurSel(m_nPortIndex);
        m_strInitialPort = m_strFoundPort;
    } else {
        m_portCombo.SetCurSel(0);
        m_strInitialPort = "COM1";
    }
}

int CSkyliftDlg::FindDevicePort(std::string& portName) {
    SerialPortList list;
    try {
        EnumerateSerialPorts(m_platform.ports, list, false);
    } catch (const std::string&) {
        return 0;
    } catch (const std::exception&) {
        // Out of memory and the like: the user still picks the port by hand.
        return 0;
    }

    const std::optional<std::size_t> entry = FindLoggerPortEntry(list);
    if (!entry) return 0;
    portName = PortNameInFriendlyName(list[*entry].strFriendlyName);
    return 1;
}

void CSkyliftDlg::GetSelectedPort(std::string& portName, int& nBaud, PortHandle& hPort) {
    const int position = m_portCombo.GetCurSel();
    m_strPort = "COM" + std::to_string(position + 1);
    portName = m_strPort;
    nBaud = m_nBaud;
    hPort = m_hPort;
}

void CSkyliftDlg::TakeSelectedPort() {
    GetSelectedPort(m_strPort, m_nBaud, m_hPort);
    // A name without "COM" leaves the number as it was.
    if (m_strPort.find("COM") != std::string::npos) m_nPort = PortNumberInFoundName(m_strPort);
    m_strPort = PortOpenName(m_strPort, m_nPort);
}

void CSkyliftDlg::SetPortSettings(std::string portName, int nBaud, PortHandle hPort) {
    m_strPort = portName;
    m_nBaud = nBaud;
    m_hPort = hPort;
}

}  // namespace skylift
