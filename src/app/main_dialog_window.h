#pragma once
// The main dialog's window on template 102: hands its messages to CSkyliftDlg.

#include "dialog/skylift_dlg.h"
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

    HINSTANCE m_instance;
    Win32Framework& m_framework;
    CSkyliftDlg& m_dialog;
};

}  // namespace skylift
