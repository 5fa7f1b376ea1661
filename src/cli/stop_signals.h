#pragma once
// The one stop guard of every long command (update, save-log, address). While
// it lives, Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (on Windows: Ctrl-C, Ctrl-Break,
// a closed console, a logoff or shutdown) ask the work to stop instead of ending
// the program; SIGPIPE and SIGXFSZ are ignored, so a closed output pipe or a
// file-size limit becomes an error the work reports, never a kill. Guards nest:
// an inner one (save-log before an update) only changes what a stop is told.

#include "framework/stop_request.h"

namespace skylift::cli {

class StopSignals {
  public:
    // stopText: what a stop that acts at once is told, a whole line with its
    // newlines; it must outlive the guard.
    explicit StopSignals(const char* stopText);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    const char* m_previousText;
};

// The line (with its newlines) a stop request is answered with in this phase;
// stopText is the guard's own for kFree.
const char* StopAnswer(StopPhase phase, const char* stopText);

#ifdef _WIN32
// An event (a HANDLE) that, once set, asks for a stop as Ctrl-C does while a
// guard is up: a batch's child has no console, and its batch passes the stop
// on so. Set before the guard, it is seen once the guard is up. nullptr for none.
void WatchStopEvent(void* event);
#endif

}  // namespace skylift::cli
