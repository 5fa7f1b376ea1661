#pragma once
// A byte-level model of the logger's boot ROM and its download agent, for the
// simulated logger and the engine's tests: bytes in, bytes out, nothing timed.
//
// The model starts in the firmware (NMEA side, 38400 bit/s) and only watches
// for $PMTK180*3B; the NMEA side of the simulator handles everything else. The
// boot ROM talks at 115200 bit/s; the agent is stored, not run: a jump to it
// starts the model's own agent, which writes to a flash memory. A transport
// asks Speed() for the speed the model listens at, gets every output byte with
// the speed it was sent at (a speed change shows in those tags and through the
// speed listener), and may use Expecting() to know how many bytes the model
// waits for before it answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skylift::sim {

struct BootFaults {
    bool noHandshake = false;                       // 0xA0 is never answered
    std::optional<std::uint32_t> nakPacket;         // image packet (from 0) answered with NAK
    int nakTimes = 1000000;                         // how often that packet is NAKed
    std::optional<std::uint32_t> badChecksumPiece;  // agent piece (from 0) whose sum is wrong
    std::optional<std::uint32_t> vanishAtPacket;    // the port goes away as this packet arrives
    bool unknownFlash = false;                      // the agent reports flash id 0xFF
    std::vector<std::uint32_t> agentSpeeds = {921600, 460800, 230400};  // speeds the agent takes
};

// The agent's report, field by field.
struct BootReport {
    std::uint16_t version = 0x0400;
    std::uint8_t flashId = 0x01;
    std::uint32_t flashSize = 1024 * 1024;
    std::uint16_t manufacturer = 0x00C2;
    std::uint16_t device = 0x2014;
    std::uint16_t extended1 = 0x0000;
    std::uint16_t extended2 = 0x0000;
    std::uint32_t sramSize = 0;
};

struct ModelByte {
    std::uint8_t value;
    std::uint32_t speed;  // the line speed the model sent it at
};

class BootRomModel {
  public:
    enum class Mode { kFirmware, kBootRom, kAgent, kVanished };

    static constexpr std::uint32_t kFirmwareSpeed = 38400;
    static constexpr std::uint32_t kBootSpeed = 115200;
    static constexpr std::uint32_t kAgentAddress = 0x0C00;
    static constexpr std::size_t kRamSize = 128 * 1024;
    // The memory held for the flash; a larger reported size is only reported.
    static constexpr std::uint32_t kMaxFlash = 16 * 1024 * 1024;

    explicit BootRomModel(BootFaults faults = {}, BootReport report = {});

    // Bytes from the host, as the model received them.
    void Receive(const std::uint8_t* data, std::size_t count);
    // Everything the model sent since the last call.
    std::vector<ModelByte> TakeOutput();

    Mode CurrentMode() const { return m_mode; }
    std::uint32_t Speed() const { return m_speed; }
    // Bytes the model still needs before its next answer (0: it is idle).
    std::size_t Expecting() const;
    void SetSpeedListener(std::function<void(std::uint32_t)> listener);

    // The agent as the host meant it: RAM from the agent address, words swapped back.
    std::vector<std::uint8_t> StoredAgent(std::size_t length) const;
    bool AgentStarted() const { return m_agentStarted; }
    const std::vector<std::uint8_t>& Flash() const { return m_flash; }
    int Restarts() const { return m_restarts; }
    int Erases() const { return m_erases; }
    std::uint32_t PacketsAccepted() const { return m_packetsAccepted; }
    // Writes that ended with their final ACK ACK.
    int WritesCompleted() const { return m_writesCompleted; }

  private:
    enum class Step {
        kIdle,
        kBootArgs,   // command arguments, each echoed
        kBootData,   // 0xA1 data bytes, each echoed
        kAgentArgs,  // arguments of an agent command
        kSpeedSync,  // 0xC0 after a speed change
        kSpeedAck,   // ACK after it
        kPacket,     // an image packet with its sum
    };

    void Firmware(std::uint8_t byte);
    void Handshake(std::uint8_t byte);
    void BootByte(std::uint8_t byte);
    void BootCommandDone();
    void AgentByte(std::uint8_t byte);
    void AgentCommandDone();
    void PacketDone();
    void Send(std::uint8_t byte);
    void SetSpeed(std::uint32_t speed);
    void StartAgent();
    std::uint32_t ArgWord(std::size_t at) const;

    BootFaults m_faults;
    BootReport m_report;
    Mode m_mode = Mode::kFirmware;
    Step m_step = Step::kIdle;
    std::uint32_t m_speed = kFirmwareSpeed;
    std::function<void(std::uint32_t)> m_speedListener;
    std::vector<ModelByte> m_out;

    std::string m_sentence;
    int m_handshake = 0;  // complements answered so far
    bool m_handshakeDone = false;

    std::uint8_t m_command = 0;
    std::vector<std::uint8_t> m_args;
    std::size_t m_argsWanted = 0;
    std::uint32_t m_dataAddress = 0;
    std::size_t m_dataLeft = 0;
    std::uint32_t m_checksums = 0;
    std::vector<std::uint8_t> m_ram;
    bool m_agentStarted = false;

    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_block;  // start, end
    std::uint32_t m_packetLength = 0;
    std::uint32_t m_written = 0;
    std::uint32_t m_packetIndex = 0;
    int m_naks = 0;
    std::vector<std::uint8_t> m_packet;
    std::vector<std::uint8_t> m_flash;
    int m_restarts = 0;
    int m_erases = 0;
    std::uint32_t m_packetsAccepted = 0;
    int m_writesCompleted = 0;
};

}  // namespace skylift::sim
