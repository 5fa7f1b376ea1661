#include "boot_rom_model.h"

#include <algorithm>

namespace skylift::sim {

namespace {

// The model's own names for the protocol's bytes, kept apart from the engine's
// so that it stays an independent check of them.
constexpr std::uint8_t kHandshakeFirst = 0xA0;
constexpr std::uint8_t kHandshakeFirstAnswer = 0x5F;  // not the complement the others get
constexpr std::uint8_t kHandshakeSequence[] = {kHandshakeFirst, 0x0A, 0x50, 0x05};
// Boot ROM commands, each with a 32-bit address and (all but the jump) a count.
constexpr std::uint8_t kRomWriteWords = 0xA1;
constexpr std::uint8_t kRomReadWords = 0xA2;
constexpr std::uint8_t kRomChecksum = 0xA4;
constexpr std::uint8_t kRomJump = 0xA8;
constexpr std::uint8_t kRomReadLongs = 0xAF;
// Agent commands.
constexpr std::uint8_t kAgentSetSpeed = 0xD2;
constexpr std::uint8_t kAgentMemoryBlock = 0xD3;
constexpr std::uint8_t kAgentWrite = 0xD5;
constexpr std::uint8_t kAgentRestart = 0xD9;
// Agent answers.
constexpr std::uint8_t kAck = 0x5A;
constexpr std::uint8_t kNak = 0xA5;
constexpr std::uint8_t kContinue = 0x69;
constexpr std::uint8_t kSync = 0xC0;
constexpr std::uint8_t kSpeedReady = 0xCC;
constexpr std::uint8_t kSpeedSwitched = 0xAA;
// What a faulty checksum flips.
constexpr std::uint16_t kChecksumFault = 0x0101;
constexpr char kEnterBoot[] = "$PMTK180*3B\r\n";
// Longest NMEA sentence kept while looking for the one that matters.
constexpr std::size_t kMaxSentence = 128;

std::uint32_t SpeedOfIndex(std::uint8_t index) {
    switch (index) {
        case 1:
            return 921600;
        case 2:
            return 460800;
        case 3:
            return 230400;
        default:
            return 0;
    }
}

}  // namespace

BootRomModel::BootRomModel(BootFaults faults, BootReport report)
    : m_faults(std::move(faults)), m_report(report), m_ram(kRamSize, 0) {
    m_flash.assign(std::min<std::uint32_t>(m_report.flashSize, kMaxFlash), 0xFF);
    if (m_faults.unknownFlash) m_report.flashId = 0xFF;
}

void BootRomModel::SetSpeedListener(std::function<void(std::uint32_t)> listener) {
    m_speedListener = std::move(listener);
}

void BootRomModel::SetSpeed(std::uint32_t speed) {
    if (speed == m_speed) return;
    m_speed = speed;
    if (m_speedListener) m_speedListener(speed);
}

void BootRomModel::Send(std::uint8_t byte) { m_out.push_back({byte, m_speed}); }

std::vector<ModelByte> BootRomModel::TakeOutput() {
    std::vector<ModelByte> out;
    out.swap(m_out);
    return out;
}

std::uint32_t BootRomModel::ArgWord(std::size_t at) const {
    return static_cast<std::uint32_t>(m_args[at]) << 24 |
           static_cast<std::uint32_t>(m_args[at + 1]) << 16 |
           static_cast<std::uint32_t>(m_args[at + 2]) << 8 | m_args[at + 3];
}

std::size_t BootRomModel::Expecting() const {
    switch (m_step) {
        case Step::kBootArgs:
        case Step::kBootData:
            return 1;  // each byte is echoed at once
        case Step::kAgentArgs:
            return m_argsWanted - m_args.size();
        case Step::kSpeedSync:
        case Step::kSpeedAck:
            return 1;
        case Step::kPacket: {
            const std::uint32_t left = m_block->second - m_block->first + 1 - m_written;
            return std::min(m_packetLength, left) + 2 - m_packet.size();
        }
        case Step::kIdle:
            break;
    }
    return 0;
}

void BootRomModel::Receive(const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        switch (m_mode) {
            case Mode::kFirmware:
                Firmware(data[i]);
                break;
            case Mode::kBootRom:
                if (m_handshakeDone) {
                    BootByte(data[i]);
                } else {
                    Handshake(data[i]);
                }
                break;
            case Mode::kAgent:
                AgentByte(data[i]);
                break;
            case Mode::kVanished:
                return;
        }
    }
}

void BootRomModel::Firmware(std::uint8_t byte) {
    if (byte == '$') m_sentence.clear();
    if (m_sentence.size() < kMaxSentence) m_sentence.push_back(static_cast<char>(byte));
    if (byte != '\n') return;
    const bool enter = m_sentence == kEnterBoot;
    m_sentence.clear();
    if (!enter) return;
    m_mode = Mode::kBootRom;
    m_handshake = 0;
    m_handshakeDone = false;
    m_step = Step::kIdle;
    SetSpeed(kBootSpeed);
}

void BootRomModel::Handshake(std::uint8_t byte) {
    if (m_faults.noHandshake) return;
    if (byte == kHandshakeFirst && m_handshake <= 1) {
        m_handshake = 1;
        Send(kHandshakeFirstAnswer);
        return;
    }
    if (m_handshake >= 1 && byte == kHandshakeSequence[m_handshake]) {
        Send(static_cast<std::uint8_t>(~byte));
        if (++m_handshake == 4) m_handshakeDone = true;
        return;
    }
    m_handshake = 0;  // out of step: the host starts over with the first byte
}

void BootRomModel::BootByte(std::uint8_t byte) {
    switch (m_step) {
        case Step::kIdle:
            m_command = byte;
            m_args.clear();
            switch (byte) {
                case kRomWriteWords:
                case kRomReadWords:
                case kRomChecksum:
                case kRomReadLongs:
                    m_argsWanted = 8;
                    break;
                case kRomJump:
                    m_argsWanted = 4;
                    break;
                default:
                    return;  // not a command: no echo
            }
            Send(byte);
            m_step = Step::kBootArgs;
            return;
        case Step::kBootArgs:
            Send(byte);
            m_args.push_back(byte);
            if (m_args.size() == m_argsWanted) BootCommandDone();
            return;
        case Step::kBootData:
            Send(byte);
            if (m_dataAddress < kRamSize) m_ram[m_dataAddress] = byte;
            ++m_dataAddress;
            if (--m_dataLeft == 0) m_step = Step::kIdle;
            return;
        default:
            m_step = Step::kIdle;
            return;
    }
}

void BootRomModel::BootCommandDone() {
    m_step = Step::kIdle;
    const std::uint32_t address = ArgWord(0);
    const std::uint32_t words = m_argsWanted == 8 ? ArgWord(4) : 0;
    switch (m_command) {
        case kRomWriteWords:
            if (words == 0) return;
            m_dataAddress = address;
            m_dataLeft = std::size_t{words} * 2;
            m_step = Step::kBootData;
            return;
        case kRomReadWords:
        case kRomReadLongs: {
            const std::size_t bytes = std::size_t{words} * (m_command == kRomReadWords ? 2 : 4);
            for (std::size_t i = 0; i < bytes; ++i) {
                const std::size_t at = std::size_t{address} + i;
                Send(at < kRamSize ? m_ram[at] : 0);
            }
            return;
        }
        case kRomChecksum: {
            std::uint16_t sum = 0;
            for (std::uint32_t w = 0; w < words; ++w) {
                const std::size_t at = std::size_t{address} + 2 * w;
                const std::uint8_t hi = at < kRamSize ? m_ram[at] : 0;
                const std::uint8_t lo = at + 1 < kRamSize ? m_ram[at + 1] : 0;
                sum ^= static_cast<std::uint16_t>(hi << 8 | lo);
            }
            if (m_faults.badChecksumPiece && *m_faults.badChecksumPiece == m_checksums)
                sum ^= kChecksumFault;
            ++m_checksums;
            Send(static_cast<std::uint8_t>(sum >> 8));
            Send(static_cast<std::uint8_t>(sum));
            return;
        }
        case kRomJump:
            if (address == kAgentAddress) StartAgent();
            return;
        default:
            return;
    }
}

void BootRomModel::StartAgent() {
    m_mode = Mode::kAgent;
    m_agentStarted = true;
    m_step = Step::kIdle;
    const BootReport& r = m_report;
    const std::uint8_t report[20] = {kSync,
                                     static_cast<std::uint8_t>(r.version >> 8),
                                     static_cast<std::uint8_t>(r.version),
                                     r.flashId,
                                     static_cast<std::uint8_t>(r.flashSize >> 24),
                                     static_cast<std::uint8_t>(r.flashSize >> 16),
                                     static_cast<std::uint8_t>(r.flashSize >> 8),
                                     static_cast<std::uint8_t>(r.flashSize),
                                     static_cast<std::uint8_t>(r.manufacturer >> 8),
                                     static_cast<std::uint8_t>(r.manufacturer),
                                     static_cast<std::uint8_t>(r.device >> 8),
                                     static_cast<std::uint8_t>(r.device),
                                     static_cast<std::uint8_t>(r.extended1 >> 8),
                                     static_cast<std::uint8_t>(r.extended1),
                                     static_cast<std::uint8_t>(r.extended2 >> 8),
                                     static_cast<std::uint8_t>(r.extended2),
                                     static_cast<std::uint8_t>(r.sramSize >> 24),
                                     static_cast<std::uint8_t>(r.sramSize >> 16),
                                     static_cast<std::uint8_t>(r.sramSize >> 8),
                                     static_cast<std::uint8_t>(r.sramSize)};
    for (std::uint8_t b : report) Send(b);
}

void BootRomModel::AgentByte(std::uint8_t byte) {
    switch (m_step) {
        case Step::kIdle:
            m_command = byte;
            m_args.clear();
            switch (byte) {
                case kAgentSetSpeed:
                    m_argsWanted = 2;
                    break;
                case kAgentMemoryBlock:
                    m_argsWanted = 9;
                    break;
                case kAgentWrite:
                    m_argsWanted = 4;
                    break;
                case kAgentRestart:
                    m_argsWanted = 0;
                    break;
                default:
                    Send(kNak);
                    return;
            }
            m_step = Step::kAgentArgs;
            if (m_argsWanted == 0) AgentCommandDone();
            return;
        case Step::kAgentArgs:
            m_args.push_back(byte);
            if (m_args.size() == m_argsWanted) AgentCommandDone();
            return;
        case Step::kSpeedSync:
            if (byte != kSync) {
                m_step = Step::kIdle;
                return;
            }
            Send(kSync);
            m_step = Step::kSpeedAck;
            return;
        case Step::kSpeedAck:
            if (byte == kAck) Send(kAck);
            m_step = Step::kIdle;
            return;
        case Step::kPacket:
            if (m_faults.vanishAtPacket && *m_faults.vanishAtPacket == m_packetIndex) {
                m_mode = Mode::kVanished;
                m_step = Step::kIdle;
                return;
            }
            m_packet.push_back(byte);
            if (Expecting() == 0) PacketDone();
            return;
        default:
            m_step = Step::kIdle;
            return;
    }
}

void BootRomModel::AgentCommandDone() {
    m_step = Step::kIdle;
    switch (m_command) {
        case kAgentSetSpeed: {
            const std::uint32_t speed = SpeedOfIndex(m_args[0]);
            const auto& ok = m_faults.agentSpeeds;
            if (speed == 0 || std::find(ok.begin(), ok.end(), speed) == ok.end()) {
                Send(kNak);
                return;
            }
            Send(kAck);
            Send(kSpeedReady);
            SetSpeed(speed);
            Send(kSpeedSwitched);
            m_step = Step::kSpeedSync;
            return;
        }
        case kAgentMemoryBlock: {
            const std::uint32_t start = ArgWord(1), end = ArgWord(5);
            if (m_args[0] != 1 || end < start || end >= m_flash.size() ||
                (end - start + 1) % 2 != 0) {
                Send(kNak);
                return;
            }
            m_block = std::make_pair(start, end);
            Send(kAck);
            Send(kAck);
            return;
        }
        case kAgentWrite: {
            m_packetLength = ArgWord(0);
            if (!m_block || m_packetLength == 0 || m_packetLength > 4096) {
                Send(kNak);
                return;
            }
            Send(kAck);
            std::fill(m_flash.begin() + m_block->first, m_flash.begin() + m_block->second + 1,
                      std::uint8_t{0xFF});
            ++m_erases;
            Send(kAck);
            m_written = 0;
            m_packetIndex = 0;
            m_naks = 0;
            m_packet.clear();
            m_step = Step::kPacket;
            return;
        }
        case kAgentRestart:
            ++m_restarts;
            m_mode = Mode::kFirmware;
            m_block.reset();
            SetSpeed(kFirmwareSpeed);
            return;
        default:
            Send(kNak);
            return;
    }
}

void BootRomModel::PacketDone() {
    const std::size_t n = m_packet.size() - 2;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint16_t>(sum + m_packet[i]);
    const auto got = static_cast<std::uint16_t>(m_packet[n] << 8 | m_packet[n + 1]);
    const bool faulted =
        m_faults.nakPacket && *m_faults.nakPacket == m_packetIndex && m_naks < m_faults.nakTimes;
    if (faulted || got != sum) {
        if (faulted) ++m_naks;
        m_packet.clear();
        Send(kNak);
        return;  // the host sends the same packet again
    }
    std::copy(m_packet.begin(), m_packet.begin() + static_cast<std::ptrdiff_t>(n),
              m_flash.begin() + m_block->first + m_written);
    m_written += static_cast<std::uint32_t>(n);
    ++m_packetIndex;
    ++m_packetsAccepted;
    m_packet.clear();
    Send(kContinue);
    if (m_written == m_block->second - m_block->first + 1) {
        Send(kAck);
        Send(kAck);
        ++m_writesCompleted;
        m_step = Step::kIdle;
    }
}

std::vector<std::uint8_t> BootRomModel::StoredAgent(std::size_t length) const {
    std::vector<std::uint8_t> agent;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = kAgentAddress + (i ^ 1);
        agent.push_back(at < kRamSize ? m_ram[at] : 0);
    }
    return agent;
}

}  // namespace skylift::sim
