#include "cli/stop_signals.h"

#include <cstring>

#include "framework/stop_request.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace skylift::cli {

namespace {

constexpr char kHeld[] =
    "\nskylift: the flash must finish: stopping now would leave the logger without firmware\n";
constexpr char kStopping[] = "\nskylift: stopping; nothing has been erased\n";

const char* Answer() { return InNoStopZone() ? kHeld : kStopping; }

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    RequestStop();
    std::fputs(Answer(), stderr);
    return TRUE;
}
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

extern "C" void OnSkyliftStopSignal(int) {
    RequestStop();
    const char* text = Answer();
    // write() is safe in a handler; stdio is not.
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}
#endif

}  // namespace

StopSignals::StopSignals() {
    ClearStopRequest();
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = OnSkyliftStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
#endif
}

StopSignals::~StopSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
#endif
    LeaveNoStopZone();
}

}  // namespace skylift::cli
