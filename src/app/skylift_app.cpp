#include "app/skylift_app.h"

#include <string>

#include "app/about_dlg.h"
#include "app/main_dialog_window.h"
#include "framework/clock.h"
#include "platform/platform_set.h"
#include "platform/port_lock.h"
#include "platform/win32/system_message.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift {

CSkyliftApp theApp;

BOOL CSkyliftApp::InitInstance() {
    // The dialog's progress bar is a common control: register its class first.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    Win32Framework framework(m_hInstance);
    SystemClock clock;
    PlatformOptions options;
    // The folder of the program's own file, where the vendor's library may lie.
    const std::string program = framework.ModuleFileName();
    const std::size_t cut = program.find_last_of('\\');
    options.programDir = cut == std::string::npos ? std::string() : program.substr(0, cut);
    options.engineClock = &clock;
    std::string error;
    const std::unique_ptr<PlatformSet> platforms = CreatePlatformSet(options, &error);
    if (!platforms) {
        MessageBoxA(nullptr, error.c_str(), framework.LoadString(IDS_CAPTION).c_str(),
                    MB_OK | MB_ICONERROR);
        return FALSE;
    }

    CSkyliftDlg dialog(DialogPlatform{framework, clock, platforms->Serial(), platforms->Registry(),
                                      platforms->Flash(), platforms->Ports()});
    dialog.m_lockPort = LockLoggerPort;
    MainDialogWindow window(m_hInstance, framework, dialog);
    framework.SetAboutBox([this] {
        CAboutDlg about(m_hInstance);
        about.DoModal();
    });
    Win32Dialog::SetMainWindow(&window);
    if (window.DoModal() == -1) {
        // Only a broken build lacks its own dialog template; say so rather than vanish.
        const std::string text =
            FormatText(framework.LoadString(IDS_MAIN_WINDOW_FAILED), SystemMessage(GetLastError()));
        MessageBoxA(nullptr, text.c_str(), framework.LoadString(IDS_CAPTION).c_str(),
                    MB_OK | MB_ICONERROR);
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
