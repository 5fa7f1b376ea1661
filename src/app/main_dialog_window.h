#pragma once
// The main dialog's window on template 102: hands its messages to CSkyliftDlg.

#include "dialog/skylift_dlg.h"
#include "platform/win32/session_end_hold.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_framework.h"

namespace skylift {

class MainDialogWindow : public Win32Dialog {
  public:
    MainDialogWindow(HINSTANCE instance, Win32Framework& framework, CSkyliftDlg& dialog);

  protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

  private:
    void OnCommand(int id, int code);
    // WM_QUERYENDSESSION: "not now" while an update or log save runs.
    INT_PTR OnQueryEndSession();
    void OnTimer(UINT_PTR id);

    HINSTANCE m_instance;
    Win32Framework& m_framework;
    CSkyliftDlg& m_dialog;
    SessionEndHold m_sessionHold;
};

}  // namespace skylift
