#pragma once
// While it lives, Ctrl-C, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and
// a closed console) ask the update to stop instead of ending the program: it
// stops at once before the flash erases anything, and holds the request from
// the erase until the logger holds firmware and its address again.

namespace skylift::cli {

class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

}  // namespace skylift::cli
