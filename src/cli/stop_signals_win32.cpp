#include <windows.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "cli/console_stop.h"
#include "cli/stop_signals.h"
#include "cli/stop_signals_platform.h"

namespace skylift::cli {

namespace {

class Win32Console final : public ConsoleWindow {
  public:
    void EnableCloseButton(bool enabled) override {
        const HWND window = GetConsoleWindow();
        if (window == nullptr) return;
        if (const HMENU menu = GetSystemMenu(window, FALSE))
            EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
};

Win32Console g_console;
SystemClock g_consoleClock;
ConsoleStopControl* g_control = nullptr;

void OnZoneChanged(bool inZone) {
    if (g_control != nullptr) g_control->OnZoneChanged(inZone);
}

ConsoleEvent EventOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return ConsoleEvent::kInterrupt;
        case CTRL_BREAK_EVENT:
            return ConsoleEvent::kBreak;
        case CTRL_CLOSE_EVENT:
            return ConsoleEvent::kClose;
        case CTRL_LOGOFF_EVENT:
            return ConsoleEvent::kLogoff;
        case CTRL_SHUTDOWN_EVENT:
            return ConsoleEvent::kShutdown;
        default:
            return ConsoleEvent::kOther;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (g_control == nullptr || EventOf(event) == ConsoleEvent::kOther) return FALSE;
    std::fputs(CurrentStopAnswer(), stderr);
    std::fflush(stderr);
    return g_control->OnEvent(EventOf(event)) ? TRUE : FALSE;
}

// The batch's stop event, and the thread that waits for it while a guard is up.
HANDLE g_stopEvent = nullptr;
HANDLE g_watchEnd = nullptr;
std::thread g_watcher;

void StartWatchingStopEvent() {
    if (g_stopEvent == nullptr) return;
    g_watchEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_watchEnd == nullptr) return;
    try {
        g_watcher = std::thread([stop = g_stopEvent, end = g_watchEnd] {
            const HANDLE both[] = {stop, end};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) return;
            std::fputs(CurrentStopAnswer(), stderr);
            std::fflush(stderr);
            RequestStop();
        });
    } catch (const std::system_error& failure) {
        std::fprintf(stderr, "skylift: the batch's stop is not watched: %s\n", failure.what());
    }
}

void StopWatchingStopEvent() {
    if (g_watcher.joinable()) {
        SetEvent(g_watchEnd);
        g_watcher.join();
    }
    if (g_watchEnd != nullptr) CloseHandle(g_watchEnd);
    g_watchEnd = nullptr;
}

}  // namespace

void WatchStopEvent(void* event) { g_stopEvent = static_cast<HANDLE>(event); }

void InstallStopHandlers() {
    static ConsoleStopControl control(g_console, g_consoleClock);
    g_control = &control;
    SetNoStopZoneObserver(OnZoneChanged);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    StartWatchingStopEvent();
}

void RemoveStopHandlers() {
    StopWatchingStopEvent();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    SetNoStopZoneObserver(nullptr);
    // A close waiting in the handler may let Windows end the program now.
    if (g_control != nullptr) g_control->WorkEnded();
}

}  // namespace skylift::cli
