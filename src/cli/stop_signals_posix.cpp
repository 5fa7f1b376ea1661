#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/stop_signals.h"
#include "cli/stop_signals_platform.h"

namespace skylift::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
struct sigaction g_previousStop[4];
struct sigaction g_previousIgnored[2];

extern "C" void OnSkyliftStopSignal(int) {
    const int savedErrno = errno;
    RequestStop();
    const char* text = CurrentStopAnswer();
    // write() is safe in a handler; stdio is not. A closed stderr is no matter.
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
    errno = savedErrno;
}

}  // namespace

void InstallStopHandlers() {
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
}

void RemoveStopHandlers() {
    // What is still buffered meets a closed pipe now, while that is no kill.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &g_previousStop[i], nullptr);
    for (int i = 0; i < 2; ++i) sigaction(kIgnoredSignals[i], &g_previousIgnored[i], nullptr);
}

}  // namespace skylift::cli
