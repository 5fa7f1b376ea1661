#include "dialog/skylift_dlg.h"

#include <cstdio>

#include "resources/resource_ids.h"

namespace skylift {

CSkyliftDlg* g_pMainDlg = nullptr;

CSkyliftDlg::CSkyliftDlg(const DialogPlatform& platform)
    : m_hIcon(platform.ui.LoadIcon(IDR_MAINFRAME)),
      m_tool(platform.registry, platform.ui.LoadString(IDS_REGISTRY_KEY)),
      m_loggerMemory(platform.registry, platform.ui.LoadString(IDS_REGISTRY_KEY)),
      m_platform(platform) {}

void CSkyliftDlg::DoDataExchange() {
    Framework& ui = m_platform.ui;
    m_statusText.Bind(ui, IDC_STATUS_TEXT);
    m_closeButton.Bind(ui, IDCANCEL);
    m_portCombo.Bind(ui, IDC_PORT_COMBO);
    m_groupBox.Bind(ui, IDC_GROUP_BOX);
    m_percentText.Bind(ui, IDC_PERCENT_TEXT);
    m_fileEdit.Bind(ui, IDC_FILE_EDIT);
    m_progress.Bind(ui, IDC_PROGRESS);
    m_warningText.Bind(ui, IDC_WARNING_TEXT);
    m_downloadButton.Bind(ui, IDC_DOWNLOAD_BUTTON);
    m_selectButton.Bind(ui, IDC_SELECT_BUTTON);
    m_fileLabel.Bind(ui, IDC_FILE_LABEL);
}

void CSkyliftDlg::LocalizeTexts() {
    Framework& ui = m_platform.ui;
    std::string text = ui.LoadString(IDS_CAPTION);
    ui.SetItemText(kDialogWindow, text);
    text = ui.LoadString(IDS_GROUP_BOX);
    m_groupBox.SetWindowText(text);
    text = ui.LoadString(IDS_WARNING);
    m_warningText.SetWindowText(text);
    text = ui.LoadString(IDS_SELECT_FILE);
    m_fileLabel.SetWindowText(text);
    text = ui.LoadString(IDS_DOWNLOAD_BUTTON);
    m_downloadButton.SetWindowText(text);
    text = ui.LoadString(IDS_STATUS_START);
    m_statusText.SetWindowText(text);
    text = ui.LoadString(IDS_CLOSE);
    m_closeButton.SetWindowText(text);
    text = ui.LoadString(IDS_SELECT_FILE);
    m_selectButton.SetWindowText(text);
}

void CSkyliftDlg::SetProgress(int percent) {
    m_nProgress = percent;
    m_progress.SetPos(m_nProgress);
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", m_nProgress);
    g_pMainDlg->m_percentText.SetWindowText(text);
}

void CSkyliftDlg::OnCancel() {
    // Ending the dialog ends the program: never while a worker may still use the
    // dialog, and never in the middle of a flash.
    if (IsUpdateRunning()) {
        Framework& ui = m_platform.ui;
        ui.MessageBox(ui.LoadString(m_bSavingLog ? IDS_SAVE_LOG_RUNNING : IDS_CLOSE_REFUSED),
                      ui.LoadString(IDS_CAPTION), kMbOk | kMbIconWarning);
        return;
    }
    m_platform.ui.EndDialog(IDCANCEL);
}

std::string CSkyliftDlg::SessionEndReason() const {
    return m_platform.ui.LoadString(m_bSavingLog ? IDS_SESSION_HELD_SAVE_LOG
                                                 : IDS_SESSION_HELD_UPDATE);
}

void CSkyliftDlg::OnOK() {
    if (IsUpdateRunning()) {
        OnCancel();
        return;
    }
    m_platform.ui.EndDialog(IDOK);
}

void CSkyliftDlg::EnableUpdateButtons() {
    m_selectButton.EnableWindow(true);
    m_downloadButton.EnableWindow(true);
}

}  // namespace skylift
