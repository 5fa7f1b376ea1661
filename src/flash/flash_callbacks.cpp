/*
 * Turns the flash library's stage callbacks into dialog updates. Each of the four picks a status
 * text and a percentage and passes them to one helper, which writes both to the dialog and answers
 * 0. The init callbacks pass 0, so a stage starts from an empty count.
 */
#include "flash/flash_callbacks.h"

#include "dialog/skylift_dlg.h"
#include "resources/resource_ids.h"

namespace skylift {

namespace {

// The companion values are not used: the callbacks reach the dialog through the
// program-wide pointer.
std::int32_t Show(int percent, int textId) {
    CSkyliftDlg* dlg = g_pMainDlg;
    if (dlg == nullptr) return 0;
    dlg->SetProgress(percent);
    dlg->m_statusText.SetWindowText(dlg->Ui().LoadString(textId));
    return 0;
}

}  // namespace

std::int32_t SKYLIFT_FLASH_CALL AgentInitCallback(std::uint32_t) { return Show(0, IDS_INIT_AGENT); }

std::int32_t SKYLIFT_FLASH_CALL AgentProgressCallback(std::uint32_t percent, std::uint32_t,
                                                      std::uint32_t, std::uint32_t) {
    // The mask drops the bits above the low 8: 0x0132 is shown as 0x32, which is 50.
    return Show(static_cast<int>(percent & 0xFF), IDS_DOWNLOAD_AGENT);
}

std::int32_t SKYLIFT_FLASH_CALL ImageInitCallback(std::uint32_t) {
    return Show(0, IDS_INIT_FIRMWARE);
}

std::int32_t SKYLIFT_FLASH_CALL ImageProgressCallback(std::uint32_t percent, std::uint32_t,
                                                      std::uint32_t, std::uint32_t) {
    return Show(static_cast<int>(percent & 0xFF), IDS_DOWNLOAD_FIRMWARE);
}

}  // namespace skylift
