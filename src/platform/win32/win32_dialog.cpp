#include "platform/win32/win32_dialog.h"

namespace skylift {

namespace {

Win32Dialog* g_mainWindow = nullptr;

}  // namespace

Win32Dialog::Win32Dialog(HINSTANCE instance, int templateId, HWND parent)
    : m_instance(instance), m_templateId(templateId), m_parent(parent) {}

void Win32Dialog::SetMainWindow(Win32Dialog* dialog) { g_mainWindow = dialog; }

HWND Win32Dialog::MainWindow() { return g_mainWindow ? g_mainWindow->m_hWnd : nullptr; }

INT_PTR Win32Dialog::DoModal() {
    HWND owner = m_parent ? m_parent : MainWindow();
    const INT_PTR result = DialogBoxParamA(m_instance, MAKEINTRESOURCEA(m_templateId), owner,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return result;
}

bool Win32Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
    if (message == WM_INITDIALOG) {
        result = TRUE;
        return true;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(m_hWnd, LOWORD(wParam));
        result = TRUE;
        return true;
    }
    return false;
}

INT_PTR CALLBACK Win32Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Win32Dialog*>(lParam);
        self->m_hWnd = window;
        SetWindowLongPtrA(window, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    // Messages sent while the dialog is made, before WM_INITDIALOG, have no object.
    if (!self) return FALSE;
    INT_PTR result = 0;
    if (!self->OnMessage(message, wParam, lParam, result)) return FALSE;
    // Messages that answer through the dialog's result slot rather than the return.
    switch (message) {
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            return result;
        default:
            SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
            return TRUE;
    }
}

}  // namespace skylift
