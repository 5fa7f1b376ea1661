#pragma once
// Runs the simulated logger: moves bytes between the line and the side that owns
// it, keeps the sides' deadlines and carries out restarts between sides.

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>

#include "logger_side.h"
#include "pty_transport.h"

namespace skylift::sim {

class LoggerDispatcher final : public LoggerLink {
  public:
    // log: where received sentences go, one escaped line each (may be null).
    LoggerDispatcher(PtyTransport& transport, std::FILE* log, bool verbose);

    // The side that runs in mode; a mode without one cannot be restarted into.
    void AddSide(LoggerMode mode, LoggerSide& side);

    // Runs until stop becomes true; starts in mode.
    void Run(LoggerMode mode, const std::atomic<bool>& stop);

    bool Send(std::span<const std::uint8_t> bytes) override;
    using LoggerLink::Send;
    bool Restart(LoggerMode mode, std::chrono::milliseconds silence) override;
    std::uint32_t LineSpeed() const override { return m_transport.LineSpeed(); }
    void LogReceived(std::span<const std::uint8_t> bytes) override;
    void Note(const std::string& text) override;

  private:
    void Enter(LoggerMode mode, SimTime now);

    PtyTransport& m_transport;
    std::FILE* m_log;
    bool m_verbose;
    std::map<LoggerMode, LoggerSide*> m_sides;
    LoggerSide* m_current = nullptr;
    // A restart asked for during the current call, and one under way.
    std::optional<std::pair<LoggerMode, std::chrono::milliseconds>> m_restartRequest;
    std::optional<std::pair<LoggerMode, SimTime>> m_restarting;
};

}  // namespace skylift::sim
