#pragma once
// The open flash engine's serial line: raw bytes with timed reads and speed
// changes. It sits beside the flash library seam, so the binding names it
// without reaching up into the engine. Every wait is bounded; a failed read or
// write means the port is gone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace skylift {

enum class LineStatus { kOk, kTimeout, kLost };

class SerialLine {
  public:
    virtual ~SerialLine() = default;

    // Opens port COMn exclusively: raw, 8 data bits, no parity, 1 stop bit, no
    // flow control, 38400 bit/s. False when it is missing or busy.
    virtual bool Open(int portNumber) = 0;
    // Whether the host side can run the line at that speed at all.
    virtual bool SupportsBaud(std::uint32_t baud) const = 0;
    // Waits until written bytes have left, then changes the speed.
    virtual bool SetBaud(std::uint32_t baud) = 0;
    // Writes all bytes within a bounded time; false when the port is gone.
    virtual bool Write(const std::uint8_t* data, std::size_t count) = 0;
    // Reads exactly count bytes, giving up after timeoutMs in all.
    virtual LineStatus ReadExact(std::uint8_t* data, std::size_t count,
                                 std::uint32_t timeoutMs) = 0;
    // Discards received bytes not read yet.
    virtual void DiscardInput() = 0;
    virtual void Close() = 0;
};

using SerialLineFactory = std::function<std::unique_ptr<SerialLine>()>;

}  // namespace skylift
