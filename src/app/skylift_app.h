#pragma once
// The application: one modal dialog; the program ends when the dialog ends.

#include "platform/win32/win32_windows.h"

namespace skylift {

class CSkyliftApp {
  public:
    virtual ~CSkyliftApp() = default;
    // Runs the main dialog; false in every case, so no message loop follows.
    virtual BOOL InitInstance();

    HINSTANCE m_hInstance = nullptr;
};

extern CSkyliftApp theApp;

}  // namespace skylift
