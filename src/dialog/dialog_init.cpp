#include "dialog/skylift_dlg.h"
#include "resources/resource_ids.h"

namespace skylift {

int CSkyliftDlg::OnInitDialog() {
    Framework& ui = m_platform.ui;
    DoDataExchange();

    // The system's own system commands use the low four bits.
    static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX && IDM_ABOUTBOX < 0xF000);
    static_assert((IDM_SAVE_TRACK_LOG & 0xFFF0) == IDM_SAVE_TRACK_LOG &&
                  IDM_SAVE_TRACK_LOG < 0xF000);
    const std::string about = ui.LoadString(IDS_ABOUT_MENU);
    if (!about.empty() && ui.AppendSystemMenuSeparator()) {
        // A group of its own, so the menu still ends with a separator and "About Version".
        ui.AppendSystemMenuItem(IDM_SAVE_TRACK_LOG, ui.LoadString(IDS_SAVE_LOG_MENU));
        if (ui.AppendSystemMenuSeparator()) ui.AppendSystemMenuItem(IDM_ABOUTBOX, about);
    }

    ui.SetIcon(m_hIcon, true);
    ui.SetIcon(m_hIcon, false);

    LocalizeTexts();
    g_pMainDlg = this;
    FillPortList();
    SetPortSettings(m_strInitialPort, m_nBaud, 0);
    return 1;
}

void CSkyliftDlg::OnSysCommand(unsigned commandId, std::intptr_t parameter) {
    if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
        m_platform.ui.RunAboutBox();
        return;
    }
    if ((commandId & 0xFFF0) == IDM_SAVE_TRACK_LOG) {
        OnSaveTrackLog();
        return;
    }
    m_platform.ui.DefaultSysCommand(commandId, parameter);
}

}  // namespace skylift
