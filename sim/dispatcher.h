#pragma once
// Runs the simulated logger: moves bytes between the line and the side that owns
// it, keeps the sides' deadlines and carries out restarts between sides.
//
// The line is emulated: every byte takes 10 bits of the line's speed in either
// direction, and every answer leaves a turnaround after the bytes that caused it
// (a latency, so answers in a stream overlap as they do through a USB bridge).
// Bytes sent at a speed other than the host's arrive garbled. The host's speed is
// what it set on its end of the pseudo-terminal.

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "host_speed_span.h"
#include "logger_side.h"
#include "pty_transport.h"

namespace skylift::sim {

struct LineOptions {
    std::chrono::microseconds turnaround{1000};
};

// How closely the emulation kept its own schedule (read once Run has returned).
struct LineStats {
    std::uint64_t answers = 0;             // pieces of output sent
    std::chrono::nanoseconds lateness{0};  // summed: written after their last bit was due
    std::chrono::nanoseconds worstLateness{0};
};

class LoggerDispatcher final : public LoggerLink {
  public:
    // log: where received sentences go, one escaped line each (may be null).
    LoggerDispatcher(PtyTransport& transport, std::FILE* log, bool verbose, LineOptions line = {});

    // The side that runs in mode; a mode without one cannot be restarted into.
    void AddSide(LoggerMode mode, LoggerSide& side);

    // Runs until stop becomes true or the port vanished; starts in mode.
    void Run(LoggerMode mode, const std::atomic<bool>& stop);

    bool Send(std::span<const std::uint8_t> bytes) override;
    using LoggerLink::Send;
    bool SendAt(std::span<const std::uint8_t> bytes, std::uint32_t speed) override;
    void Vanish() override;
    bool Restart(LoggerMode mode, std::chrono::milliseconds silence) override;
    std::uint32_t LineSpeed() const override { return m_transport.LineSpeed(); }
    void LogReceived(std::span<const std::uint8_t> bytes) override;
    void Note(const std::string& text) override;

    const LineStats& Stats() const { return m_stats; }

    // Input held between the port and the side at most; beyond it the host's
    // writes wait, as they do on a full serial driver.
    static constexpr std::size_t kReceiveQueue = 4096;

  private:
    struct Received {
        std::uint8_t value;
        std::uint32_t speedBefore, speedAfter;  // the host's speed around its arrival
        SimTime arrival;                        // when its last bit was in
    };
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        std::uint32_t speed;
        SimTime due;  // the answer's turnaround is over
        bool started = false;
        bool garbled = false;
        SimTime start{};  // its first bit leaves
        std::optional<SimTime> heldSince;
    };

    void Enter(LoggerMode mode, SimTime now);
    void TakeInput(SimTime now);
    void Deliver(SimTime now);
    void Transmit(SimTime now);
    // The restart in progress, the bytes due out and the mode's own deadline, at now.
    void Step(SimTime now);
    // Until the next byte or deadline is due, or the host writes.
    void WaitForNextEvent();
    std::optional<SimTime> NextEvent() const;
    std::size_t DeliveryGroup() const;

    PtyTransport& m_transport;
    std::FILE* m_log;
    bool m_verbose;
    LineOptions m_line;
    std::map<LoggerMode, LoggerSide*> m_sides;
    LoggerSide* m_current = nullptr;
    // A restart asked for during the current call, and one under way.
    std::optional<std::pair<LoggerMode, std::chrono::milliseconds>> m_restartRequest;
    std::optional<std::pair<LoggerMode, SimTime>> m_restarting;

    std::deque<Received> m_received;
    std::deque<Outgoing> m_outgoing;
    SimTime m_receiveFree{};   // the last byte received is complete
    SimTime m_transmitFree{};  // the last byte sent has left
    SimTime m_eventTime{};     // when the side's current call happens on the line
    HostSpeedSpan m_hostSpeeds;
    std::uint32_t m_lastSentSpeed = 0;  // speed of the last bytes sent
    LineStats m_stats;
    std::optional<SimTime> m_speedPoll;  // output held for the host's speed change
};

}  // namespace skylift::sim
