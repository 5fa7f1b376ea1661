// The port list COM1..COM22 and the choice of the logger's port at start.

#include <exception>
#include <string>

#include "dialog/port_name.h"
#include "dialog/skylift_dlg.h"
#include "ports/serial_ports.h"

namespace skylift {

namespace {

constexpr int kListedPorts = 22;
constexpr const char* kLoggerDriverText = "GPS USB Serial Interface Driver";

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

    const char* const searchTexts[] = {kLoggerDriverText, kLoggerDriverText};
    for (const char* searchText : searchTexts) {
        for (const SerialPortInfo& port : list) {
            if (port.strFriendlyName.find(searchText) == std::string::npos) continue;
            portName = PortNameInFriendlyName(port.strFriendlyName);
            return 1;
        }
    }
    return 0;
}

void CSkyliftDlg::GetSelectedPort(std::string& portName, int& nBaud, PortHandle& hPort) {
    const int position = m_portCombo.GetCurSel();
    m_strPort = "COM" + std::to_string(position + 1);
    portName = m_strPort;
    nBaud = m_nBaud;
    hPort = m_hPort;
}

void CSkyliftDlg::SetPortSettings(std::string portName, int nBaud, PortHandle hPort) {
    m_strPort = portName;
    m_nBaud = nBaud;
    m_hPort = hPort;
}

}  // namespace skylift
