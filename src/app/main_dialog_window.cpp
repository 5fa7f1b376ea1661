#include "app/main_dialog_window.h"

#include "platform/win32/win32_graphics.h"
#include "resources/resource_ids.h"

namespace skylift {

namespace {

// Looks once a second whether the worker that held the session's end is done,
// so the system's list of holding programs does not keep a finished update.
constexpr UINT_PTR kSessionHoldTimer = 31;
constexpr UINT kSessionHoldCheckMs = 1000;

}  // namespace

MainDialogWindow::MainDialogWindow(HINSTANCE instance, Win32Framework& framework,
                                   CSkyliftDlg& dialog)
    : Win32Dialog(instance, IDD_SKYLIFT_DIALOG, nullptr),
      m_instance(instance),
      m_framework(framework),
      m_dialog(dialog) {}

void MainDialogWindow::OnCommand(int id, int code) {
    switch (id) {
        case IDC_SELECT_BUTTON:
            if (code == BN_CLICKED) m_dialog.OnSelectRomFile();
            break;
        case IDC_DOWNLOAD_BUTTON:
            if (code == BN_CLICKED) m_dialog.OnDownload();
            break;
        case IDOK:
            m_dialog.OnOK();
            break;
        case IDCANCEL:
            // Close button, Escape and the window's close command.
            m_dialog.OnCancel();
            break;
        default:
            break;
    }
}

bool MainDialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
        case WM_INITDIALOG:
            m_framework.SetDialogWindow(GetSafeHwnd());
            result = m_dialog.OnInitDialog();
            return true;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return true;
        case WM_SYSCOMMAND:
            m_dialog.OnSysCommand(static_cast<unsigned>(wParam),
                                  static_cast<std::intptr_t>(lParam));
            return true;
        case WM_PAINT: {
            Win32Graphics graphics(GetSafeHwnd(), m_instance);
            m_dialog.OnPaint(graphics);
            // The dialog's default painting runs after ours.
            return false;
        }
        case WM_QUERYENDSESSION:
            result = OnQueryEndSession();
            return true;
        case WM_TIMER:
            if (wParam != kSessionHoldTimer) return false;
            OnTimer(wParam);
            return true;
        case WM_QUERYDRAGICON:
            result = static_cast<INT_PTR>(m_dialog.OnQueryDragIcon());
            return true;
        default:
            return false;
    }
}

INT_PTR MainDialogWindow::OnQueryEndSession() {
    if (m_dialog.OnQueryEndSession()) {
        m_sessionHold.Clear(GetSafeHwnd());
        return TRUE;
    }
    // A forced end that comes anyway is the system's; a polite one waits.
    m_sessionHold.Show(GetSafeHwnd(), m_dialog.SessionEndReason());
    SetTimer(GetSafeHwnd(), kSessionHoldTimer, kSessionHoldCheckMs, nullptr);
    return FALSE;
}

void MainDialogWindow::OnTimer(UINT_PTR id) {
    if (m_dialog.OnQueryEndSession()) {
        KillTimer(GetSafeHwnd(), id);
        m_sessionHold.Clear(GetSafeHwnd());
    }
}

}  // namespace skylift
