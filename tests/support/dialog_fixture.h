#pragma once
// A CSkyliftDlg on the headless framework with fakes of every platform seam,
// initialised as the dialog's start would.

#include <filesystem>
#include <memory>
#include <string>

#include "dialog/skylift_dlg.h"
#include "support/fake_flash_library.h"
#include "support/fake_port_platform.h"
#include "support/fake_registry.h"
#include "support/fake_serial_port.h"
#include "support/inspected_framework.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace skylift::test {

struct DialogRig {
    TempDir dir;
    std::string programPath = (dir.path() / "program" / "skylift.exe").string();
    InspectedFramework ui{programPath};
    VirtualClock clock;
    FakeSerialPortApi serial;
    FakeRegistry registry;
    FakeFlashLibrary flash;
    FakePortPlatform ports;
    std::unique_ptr<CSkyliftDlg> dlg;

    DialogRig() {
        std::filesystem::create_directories(dir.path() / "program");
        dlg = std::make_unique<CSkyliftDlg>(
            DialogPlatform{ui, clock, serial, registry, flash, ports});
        dlg->DoDataExchange();
    }
    ~DialogRig() { ui.JoinWorkers(); }
};

}  // namespace skylift::test
