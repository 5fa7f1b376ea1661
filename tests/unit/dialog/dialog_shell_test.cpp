#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "support/dialog_fixture.h"

namespace skylift::test {
namespace {

class DialogShellTest : public ::testing::Test {
  protected:
    DialogRig rig;
};

TEST_F(DialogShellTest, StartAppendsTheAboutEntryAndSetsBothIcons) {
    EXPECT_EQ(rig.dlg->OnInitDialog(), 1);
    const auto menu = rig.ui.SystemMenu();
    // The menu's tail is a separator and "About Version"; the track log's entry
    // sits in a group of its own above it.
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0], std::make_pair(0u, std::string()));
    EXPECT_EQ(menu[1], std::make_pair(48u, std::string("Save Track Log...")));
    EXPECT_EQ(menu[2], std::make_pair(0u, std::string()));
    EXPECT_EQ(menu[3], std::make_pair(16u, std::string("About Version")));
    const auto [big, small] = rig.ui.Icons();
    EXPECT_EQ(big, static_cast<std::uintptr_t>(IDR_MAINFRAME));
    EXPECT_EQ(small, static_cast<std::uintptr_t>(IDR_MAINFRAME));
    EXPECT_EQ(g_pMainDlg, rig.dlg.get());
}

TEST_F(DialogShellTest, SystemCommandsGoToTheAboutBoxOrTheDefaultHandling) {
    struct Case {
        unsigned command;
        bool about;
    };
    const Case cases[] = {
        {IDM_ABOUTBOX, true},
        {IDM_ABOUTBOX | 0x000F, true},  // the system's own low bits
        {IDM_ABOUTBOX | 0x0003, true},
        {0x0020, false},
        {0xF060, false},  // close
        {0xF020, false},  // minimize
        {0x0000, false},
        {0x0110, false},
    };
    int abouts = 0;
    std::vector<unsigned> defaults;
    for (const auto& c : cases) {
        rig.dlg->OnSysCommand(c.command, 0x1234);
        if (c.about) {
            ++abouts;
        } else {
            defaults.push_back(c.command);
        }
        EXPECT_EQ(rig.ui.AboutBoxesShown(), abouts) << std::hex << c.command;
    }
    EXPECT_EQ(rig.ui.DefaultSysCommands(), defaults);
}

}  // namespace
}  // namespace skylift::test
