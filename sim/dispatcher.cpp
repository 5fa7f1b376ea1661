#include "dispatcher.h"

#include <sys/prctl.h>

#include <algorithm>
#include <thread>

#include "framework/trace.h"
#include "nmea.h"

namespace skylift::sim {

namespace {

constexpr std::chrono::milliseconds kMaxWait{50};
// After a speed change the logger's next bytes wait this long at most for the
// host to follow (the agent announces its switch and then gives the host time).
constexpr std::chrono::milliseconds kSpeedFollow{200};
constexpr std::chrono::microseconds kSpeedPollStep{200};
constexpr std::chrono::microseconds kWakeEarly{100};

// A byte's time on the line: 10 bits (start, 8 data, stop).
std::chrono::nanoseconds BytesTime(std::uint64_t bytes, std::uint32_t speed) {
    if (speed == 0) speed = kFirmwareBaud;
    return std::chrono::nanoseconds(bytes * 10'000'000'000ull / speed);
}

// Bytes of about one millisecond, so a wake-up moves more than one byte.
std::size_t BytesPerMs(std::uint32_t speed) {
    return std::max<std::size_t>(1, (speed == 0 ? kFirmwareBaud : speed) / 10000);
}

// What a byte sent at one speed and received at another looks like.
std::uint8_t Garbled(std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0x3C); }

}  // namespace

LoggerDispatcher::LoggerDispatcher(PtyTransport& transport, std::FILE* log, bool verbose,
                                   LineOptions line)
    : m_transport(transport),
      m_log(log),
      m_verbose(verbose),
      m_line(line),
      // Before any host can have written: its first bytes are judged by this speed.
      m_hostSpeeds(m_transport.LineSpeed()) {}

void LoggerDispatcher::AddSide(LoggerMode mode, LoggerSide& side) { m_sides[mode] = &side; }

bool LoggerDispatcher::Send(std::span<const std::uint8_t> bytes) {
    return SendAt(bytes, m_current != nullptr ? m_current->Speed() : kFirmwareBaud);
}

bool LoggerDispatcher::SendAt(std::span<const std::uint8_t> bytes, std::uint32_t speed) {
    if (m_restarting || m_transport.IsClosed()) return false;
    if (bytes.empty()) return true;
    Outgoing out;
    out.bytes.assign(bytes.begin(), bytes.end());
    out.speed = speed;
    out.due = m_eventTime + m_line.turnaround;
    m_outgoing.push_back(std::move(out));
    return true;
}

void LoggerDispatcher::Vanish() {
    Note("the port vanishes");
    m_received.clear();
    m_outgoing.clear();
    m_transport.Close();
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
    const std::string line = skylift::EscapeBytes(bytes.data(), bytes.size()) + '\n';
    std::fwrite(line.data(), 1, line.size(), m_log);
    std::fflush(m_log);
}

void LoggerDispatcher::Note(const std::string& text) {
    if (m_verbose) std::fprintf(stderr, "skylift-sim: %s\n", text.c_str());
}

void LoggerDispatcher::Enter(LoggerMode mode, SimTime now) {
    m_current = m_sides.at(mode);
    m_eventTime = now;
    m_current->OnEnter(*this, now);
    m_lastSentSpeed = m_current->Speed();
}

void LoggerDispatcher::TakeInput(SimTime now) {
    if (m_received.size() >= kReceiveQueue) return;
    const std::uint32_t beforeRead = m_transport.LineSpeed();
    std::uint8_t buffer[kReceiveQueue];
    const std::size_t room = kReceiveQueue - m_received.size();
    const std::size_t n = m_transport.ReadNow(std::span(buffer, room));
    const SentSpeeds sent = m_hostSpeeds.Read(beforeRead, m_transport.LineSpeed(), n < room);
    const std::chrono::nanoseconds byteTime = BytesTime(1, sent.last);
    SimTime at = std::max(m_receiveFree, now);
    for (std::size_t i = 0; i < n; ++i) {
        at += byteTime;
        m_received.push_back(Received{buffer[i], sent.first, sent.last, at});
    }
    if (n > 0) m_receiveFree = at;
}

std::size_t LoggerDispatcher::DeliveryGroup() const {
    const std::size_t wants = m_current->Wants();
    const std::size_t group = wants > 0 ? wants : BytesPerMs(m_current->Speed());
    return std::min(group, m_received.size());
}

void LoggerDispatcher::Deliver(SimTime now) {
    std::vector<std::uint8_t> bytes;
    while (!m_received.empty() && !m_restartRequest && !m_transport.IsClosed()) {
        const std::size_t group = DeliveryGroup();
        std::size_t arrived = 0;
        while (arrived < group && m_received[arrived].arrival <= now) ++arrived;
        if (arrived == 0) return;
        const std::uint32_t speed = m_current->Speed();
        bytes.clear();
        for (std::size_t i = 0; i < arrived; ++i) {
            const Received& r = m_received[i];
            const bool heard = r.speedBefore == speed || r.speedAfter == speed;
            bytes.push_back(heard ? r.value : Garbled(r.value));
        }
        m_eventTime = m_received[arrived - 1].arrival;
        m_received.erase(m_received.begin(),
                         m_received.begin() + static_cast<std::ptrdiff_t>(arrived));
        // What the host sends while the chip restarts never reaches it.
        if (m_restarting) continue;
        m_current->OnBytes(*this, bytes, m_eventTime);
    }
    if (m_restartRequest) m_received.clear();
}

void LoggerDispatcher::Transmit(SimTime now) {
    m_speedPoll.reset();
    while (!m_outgoing.empty()) {
        Outgoing& out = m_outgoing.front();
        if (!out.started) {
            if (now < out.due) return;
            const std::uint32_t host = m_transport.LineSpeed();
            if (out.speed != m_lastSentSpeed && host != out.speed) {
                if (!out.heldSince) out.heldSince = now;
                if (now - *out.heldSince < kSpeedFollow) {
                    m_speedPoll = now + kSpeedPollStep;
                    return;
                }
            }
            out.started = true;
            out.garbled = host != out.speed;
            out.start = std::max(out.heldSince ? now : out.due, m_transmitFree);
            m_lastSentSpeed = out.speed;
        }
        const std::size_t total = out.bytes.size();
        // An answer reaches the host whole once its last byte is in, as a USB
        // bridge hands it over in one packet.
        if (now < out.start + BytesTime(total, out.speed)) return;
        if (out.garbled)
            for (auto& b : out.bytes) b = Garbled(b);
        // Bytes sent while no host holds the port are lost, as on the wire.
        m_transport.Write(out.bytes);
        const auto late = SimClock::now() - (out.start + BytesTime(total, out.speed));
        ++m_stats.answers;
        m_stats.lateness += late;
        m_stats.worstLateness = std::max<std::chrono::nanoseconds>(m_stats.worstLateness, late);
        m_transmitFree = out.start + BytesTime(total, out.speed);
        m_outgoing.pop_front();
    }
}

std::optional<SimTime> LoggerDispatcher::NextEvent() const {
    std::optional<SimTime> next;
    const auto consider = [&next](std::optional<SimTime> t) {
        if (t && (!next || *t < *next)) next = t;
    };
    if (m_restarting) {
        consider(m_restarting->second);
    } else {
        consider(m_current->NextDeadline());
    }
    if (const std::size_t group = DeliveryGroup(); group > 0)
        consider(m_received[group - 1].arrival);
    consider(m_speedPoll);
    if (!m_outgoing.empty() && !m_speedPoll) {
        const Outgoing& out = m_outgoing.front();
        const std::chrono::nanoseconds length = BytesTime(out.bytes.size(), out.speed);
        if (out.started) {
            consider(out.start + length);
        } else if (out.speed != m_lastSentSpeed) {
            consider(std::max(out.due, m_transmitFree));  // to see whether the host follows
        } else {
            consider(std::max(out.due, m_transmitFree) + length);
        }
    }
    return next;
}

void LoggerDispatcher::Run(LoggerMode mode, const std::atomic<bool>& stop) {
    // Byte times at 921600 bit/s are 11 us: the default 50 us of timer slack
    // would add to every answer.
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
    Enter(mode, SimClock::now());
    while (!stop.load() && !m_transport.IsClosed()) {
        // Read even when nothing showed, and while no host holds the port (its
        // speed then is the next host's at its start): a short read closes the
        // span of speeds the next bytes can have been written at.
        const SimTime now = SimClock::now();
        TakeInput(now);
        Deliver(now);
        if (m_transport.IsClosed()) break;
        Step(SimClock::now());
        if (m_restartRequest || m_transport.IsClosed()) continue;
        WaitForNextEvent();
    }
}

void LoggerDispatcher::Step(SimTime now) {
    if (m_restartRequest) {
        m_restarting = {m_restartRequest->first, now + m_restartRequest->second};
        m_restartRequest.reset();
        m_received.clear();
    }
    Transmit(now);
    if (m_restarting && now >= m_restarting->second) {
        const LoggerMode next = m_restarting->first;
        m_restarting.reset();
        // What the host sent while the chip was restarting never reached it.
        m_transport.DiscardInput();
        m_received.clear();
        Enter(next, now);
    } else if (!m_restarting) {
        const std::optional<SimTime> deadline = m_current->NextDeadline();
        if (deadline && now >= *deadline) {
            m_eventTime = now;
            m_current->OnTick(*this, now);
        }
    }
}

void LoggerDispatcher::WaitForNextEvent() {
    const SimTime now = SimClock::now();
    const std::optional<SimTime> next = NextEvent();
    std::chrono::nanoseconds wait = kMaxWait;
    if (next) {
        wait = std::clamp<std::chrono::nanoseconds>(*next - now - kWakeEarly,
                                                    std::chrono::nanoseconds(0), kMaxWait);
    }
    bool ready = false;
    if (m_received.size() >= kReceiveQueue) {
        std::this_thread::sleep_for(wait);
    } else {
        ready = m_transport.Wait(wait);
    }
    // A thread wakes tens of microseconds late: the last stretch to an event is
    // waited out awake, so answers leave on the byte.
    if (!ready && next && *next - SimClock::now() <= kWakeEarly) {
        while (SimClock::now() < *next) {
        }
    }
}

}  // namespace skylift::sim
