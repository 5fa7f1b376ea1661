#include "dispatcher.h"

#include <algorithm>

#include "nmea.h"

namespace skylift::sim {

namespace {
constexpr std::chrono::milliseconds kMaxWait{50};
}  // namespace

LoggerDispatcher::LoggerDispatcher(PtyTransport& transport, std::FILE* log, bool verbose)
    : m_transport(transport), m_log(log), m_verbose(verbose) {}

void LoggerDispatcher::AddSide(LoggerMode mode, LoggerSide& side) { m_sides[mode] = &side; }

bool LoggerDispatcher::Send(std::span<const std::uint8_t> bytes) {
    if (m_restarting) return false;
    return m_transport.Write(bytes);
}

bool LoggerDispatcher::Restart(LoggerMode mode, std::chrono::milliseconds silence) {
    if (!m_sides.count(mode)) {
        Note("that mode is not simulated; the logger keeps running");
        return false;
    }
    m_restartRequest = {mode, silence};
    return true;
}

void LoggerDispatcher::LogReceived(std::span<const std::uint8_t> bytes) {
    if (m_log == nullptr) return;
    const std::string line = EscapeBytes(bytes) + '\n';
    std::fwrite(line.data(), 1, line.size(), m_log);
    std::fflush(m_log);
}

void LoggerDispatcher::Note(const std::string& text) {
    if (m_verbose) std::fprintf(stderr, "skylift-sim: %s\n", text.c_str());
}

void LoggerDispatcher::Enter(LoggerMode mode, SimTime now) {
    m_current = m_sides.at(mode);
    m_current->OnEnter(*this, now);
}

void LoggerDispatcher::Run(LoggerMode mode, const std::atomic<bool>& stop) {
    Enter(mode, SimClock::now());
    std::uint8_t buffer[4096];
    while (!stop.load()) {
        SimTime now = SimClock::now();
        if (m_restartRequest) {
            m_restarting = {m_restartRequest->first, now + m_restartRequest->second};
            m_restartRequest.reset();
        }
        std::optional<SimTime> deadline =
            m_restarting ? std::optional(m_restarting->second) : m_current->NextDeadline();
        auto wait = kMaxWait;
        if (deadline) {
            wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now),
                              std::chrono::milliseconds(0), kMaxWait);
        }
        if (m_transport.Wait(wait)) {
            const std::size_t n = m_transport.Read(buffer);
            if (n > 0 && !m_restarting)
                m_current->OnBytes(*this, std::span(buffer, n), SimClock::now());
        }
        if (m_restartRequest) continue;
        now = SimClock::now();
        if (m_restarting) {
            if (now < m_restarting->second) continue;
            const LoggerMode next = m_restarting->first;
            m_restarting.reset();
            // What the host sent while the chip was restarting never reached it.
            m_transport.DiscardInput();
            Enter(next, now);
            continue;
        }
        if (deadline && now >= *deadline) m_current->OnTick(*this, now);
    }
}

}  // namespace skylift::sim
