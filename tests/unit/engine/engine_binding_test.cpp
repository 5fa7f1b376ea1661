// The dialog's flash binding on the open engine, down to the model's flash.

#include <gtest/gtest.h>

#include <cstring>

#include "dialog/skylift_dlg.h"
#include "engine/engine_result.h"
#include "engine/open_flash_engine.h"
#include "resources/resource_ids.h"
#include "support/fake_port_platform.h"
#include "support/fake_registry.h"
#include "support/fake_serial_port.h"
#include "support/inspected_framework.h"
#include "support/model_serial_line.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

struct BoundRig {
    TempDir dir;
    std::string programDir = (dir.path() / "program").string();
    InspectedFramework ui{programDir + "/skylift.exe"};
    VirtualClock clock;
    FakeSerialPortApi serial;
    FakeRegistry registry;
    FakePortPlatform ports;
    ModelLineState line;
    OpenFlashEngine engine{ModelLineFactory(line), clock};
    CSkyliftDlg dlg{DialogPlatform{ui, clock, serial, registry, engine, ports}};
    std::string body = std::string(3000, '\0');

    BoundRig() {
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 + 1);
        dlg.DoDataExchange();
        g_pMainDlg = &dlg;
        std::filesystem::create_directories(programDir);
        dir.Write("program/DA_MT3329_v4.bin", std::string(600, '\x5A'));
        dir.Write("program/scat.txt", "ROM 0x00000000 0x00100000\n");
        const std::string staging = dir.Write("Telvora_FW_Temp.bin", body);
        std::strcpy(dlg.m_szProgramDir, programDir.c_str());
        std::strcpy(dlg.m_szStagingPath, staging.c_str());
        dlg.m_nPort = 5;
    }
    ~BoundRig() { g_pMainDlg = nullptr; }

    int Update() {
        dlg.PrepareDownload();
        const int ok = dlg.RunFlashDownload(dlg.m_hDownload);
        dlg.ReleaseFlashHandles();
        return ok;
    }
};

TEST(EngineBinding, AnUpdateThroughTheDialogLandsInTheLoggersFlash) {
    BoundRig rig;
    EXPECT_EQ(rig.Update(), 1);
    EXPECT_EQ(rig.dlg.m_bAgentReady, 1);
    EXPECT_EQ(rig.dlg.m_bImageReady, 1);
    EXPECT_EQ(rig.dlg.m_nFlashResult, 0);
    const auto& flash = rig.line.model.Flash();
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + 3000), rig.body);
    EXPECT_EQ(flash[3000], 0xFF);
    const auto history = rig.ui.TextHistory(IDC_STATUS_TEXT);
    for (const char* text :
         {"Initialize Download...", "Initialize Download Agent(DA_v4.0.3.bin)...",
          "Download Download Agent(DA_v4.0.3.bin)...", "Initialize Download Firmware...",
          "Download and Update Firmware..."}) {
        EXPECT_NE(std::find(history.begin(), history.end(), text), history.end()) << text;
    }
    EXPECT_EQ(rig.ui.GetItemText(IDC_PERCENT_TEXT), "100%");
    EXPECT_FALSE(rig.line.open);
}

TEST(EngineBinding, AMissingScatterFileFailsTheUpdateWithoutTouchingThePort) {
    BoundRig rig;
    std::filesystem::remove(rig.dir.path() / "program" / "scat.txt");
    EXPECT_EQ(rig.Update(), 0);
    EXPECT_EQ(rig.dlg.m_nFlashResult, kDownloadNoScatter);
    EXPECT_EQ(rig.line.opens, 0);
}

TEST(EngineBinding, AnEmptyStagedImageIsRefusedBeforeThePortIsOpened) {
    // An image of its trailer alone passes the image check; the engine has nothing
    // to flash and says so before the logger is touched.
    BoundRig rig;
    rig.dir.Write("Telvora_FW_Temp.bin", "");
    EXPECT_EQ(rig.Update(), 0);
    EXPECT_EQ(rig.dlg.m_bImageReady, 0);
    EXPECT_EQ(rig.dlg.m_nFlashResult, kDownloadNoImage);
    EXPECT_EQ(rig.line.opens, 0);
    EXPECT_EQ(rig.line.model.Flash()[0], 0xFF) << "nothing was erased or written";
}

TEST(EngineBinding, AMissingAgentFailsTheAgentLoadAndTheDownload) {
    BoundRig rig;
    std::filesystem::remove(rig.dir.path() / "program" / "DA_MT3329_v4.bin");
    EXPECT_EQ(rig.Update(), 0);
    EXPECT_EQ(rig.dlg.m_bAgentReady, 0);
    EXPECT_EQ(rig.dlg.m_nFlashResult, kDownloadNoAgent);
}

}  // namespace
}  // namespace skylift::test
