#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "support/dialog_fixture.h"

namespace skylift::test {
namespace {

TEST(LocalizeTexts, SetsTheStartTextsOnTheirControls) {
    DialogRig rig;
    rig.dlg->LocalizeTexts();
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {kDialogWindow, "Telvora R-5300X Skylift v0.03"},
        {IDC_GROUP_BOX, "Download and Update Firmware"},
        {IDC_FILE_LABEL, "Update Firmware File(*.bin):"},
        {IDC_SELECT_BUTTON, "Update Firmware File(*.bin):"},
        {IDC_DOWNLOAD_BUTTON, "Download and Update"},
        {IDC_STATUS_TEXT, "Download and Update Status"},
        {IDCANCEL, "Close"},
    };
    for (const auto& c : cases) EXPECT_EQ(rig.ui.GetItemText(c.id), c.text) << "control " << c.id;
    const std::string warning = rig.ui.GetItemText(IDC_WARNING_TEXT);
    EXPECT_EQ(warning.find("[Warning] Download and update firmware is the very dangerous"), 0u);
    EXPECT_NE(warning.find("PC site.\n[Warning] Log data will be delete."), std::string::npos);
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
}

}  // namespace
}  // namespace skylift::test
