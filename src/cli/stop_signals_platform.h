#pragma once
// The platform's part of the stop guard: stop_signals_posix.cpp (signal
// handlers) and stop_signals_win32.cpp (the console's control handler and the
// batch's stop event). The outermost guard installs them and takes them down.

namespace skylift::cli {

// What a stop request is answered with now: the phase's line, or the guard's
// own text. Safe in a signal handler.
const char* CurrentStopAnswer();

void InstallStopHandlers();
void RemoveStopHandlers();

}  // namespace skylift::cli
