#pragma once
// The About box: icon, version text, the flash engine that updates use, and OK, on
// template 131.

#include <string>
#include <utility>

#include "platform/win32/win32_dialog.h"
#include "resources/resource_ids.h"

namespace skylift {

class CAboutDlg : public Win32Dialog {
  public:
    // No parent: the application's main window becomes the owner. flashNote: which
    // flash library updates use, or why the vendor's was refused.
    CAboutDlg(HINSTANCE instance, std::string flashNote)
        : Win32Dialog(instance, IDD_ABOUTBOX, nullptr), m_flashNote(std::move(flashNote)) {}

  protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override {
        if (message == WM_INITDIALOG) {
            const std::string line = "Flash engine: " + m_flashNote;
            SetDlgItemTextA(GetSafeHwnd(), IDC_ABOUT_ENGINE, line.c_str());
        }
        return Win32Dialog::OnMessage(message, wParam, lParam, result);
    }

  private:
    std::string m_flashNote;
};

}  // namespace skylift
