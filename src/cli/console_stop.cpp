#include "cli/console_stop.h"

#include "framework/stop_request.h"

namespace skylift::cli {

void ConsoleStopControl::OnZoneChanged(bool inZone) { m_window.EnableCloseButton(!inZone); }

bool ConsoleStopControl::OnEvent(ConsoleEvent event) {
    switch (event) {
        case ConsoleEvent::kInterrupt:
        case ConsoleEvent::kBreak:
            RequestStop();
            return true;
        case ConsoleEvent::kClose:
        case ConsoleEvent::kLogoff:
        case ConsoleEvent::kShutdown:
            RequestStop();
            // Returning lets Windows end the program: first let the work reach its end.
            while (!m_workEnded.load()) m_clock.SleepMs(kWaitStepMs);
            return true;
        case ConsoleEvent::kOther:
            break;
    }
    return false;
}

void ConsoleStopControl::WorkEnded() { m_workEnded.store(true); }

}  // namespace skylift::cli
