#pragma once
// One "side" of the simulated logger: the part of the device that owns the serial
// line at a time. The logger starts in its firmware (NMEA side); some commands
// restart it into another side (the boot ROM and its download agent) and back.
//
// The dispatcher owns the line and the clock. It hands every received byte to
// the current side (OnBytes), calls OnTick once the time a side asked for
// (NextDeadline) has come, and carries out restarts: a side asks for one through
// its LoggerLink, the dispatcher then drops all input for the restart's silence,
// and enters the new side (OnEnter). A side never blocks and never sleeps: it
// answers at once through the link, or schedules what it will do later and
// reports that time from NextDeadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace skylift::sim {

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

// What the logger runs, and so which side owns the line.
enum class LoggerMode { Firmware, BootRom };

// The firmware's NMEA speed.
inline constexpr std::uint32_t kFirmwareBaud = 38400;

// What a side may do to the line and the logger.
class LoggerLink {
  public:
    virtual ~LoggerLink() = default;
    // Sends bytes on the line now; bytes sent while no host has the port open are
    // lost, as on the wire. False when they were not (all) sent.
    virtual bool Send(std::span<const std::uint8_t> bytes) = 0;
    bool Send(const std::string& text) {
        return Send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Sends bytes at a given line speed (a side that just changed its speed still
    // has bytes to send at the old one). Send uses the side's Speed().
    virtual bool SendAt(std::span<const std::uint8_t> bytes, std::uint32_t) { return Send(bytes); }
    // The port disappears for good, as when the cable is pulled.
    virtual void Vanish() {}
    // Restarts the logger into mode once the current call returns: the line is
    // silent and deaf for silence, then that mode's side is entered. False (and
    // nothing happens) when that mode is not simulated.
    virtual bool Restart(LoggerMode mode, std::chrono::milliseconds silence) = 0;
    // The line speed the host has set on its port, in bits per second (0 when it
    // is not one of the standard speeds).
    virtual std::uint32_t LineSpeed() const = 0;
    // Records a sentence or frame received, for the log that tests read.
    virtual void LogReceived(std::span<const std::uint8_t> bytes) = 0;
    // A note about what the logger did (stderr with --verbose).
    virtual void Note(const std::string& text) = 0;
};

class LoggerSide {
  public:
    virtual ~LoggerSide() = default;
    // The logger has (re)started into this side.
    virtual void OnEnter(LoggerLink& link, SimTime now) = 0;
    // Bytes received from the host, in order, in pieces of any size.
    virtual void OnBytes(LoggerLink& link, std::span<const std::uint8_t> bytes, SimTime now) = 0;
    // Called when NextDeadline has come (and possibly earlier).
    virtual void OnTick(LoggerLink& link, SimTime now) = 0;
    // The next time this side wants OnTick; nothing while it only waits for bytes.
    virtual std::optional<SimTime> NextDeadline() const = 0;
    // The line speed this side talks and listens at right now.
    virtual std::uint32_t Speed() const { return kFirmwareBaud; }
    // How many bytes it needs before its next answer; 0 when no particular number.
    // The line hands it no more at once, so each answer leaves on time.
    virtual std::size_t Wants() const { return 0; }
};

}  // namespace skylift::sim
