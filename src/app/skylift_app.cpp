#include "app/skylift_app.h"

#include <string>

#include "app/about_dlg.h"
#include "app/main_dialog_window.h"
#include "app/platform_factories.h"
#include "framework/clock.h"

namespace skylift {

CSkyliftApp theApp;

BOOL CSkyliftApp::InitInstance() {
    // The dialog's progress bar is a common control: register its class first.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    Win32Framework framework(m_hInstance);
    SystemClock clock;
    const std::unique_ptr<SerialPortApi> serial = CreateWin32SerialPortApi();
    const std::unique_ptr<RegistryApi> registry = CreateWin32RegistryApi();
    const std::unique_ptr<PortPlatform> ports = CreateWin32PortPlatform();
    const std::unique_ptr<FlashLibrary> flash = CreateFlashLibrary(framework.ModuleFileName());

    CSkyliftDlg dialog(DialogPlatform{framework, clock, *serial, *registry, *flash, *ports});
    MainDialogWindow window(m_hInstance, framework, dialog);
    framework.SetAboutBox([this] {
        CAboutDlg about(m_hInstance);
        about.DoModal();
    });
    Win32Dialog::SetMainWindow(&window);
    if (window.DoModal() == -1) {
        // Only a broken build lacks its own dialog template; say so rather than vanish.
        const std::string text =
            "The main window could not be created (error " + std::to_string(GetLastError()) + ").";
        MessageBoxA(nullptr, text.c_str(), "Skylift", MB_OK | MB_ICONERROR);
    }
    Win32Dialog::SetMainWindow(nullptr);
    return FALSE;
}

}  // namespace skylift

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    skylift::theApp.m_hInstance = instance;
    skylift::theApp.InitInstance();
    return 0;
}
