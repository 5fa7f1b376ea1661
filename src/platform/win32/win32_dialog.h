#pragma once
// A modal dialog made from a template of the program's resources: the small part
// of the framework's dialog class that the program needs. Subclasses take the
// messages they handle; the rest goes to the system's dialog handling.

#include "platform/win32/win32_windows.h"

namespace skylift {

class Win32Dialog {
  public:
    // parent: the owner; none means the application's main window, if any.
    Win32Dialog(HINSTANCE instance, int templateId, HWND parent);
    virtual ~Win32Dialog() = default;
    Win32Dialog(const Win32Dialog&) = delete;
    Win32Dialog& operator=(const Win32Dialog&) = delete;

    // Runs the dialog until it ends; its end result, or -1 when it could not be made.
    INT_PTR DoModal();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The application's main window, the owner of dialogs made without a parent.
    static void SetMainWindow(Win32Dialog* dialog);
    static HWND MainWindow();

  protected:
    // True when the message was handled; result is then the procedure's answer.
    // The default ends the dialog on OK and Cancel.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    int m_templateId;
    HWND m_parent;
    HWND m_hWnd = nullptr;
};

}  // namespace skylift
