// The port list and the automatic choice of the logger's port at dialog start.

#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "support/dialog_fixture.h"
#include "support/fake_port_platform.h"

namespace skylift::test {
namespace {

// A Windows 2000+ machine whose USB devices carry these friendly names.
void SetFriendlyNames(FakePortPlatform& ports, const std::vector<std::string>& names) {
    ports.machine = FakePortPlatform::Machine::Windows;
    ports.version = OsVersion{5, 1, kPlatformWin32Nt};
    ports.usbDevices.clear();
    for (const std::string& name : names) {
        ports.usbDevices.push_back({"\\\\?\\usb#" + name, "USB port 1", name, "description", 0, 0});
    }
}

TEST(FillPortList, ListsComOneToTwentyTwoInNumberOrder) {
    DialogRig rig;
    rig.dlg->OnInitDialog();
    const std::vector<std::string> items = rig.ui.ComboItems(IDC_PORT_COMBO);
    ASSERT_EQ(items.size(), 22u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i], "COM" + std::to_string(i + 1));
    }
}

TEST(FillPortList, ChoosesThePortNamedByTheLoggersDriver) {
    struct Case {
        std::vector<std::string> friendlyNames;
        int found;
        int selection;
        std::string initialPort;
    };
    const Case cases[] = {
        {{kLoggerDriver + " (COM5)"}, 1, 4, "COM5"},
        {{kLoggerDriver + " (COM22)"}, 1, 21, "COM22"},
        {{kLoggerDriver + " (COM1)"}, 1, 0, "COM1"},
        // No list entry: nothing selected, the found name kept.
        {{kLoggerDriver + " (COM23)"}, 1, -1, "COM23"},
        {{kLoggerDriver + " (COM0)"}, 1, -1, "COM0"},
        {{kLoggerDriver}, 1, -1, ""},
        // A name without "COM" carries no number: nothing selected, the user picks.
        {{kLoggerDriver + " (USB1)"}, 1, -1, "USB1"},
        // The number: white space, a sign, digits up to the first non-digit.
        {{kLoggerDriver + " (COM 7)"}, 1, 6, "COM 7"},
        {{kLoggerDriver + " (COM+8)"}, 1, 7, "COM+8"},
        {{kLoggerDriver + " (COM-3)"}, 1, -1, "COM-3"},
        {{kLoggerDriver + " (COM09)"}, 1, 8, "COM09"},
        {{kLoggerDriver + " (COM5x)"}, 1, 4, "COM5x"},
        {{kLoggerDriver + " (COM99999999999999999999)"}, 1, -1, "COM99999999999999999999"},
        {{kLoggerDriver + " (xCOM3)"}, 1, 2, "xCOM3"},
        // First match in enumeration order.
        {{"Modem (COM2)", kLoggerDriver + " (COM7)", kLoggerDriver + " (COM9)"}, 1, 6, "COM7"},
        {{"Prefix " + kLoggerDriver + " #2 (COM4)"}, 1, 3, "COM4"},
        // Not found: the first entry.
        {{"gps usb serial interface driver (COM5)"}, 0, 0, "COM1"},
        {{"GPS USB Serial Interface (COM5)"}, 0, 0, "COM1"},
        {{}, 0, 0, "COM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.friendlyNames.empty() ? "no ports" : c.friendlyNames.back());
        DialogRig rig;
        SetFriendlyNames(rig.ports, c.friendlyNames);
        rig.dlg->OnInitDialog();
        EXPECT_EQ(rig.dlg->m_bPortFound, c.found);
        EXPECT_EQ(rig.ui.ComboGetSelection(IDC_PORT_COMBO), c.selection);
        EXPECT_EQ(rig.dlg->m_strInitialPort, c.initialPort);
        EXPECT_EQ(rig.dlg->m_strPort, c.initialPort) << "SessionState starts with the choice";
        EXPECT_EQ(rig.dlg->m_nBaud, 38400);
        EXPECT_EQ(rig.dlg->m_hPort, 0u);
        if (c.found == 1) {
            EXPECT_EQ(rig.dlg->m_strFoundPort, c.initialPort);
            if (c.selection >= 0) {
                EXPECT_EQ(rig.dlg->m_nPortIndex, c.selection);
            }
        }
    }
}

TEST(FillPortList, NotFoundKeepsTheEarlierFoundPort) {
    DialogRig rig;
    rig.dlg->m_nPortIndex = 6;
    rig.dlg->m_strFoundPort = "COM7";
    rig.ports.machine = FakePortPlatform::Machine::Windows;
    rig.ports.version.reset();  // the enumeration throws
    rig.dlg->FillPortList();
    EXPECT_EQ(rig.dlg->m_bPortFound, 0);
    EXPECT_EQ(rig.ui.ComboGetSelection(IDC_PORT_COMBO), 0);
    EXPECT_EQ(rig.dlg->m_strInitialPort, "COM1");
    EXPECT_EQ(rig.dlg->m_nPortIndex, 6);
    EXPECT_EQ(rig.dlg->m_strFoundPort, "COM7");
}

TEST(FindDevicePort, EnumerationFailuresCountAsNoPort) {
    struct Case {
        const char* what;
        void (*script)(FakePortPlatform&);
    };
    const Case cases[] = {
        {"version",
         [](FakePortPlatform& p) {
             p.machine = FakePortPlatform::Machine::Windows;
             p.version.reset();
         }},
        {"SetupAPI after a match",
         [](FakePortPlatform& p) {
             SetFriendlyNames(p, {kLoggerDriver + " (COM5)", "Other"});
             p.usbDevices[1].detailError = 5;
         }},
        {"Linux listing", [](FakePortPlatform& p) { p.linuxListError = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig rig;
        c.script(rig.ports);
        std::string name = "untouched";
        EXPECT_EQ(rig.dlg->FindDevicePort(name), 0);
        EXPECT_EQ(name, "untouched");
        EXPECT_EQ(rig.ports.openSets(), 0);
        EXPECT_EQ(rig.ports.openBuffers(), 0);
    }
}

TEST(FindDevicePort, FindsTheLoggerOnLinuxByItsUsbProduct) {
    DialogRig rig;
    rig.ports.linuxDevices = {{"/dev/ttyS0", "COM1", false, "", "ttyS0"},
                              {"/dev/ttyUSB0", "COM3", true, kLoggerDriver, "CP2102"}};
    std::string name;
    EXPECT_EQ(rig.dlg->FindDevicePort(name), 1);
    EXPECT_EQ(name, "COM3");
    EXPECT_TRUE(rig.ports.openedPaths.empty()) << "no availability test at start";
}

TEST(GetSelectedPort, FormatsTheSelectionAndHandsBackTheSettings) {
    struct Case {
        int selection;
        const char* port;
    };
    const Case cases[] = {{0, "COM1"}, {9, "COM10"}, {21, "COM22"}, {-1, "COM0"}};
    for (const Case& c : cases) {
        DialogRig rig;
        rig.dlg->OnInitDialog();
        rig.dlg->SetPortSettings("COM5", 57600, 77);
        rig.ui.ComboSetSelection(IDC_PORT_COMBO, c.selection);
        std::string port;
        int baud = 0;
        PortHandle handle = 0;
        rig.dlg->GetSelectedPort(port, baud, handle);
        EXPECT_EQ(rig.dlg->m_strPort, c.port);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(baud, 57600);
        EXPECT_EQ(handle, 77u);
    }
}

TEST(GetSelectedPort, ANumberBeyondTheListGivesComZeroUntilTheUserPicks) {
    DialogRig rig;
    SetFriendlyNames(rig.ports, {kLoggerDriver + " (COM23)"});
    rig.dlg->OnInitDialog();
    EXPECT_EQ(rig.dlg->m_strPort, "COM23");
    EXPECT_EQ(rig.dlg->m_nPortIndex, 22);
    rig.dlg->GetSelectedPort(rig.dlg->m_strPort, rig.dlg->m_nBaud, rig.dlg->m_hPort);
    EXPECT_EQ(rig.dlg->m_strPort, "COM0");
    EXPECT_EQ(rig.dlg->m_nBaud, 38400);
}

}  // namespace
}  // namespace skylift::test
