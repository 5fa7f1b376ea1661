#include "cli/restart_listening_clock.h"

namespace skylift::cli {

RestartListeningClock::RestartListeningClock(Clock& inner, TerminalFace& face,
                                             SerialPortApi& serial)
    : m_inner(inner), m_face(face), m_serial(serial) {}

void RestartListeningClock::Arm(std::string portName, std::uint32_t baud) {
    std::lock_guard lock(m_mutex);
    m_port = std::move(portName);
    m_baud = baud;
}

void RestartListeningClock::SleepMs(std::uint32_t ms) {
    std::optional<std::string> port;
    std::uint32_t baud = 0;
    {
        std::lock_guard lock(m_mutex);
        if (ms >= kListenFromMs) port.swap(m_port);
        baud = m_baud;
    }
    if (!port) {
        m_inner.SleepMs(ms);
        return;
    }
    RestartReport report = ListenForRestart(m_serial, *port, baud, m_inner, ms,
                                            [this](std::uint32_t s) { m_face.ShowCountdown(s); });
    m_face.EndCountdown();
    std::lock_guard lock(m_mutex);
    m_report = std::move(report);
}

std::optional<RestartReport> RestartListeningClock::Report() const {
    std::lock_guard lock(m_mutex);
    return m_report;
}

}  // namespace skylift::cli
