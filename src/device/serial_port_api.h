#pragma once
// The operating system's serial driver, as the tool's own serial channel uses it.
// Win32: CreateFileA & co. on "COMn" / "\\.\COMn"; Linux: libserialport on the
// device that the port table names.

#include <cstdint>
#include <string>

namespace skylift {

// A system handle of an open port. 0 is "no port"; kInvalidPortHandle is the
// invalid-handle value (all bits set) that a failed open returns.
using PortHandle = std::uintptr_t;
inline constexpr PortHandle kInvalidPortHandle = ~static_cast<PortHandle>(0);

// The driver queue sizes that every exchange with the logger asks for.
inline constexpr std::uint32_t kInQueueSize = 4096;
inline constexpr std::uint32_t kOutQueueSize = 256;

class SerialPortApi {
  public:
    virtual ~SerialPortApi() = default;

    // Opens the port by name for reading and writing, exclusively (no other opener
    // while held), synchronous. kInvalidPortHandle when the port is missing or busy.
    virtual PortHandle Open(const std::string& name) = 0;

    // Reads the driver's current line settings, then sets: baud, 8 data bits, no
    // parity, 1 stop bit, binary, no CTS/DSR/XON/XOFF flow control, DTR and RTS
    // raised, no abort on error, zero bytes passed on. Everything else is kept.
    // False when the driver refused (callers do not look).
    virtual bool ConfigureLine(PortHandle port, std::uint32_t baud) = 0;

    // Driver queue sizes requested (kInQueueSize in, kOutQueueSize out).
    virtual bool SetupQueues(PortHandle port, std::uint32_t inQueue, std::uint32_t outQueue) = 0;

    // Reads never wait (return at once with what is queued); writes have no time limit.
    virtual bool SetNonWaitingTimeouts(PortHandle port) = 0;

    // One read of at most count bytes; got receives the number read. Never waits.
    virtual bool Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t* got) = 0;

    // One write of count bytes; returns when the driver has taken them all.
    virtual bool Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t* written) = 0;

    // Waits until what was written has left, then discards what was received
    // (PURGE_RXCLEAR; PURGE_TXCLEAR too only when the wait failed): nothing
    // that can still go out is thrown away.
    virtual bool Purge(PortHandle port) = 0;

    // Closes the handle; the port is free for the next opener.
    virtual bool Close(PortHandle port) = 0;

    // The system's reason for this thread's last failed call after an open
    // ("read /dev/ttyUSB0: Input/output error"); empty where the driver keeps none.
    virtual std::string DescribeLastFailure() { return std::string(); }
};

}  // namespace skylift
