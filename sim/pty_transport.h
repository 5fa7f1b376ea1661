#pragma once
// The simulated logger's end of the line: the master side of a pseudo-terminal
// whose slave the host opens as its serial port.
//
// The host opens and closes the port between exchanges. While no one has the
// slave open, the master reports a hang-up at once on every poll and its reads
// fail: Wait then sleeps instead (bounded), and bytes sent meanwhile are dropped,
// as a serial driver drops what arrives on a closed port.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace skylift::sim {

class PtyTransport {
  public:
    PtyTransport();  // throws std::runtime_error when no pseudo-terminal can be had
    ~PtyTransport();
    PtyTransport(const PtyTransport&) = delete;
    PtyTransport& operator=(const PtyTransport&) = delete;

    // The device path that the host opens.
    const std::string& SlavePath() const { return m_slavePath; }

    // Waits until bytes can be read or timeout passes. False on timeout, on a
    // signal, or while no host has the port open (then sleeps at most kIdleStep).
    bool Wait(std::chrono::nanoseconds timeout);
    // Reads what is there; 0 when nothing (without a host it sleeps kIdleStep first).
    std::size_t Read(std::span<std::uint8_t> buffer);
    // The same without the sleep. A read that finds nothing waiting first takes
    // in what the kernel still holds back of the host's writes, so a read that
    // comes up short has taken all the host wrote before it.
    std::size_t ReadNow(std::span<std::uint8_t> buffer);
    // Sends bytes; false when they were dropped (no host, or the host's queue full).
    bool Write(std::span<const std::uint8_t> bytes);
    // Whether a host has the port open right now.
    bool HostPresent() const;
    // The speed the host set on the line (bits per second), 0 when unknown.
    std::uint32_t LineSpeed() const;
    // Drops whatever the host sent and has not been read yet.
    void DiscardInput();
    // Pulls the cable: the port disappears for good. Its name stays taken until
    // this transport ends, as a USB port's name is not given to the next device
    // while a program still holds the old one: a host that opens it again fails
    // instead of reaching another logger.
    void Close();
    bool IsClosed() const { return m_master < 0; }

    static constexpr std::chrono::milliseconds kIdleStep{5};

  private:
    static void IdleStep(std::chrono::nanoseconds timeout);

    int m_master = -1;
    int m_heldName = -1;  // a slave descriptor that keeps the name after Close()
    int m_lastReadError = 0;
    std::string m_slavePath;
};

}  // namespace skylift::sim
