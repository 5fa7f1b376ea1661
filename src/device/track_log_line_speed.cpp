// The track log reader's line speed: up for the memory read, down again when
// answers go bad there, and back to the firmware's own at every end.

#include "device/firmware_line_speed.h"
#include "device/track_log_reader.h"
#include "framework/trace.h"

namespace skylift {

bool TrackLogReader::SwitchToFasterSpeed(TrackLogReading& reading) {
    // The exchange drops what waited in the port, late acknowledgements included.
    m_lines.Clear();
    m_acksOwed = 0;
    if (SwitchFirmwareSpeed(m_serial, m_port, m_clock, m_speed, m_options.lineSpeed)) {
        m_speed = m_options.lineSpeed;
        return true;
    }
    TraceFormat("log: no good answer at %u bit/s; reading at %u bit/s",
                static_cast<unsigned>(m_options.lineSpeed), static_cast<unsigned>(m_options.baud));
    return FallBackToFirmwareSpeed(reading);
}

bool TrackLogReader::FallBackToFirmwareSpeed(TrackLogReading& reading) {
    reading.fellBack = true;
    // The firmware may have followed the switch or not: asked back from the faster
    // speed, and looked for at the faster speeds when it does not answer at its own.
    bool back = SwitchFirmwareSpeed(m_serial, m_port, m_clock, m_options.lineSpeed, m_options.baud);
    if (!back) back = SetBackLoggerLeftFast(m_serial, m_port, m_clock).has_value();
    m_speed = m_options.baud;
    m_lines.Clear();
    m_acksOwed = 0;
    if (back) return true;
    reading.speedRestored = false;
    Fail(reading, Wait::kDone,
         "the logger stopped answering when the read went back from " +
             std::to_string(m_options.lineSpeed) + " to " + std::to_string(m_options.baud) +
             " bit/s");
    return false;
}

bool TrackLogReader::FindLoggerLeftFast(TrackLogReading& reading) {
    m_lines.Clear();
    const std::optional<std::uint32_t> speed = SetBackLoggerLeftFast(m_serial, m_port, m_clock);
    m_lines.Clear();
    if (speed) reading.foundLeftAt = *speed;
    return speed.has_value();
}

void TrackLogReader::SetFirmwareSpeedBack(TrackLogReading& reading) {
    if (m_speed == m_options.baud) return;
    bool back = SwitchFirmwareSpeed(m_serial, m_port, m_clock, m_speed, m_options.baud);
    if (!back) back = SetBackLoggerLeftFast(m_serial, m_port, m_clock).has_value();
    m_speed = m_options.baud;
    m_lines.Clear();
    reading.speedRestored = back;
}

}  // namespace skylift
