#pragma once
// One conversation with the logger's boot ROM and then its download agent, step
// by step, over a serial line. Each step answers 0 or a download result
// (engine/engine_result.h); every read is bounded.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/agent_report.h"
#include "flash/serial_line.h"
#include "framework/clock.h"

namespace skylift {

namespace boot {
inline constexpr std::uint32_t kNmeaBaud = 38400;
inline constexpr std::uint32_t kBootBaud = 115200;
inline constexpr std::uint32_t kAgentAddress = 0x00000C00;
inline constexpr std::size_t kAgentPiece = 256;
inline constexpr std::uint32_t kPacketSize = 256;
}  // namespace boot

// Bounds of the waits, in milliseconds. The defaults suit a real logger; tests
// of slow paths may shorten them.
struct BootTimeouts {
    std::uint32_t handshakeTotal = 10000;  // 0xA0 again and again for this long
    std::uint32_t handshakePoll = 20;      // between two 0xA0
    std::uint32_t echo = 1000;
    std::uint32_t report = 3000;
    std::uint32_t answer = 2000;  // any single agent answer
    std::uint32_t erase = 60000;  // erasing up to 16 MiB
    std::uint32_t quiet = 50;     // silence that ends the discarding of stale input
};

class BootSession {
  public:
    using Progress = std::function<void(std::uint32_t done, std::uint32_t total)>;

    BootSession(SerialLine& line, Clock& clock, BootTimeouts timeouts = {});

    // $PMTK180*3B at the NMEA speed, then the boot ROM's speed.
    std::int32_t EnterBootRom();
    std::int32_t Handshake();
    // Pieces of 256 bytes with swapped words, each checked, then the jump and
    // the agent's report.
    std::int32_t LoadAgent(const std::vector<std::uint8_t>& agent, const Progress& progress,
                           AgentReport& report);
    // The fastest speed that both sides accept; 115200 when none is.
    std::int32_t SwitchToFastestSpeed(std::uint32_t& chosenBaud);
    std::int32_t SetMemoryBlock(std::uint32_t start, std::uint32_t length);
    // Erase, then every packet with its sum, each acknowledged; then the end.
    std::int32_t WriteImage(const std::vector<std::uint8_t>& image, const Progress& progress);
    std::int32_t Restart();

  private:
    // 0 once count bytes are read, onTimeout when they do not come in time,
    // kDownloadPortLost when the line is gone.
    std::int32_t ReadExactly(std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs,
                             std::int32_t onTimeout);
    std::int32_t ReadByte(std::uint8_t& byte, std::uint32_t timeoutMs, std::int32_t onTimeout);
    std::int32_t Expect(std::uint8_t wanted, std::uint32_t timeoutMs, std::int32_t onTimeout,
                        std::int32_t onOther);
    std::int32_t SendEchoed(const std::uint8_t* data, std::size_t count);
    std::int32_t BootCommand(std::uint8_t command, std::uint32_t address, std::uint32_t count);
    std::int32_t SendPiece(std::uint32_t address, const std::uint8_t* data, std::size_t count);
    std::int32_t TrySpeed(std::uint8_t index, std::uint32_t baud, bool& accepted);
    void DiscardUntilQuiet();

    SerialLine& m_line;
    Clock& m_clock;
    BootTimeouts m_timeouts;
};

}  // namespace skylift
