#pragma once
// How skylift-cli.exe keeps its console from ending a flash. Windows lets a
// program refuse Ctrl-C and Ctrl-Break outright, but not a closed console, a
// logoff or a shutdown: it ends the program once the handler returns, or when
// its own time is up (about five seconds for a close). So while the flash
// cannot stop, the console's close button is disabled, and a close that still
// comes (from the taskbar, say) waits in the handler while the work runs.

#include <atomic>
#include <cstdint>

#include "framework/clock.h"

namespace skylift::cli {

// The console window, as the guard needs it.
class ConsoleWindow {
  public:
    virtual ~ConsoleWindow() = default;
    virtual void EnableCloseButton(bool enabled) = 0;
};

enum class ConsoleEvent { kInterrupt, kBreak, kClose, kLogoff, kShutdown, kOther };

class ConsoleStopControl {
  public:
    ConsoleStopControl(ConsoleWindow& window, Clock& clock) : m_window(window), m_clock(clock) {}

    // The no-stop stretch began (true) or ended (false).
    void OnZoneChanged(bool inZone);
    // One event from the console; true when it was handled (the program is not
    // ended by it, unless Windows ends it after the handler returns). Requests
    // the stop; for a close, logoff or shutdown it returns only once the work
    // has ended (WorkEnded) or Windows ends the program first.
    bool OnEvent(ConsoleEvent event);
    // The command is done: a waiting close may let Windows end the program.
    void WorkEnded();

    static constexpr std::uint32_t kWaitStepMs = 50;

  private:
    ConsoleWindow& m_window;
    Clock& m_clock;
    std::atomic<bool> m_workEnded{false};
};

}  // namespace skylift::cli
