#include "cli/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "cli/console_stop.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace skylift::cli {

namespace {

constexpr char kHeld[] =
    "\nskylift: the flash must finish: stopping now would leave the logger without firmware\n";
constexpr char kFinished[] =
    "\nskylift: stopping: the flash has finished; the remaining waits are skipped\n";

// The guard's own text for a stop that acts at once, and how deep guards nest.
std::atomic<const char*> g_stopText{nullptr};
int g_depth = 0;

const char* Answer() {
    const char* text = g_stopText.load();
    return StopAnswer(CurrentStopPhase(), text != nullptr ? text : "\nskylift: stopping\n");
}

#ifdef _WIN32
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
    std::fputs(Answer(), stderr);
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
            std::fputs(Answer(), stderr);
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
#else
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
struct sigaction g_previousStop[4];
struct sigaction g_previousIgnored[2];

extern "C" void OnSkyliftStopSignal(int) {
    const int savedErrno = errno;
    RequestStop();
    const char* text = Answer();
    // write() is safe in a handler; stdio is not. A closed stderr is no matter.
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
    errno = savedErrno;
}
#endif

}  // namespace

#ifdef _WIN32
void WatchStopEvent(void* event) { g_stopEvent = static_cast<HANDLE>(event); }
#endif

const char* StopAnswer(StopPhase phase, const char* stopText) {
    switch (phase) {
        case StopPhase::kHeld:
            return kHeld;
        case StopPhase::kFinished:
            return kFinished;
        case StopPhase::kFree:
            break;
    }
    return stopText;
}

StopSignals::StopSignals(const char* stopText) : m_previousText(g_stopText.load()) {
    g_stopText.store(stopText);
    if (g_depth++ > 0) return;
    ClearStopRequest();
    ResetStopPhase();
#ifdef _WIN32
    static ConsoleStopControl control(g_console, g_consoleClock);
    g_control = &control;
    SetNoStopZoneObserver(OnZoneChanged);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    StartWatchingStopEvent();
#else
    struct sigaction action {};
    action.sa_handler = OnSkyliftStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &action, &g_previousStop[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kIgnoredSignals[i], &ignore, &g_previousIgnored[i]);
    // A batch starts its children with these blocked, so that a stop passed on
    // before a child is ready waits for its guard instead of killing it.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : kStopSignals) sigaddset(&stops, signal);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
#endif
}

StopSignals::~StopSignals() {
    g_stopText.store(m_previousText);
    if (--g_depth > 0) return;
    ResetStopPhase();
#ifdef _WIN32
    StopWatchingStopEvent();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    SetNoStopZoneObserver(nullptr);
    // A close waiting in the handler may let Windows end the program now.
    if (g_control != nullptr) g_control->WorkEnded();
#else
    // What is still buffered meets a closed pipe now, while that is no kill.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &g_previousStop[i], nullptr);
    for (int i = 0; i < 2; ++i) sigaction(kIgnoredSignals[i], &g_previousIgnored[i], nullptr);
#endif
}

}  // namespace skylift::cli
