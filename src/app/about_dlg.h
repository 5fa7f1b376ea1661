#pragma once
// The About box: icon, version text and OK, on template 131.

#include "platform/win32/win32_dialog.h"
#include "resources/resource_ids.h"

namespace skylift {

class CAboutDlg : public Win32Dialog {
  public:
    // No parent: the application's main window becomes the owner.
    explicit CAboutDlg(HINSTANCE instance) : Win32Dialog(instance, IDD_ABOUTBOX, nullptr) {}
};

}  // namespace skylift
