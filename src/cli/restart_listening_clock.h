#pragma once
// The clock of the command line's update: the face's countdown for the long
// waits, and the wait after the post-update command spent listening for the
// restarted logger instead of sleeping blind.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cli/terminal_face.h"
#include "device/restart_check.h"
#include "device/serial_port_api.h"
#include "framework/clock.h"

namespace skylift::cli {

class RestartListeningClock : public Clock {
  public:
    // inner paces every wait; the face shows the countdown while listening.
    RestartListeningClock(Clock& inner, TerminalFace& face, SerialPortApi& serial);

    // The next wait of at least kListenFromMs listens on this port (the name the
    // dialog opens it by), keeping the wait's whole length.
    void Arm(std::string portName, std::uint32_t baud);
    void SleepMs(std::uint32_t ms) override;

    // What the listening heard; nothing when no wait listened.
    std::optional<RestartReport> Report() const;

    static constexpr std::uint32_t kListenFromMs = 10000;

  private:
    Clock& m_inner;
    TerminalFace& m_face;
    SerialPortApi& m_serial;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_port;
    std::uint32_t m_baud = 38400;
    std::optional<RestartReport> m_report;
};

}  // namespace skylift::cli
