#include "engine/boot_session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "engine/engine_result.h"
#include "framework/trace.h"
#include "tool/logger_sentences.h"

namespace skylift {

namespace {

constexpr std::uint8_t kSyncStart = 0xA0;
constexpr std::uint8_t kCmdWrite16 = 0xA1;
constexpr std::uint8_t kCmdChecksum = 0xA4;
constexpr std::uint8_t kCmdJump = 0xA8;
constexpr std::uint8_t kAck = 0x5A;
constexpr std::uint8_t kNak = 0xA5;
constexpr std::uint8_t kContinue = 0x69;
constexpr std::uint8_t kSync = 0xC0;
constexpr std::uint8_t kSpeedReady = 0xCC;
constexpr std::uint8_t kSpeedDone = 0xAA;
constexpr std::uint8_t kCmdSetSpeed = 0xD2;
constexpr std::uint8_t kCmdMemoryBlock = 0xD3;
constexpr std::uint8_t kCmdWrite = 0xD5;
constexpr std::uint8_t kCmdRestart = 0xD9;

// Echoes are checked a run at a time, with at most two runs on the wire: no
// turnaround per byte, and never more in flight than a small receive FIFO holds.
constexpr std::size_t kEchoRun = 32;
// A NAKed packet is sent again this many times before the write fails.
constexpr int kPacketResends = 3;
// The boot ROM is up within about 100 ms of the restart command.
constexpr std::uint32_t kBootRomStartMs = 150;

// Packets between two trace lines of the image write.
constexpr std::uint32_t kTracePacketEvery = 64;

void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

BootSession::BootSession(SerialLine& line, Clock& clock, BootTimeouts timeouts)
    : m_line(line), m_clock(clock), m_timeouts(timeouts) {}

std::int32_t BootSession::ReadExactly(std::uint8_t* data, std::size_t count,
                                      std::uint32_t timeoutMs, std::int32_t onTimeout) {
    switch (m_line.ReadExact(data, count, timeoutMs)) {
        case LineStatus::kOk:
            return 0;
        case LineStatus::kTimeout:
            return onTimeout;
        case LineStatus::kLost:
            break;
    }
    return kDownloadPortLost;
}

std::int32_t BootSession::ReadByte(std::uint8_t& byte, std::uint32_t timeoutMs,
                                   std::int32_t onTimeout) {
    return ReadExactly(&byte, 1, timeoutMs, onTimeout);
}

std::int32_t BootSession::Expect(std::uint8_t wanted, std::uint32_t timeoutMs,
                                 std::int32_t onTimeout, std::int32_t onOther) {
    std::uint8_t byte = 0;
    if (const std::int32_t r = ReadByte(byte, timeoutMs, onTimeout)) return r;
    return byte == wanted ? 0 : onOther;
}

void BootSession::DiscardUntilQuiet() {
    // Bounded: a line that never falls silent is left to the next check to fail.
    std::uint8_t byte = 0;
    for (int i = 0; i < 4096; ++i) {
        if (m_line.ReadExact(&byte, 1, m_timeouts.quiet) != LineStatus::kOk) return;
    }
}

std::int32_t BootSession::EnterBootRom() {
    if (!m_line.SetBaud(boot::kNmeaBaud)) return kDownloadPortLost;
    if (!m_line.Write(kBootRomRequest.Bytes(), kBootRomRequest.Size())) return kDownloadPortLost;
    if (!m_line.SetBaud(boot::kBootBaud)) return kDownloadPortLost;
    TraceFormat("boot: $PMTK180*3B sent at %u bit/s; boot ROM expected at %u bit/s",
                static_cast<unsigned>(boot::kNmeaBaud), static_cast<unsigned>(boot::kBootBaud));
    m_clock.SleepMs(kBootRomStartMs);
    m_line.DiscardInput();
    return 0;
}

std::int32_t BootSession::Handshake() {
    const std::uint32_t polls = std::max<std::uint32_t>(
        1, m_timeouts.handshakeTotal / std::max<std::uint32_t>(1, m_timeouts.handshakePoll));
    bool synced = false;
    std::uint32_t tries = 0;
    for (std::uint32_t i = 0; i < polls && !synced; ++i) {
        ++tries;
        if (!m_line.Write(&kSyncStart, 1)) return kDownloadPortLost;
        std::uint8_t byte = 0;
        // Leftover firmware output is skipped (a bounded amount); only the complement counts.
        for (int skipped = 0; skipped < 256 && !synced; ++skipped) {
            const LineStatus s = m_line.ReadExact(&byte, 1, m_timeouts.handshakePoll);
            if (s == LineStatus::kLost) return kDownloadPortLost;
            if (s == LineStatus::kTimeout) break;
            synced = byte == static_cast<std::uint8_t>(~kSyncStart);
        }
    }
    if (!synced) return kDownloadNoHandshake;
    TraceFormat("boot: 0x5F after %u x 0xA0", static_cast<unsigned>(tries));
    // Answers to earlier 0xA0 may still be on their way.
    DiscardUntilQuiet();
    for (const std::uint8_t sent : {std::uint8_t{0x0A}, std::uint8_t{0x50}, std::uint8_t{0x05}}) {
        if (!m_line.Write(&sent, 1)) return kDownloadPortLost;
        if (const std::int32_t r = Expect(static_cast<std::uint8_t>(~sent), m_timeouts.echo,
                                          kDownloadBadHandshake, kDownloadBadHandshake))
            return r;
    }
    TraceFormat("boot: handshake complete");
    return 0;
}

std::int32_t BootSession::SendEchoed(const std::uint8_t* data, std::size_t count) {
    std::array<std::uint8_t, kEchoRun> echo{};
    std::size_t sent = 0, checked = 0;
    while (checked < count) {
        // Keep the next run on the wire while the echoes of the previous one arrive.
        while (sent < count && sent - checked < 2 * kEchoRun) {
            const std::size_t n = std::min(kEchoRun, count - sent);
            if (!m_line.Write(data + sent, n)) return kDownloadPortLost;
            sent += n;
        }
        const std::size_t n = std::min(kEchoRun, count - checked);
        if (const std::int32_t r =
                ReadExactly(echo.data(), n, m_timeouts.echo, kDownloadEchoTimeout))
            return r;
        if (std::memcmp(echo.data(), data + checked, n) != 0) return kDownloadEchoMismatch;
        checked += n;
    }
    return 0;
}

std::int32_t BootSession::BootCommand(std::uint8_t command, std::uint32_t address,
                                      std::uint32_t count) {
    std::uint8_t bytes[9] = {command};
    PutBe32(bytes + 1, address);
    PutBe32(bytes + 5, count);
    return SendEchoed(bytes, command == kCmdJump ? 5 : 9);
}

std::int32_t BootSession::SendPiece(std::uint32_t address, const std::uint8_t* data,
                                    std::size_t count) {
    const auto words = static_cast<std::uint32_t>(count / 2);
    // Write command, data and checksum command go out as one echoed stream: the
    // piece waits for one turnaround, its checksum, instead of one per command.
    std::uint8_t stream[9 + boot::kAgentPiece + 9];
    const auto command = [&](std::uint8_t* at, std::uint8_t code) {
        at[0] = code;
        PutBe32(at + 1, address);
        PutBe32(at + 5, words);
    };
    command(stream, kCmdWrite16);
    std::memcpy(stream + 9, data, count);
    command(stream + 9 + count, kCmdChecksum);
    if (const std::int32_t r = SendEchoed(stream, 9 + count + 9)) return r;
    std::uint8_t answer[2];
    if (const std::int32_t r = ReadExactly(answer, 2, m_timeouts.echo, kDownloadChecksumTimeout))
        return r;
    std::uint16_t expected = 0;
    for (std::size_t i = 0; i + 1 < count; i += 2)
        expected ^= static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]);
    const auto got = static_cast<std::uint16_t>(answer[0] << 8 | answer[1]);
    if (got != expected) {
        TraceFormat("boot: piece at 0x%08X: checksum 0x%04X, expected 0x%04X",
                    static_cast<unsigned>(address), got, expected);
        return kDownloadChecksumMismatch;
    }
    TraceFormat("boot: piece at 0x%08X, %u bytes, checksum 0x%04X checked",
                static_cast<unsigned>(address), static_cast<unsigned>(count), got);
    return 0;
}

std::int32_t BootSession::LoadAgent(const std::vector<std::uint8_t>& agent,
                                    const Progress& progress, AgentReport& report) {
    // The boot ROM stores 16-bit words with their bytes swapped.
    std::vector<std::uint8_t> swapped(agent);
    if (swapped.size() % 2 != 0) swapped.push_back(0x00);
    for (std::size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);

    const auto total = static_cast<std::uint32_t>(swapped.size());
    for (std::uint32_t offset = 0; offset < total;
         offset += static_cast<std::uint32_t>(boot::kAgentPiece)) {
        const std::size_t n = std::min<std::size_t>(boot::kAgentPiece, total - offset);
        if (const std::int32_t r = SendPiece(boot::kAgentAddress + offset, &swapped[offset], n))
            return r;
        if (progress) progress(offset + static_cast<std::uint32_t>(n), total);
    }
    if (const std::int32_t r = BootCommand(kCmdJump, boot::kAgentAddress, 0)) return r;
    TraceFormat("boot: jump to 0x%08X", static_cast<unsigned>(boot::kAgentAddress));

    std::uint8_t bytes[kAgentReportSize];
    if (const std::int32_t r =
            ReadExactly(bytes, sizeof bytes, m_timeouts.report, kDownloadNoReport))
        return r;
    report = *ParseAgentReport(bytes, sizeof bytes);
    TraceFormat(
        "agent: report sync 0x%02X, version 0x%04X, flash id 0x%02X, flash %u bytes, "
        "maker 0x%04X, device 0x%04X, extended 0x%04X 0x%04X, SRAM %u bytes",
        report.sync, report.version, report.flashId, static_cast<unsigned>(report.flashSize),
        report.manufacturer, report.device, report.extended1, report.extended2,
        static_cast<unsigned>(report.sramSize));
    return 0;
}

std::int32_t BootSession::TrySpeed(std::uint8_t index, std::uint32_t baud, bool& accepted) {
    accepted = false;
    const std::uint8_t command[3] = {kCmdSetSpeed, index, 0};
    if (!m_line.Write(command, sizeof command)) return kDownloadPortLost;
    std::uint8_t byte = 0;
    if (const std::int32_t r = ReadByte(byte, m_timeouts.answer, kDownloadSpeedTimeout)) return r;
    if (byte == kNak) {
        TraceFormat("agent: %u bit/s refused", static_cast<unsigned>(baud));
        // An agent that does not know the command may NAK each of its bytes.
        DiscardUntilQuiet();
        return 0;
    }
    if (byte != kAck) return kDownloadSpeedUnexpected;
    if (const std::int32_t r =
            Expect(kSpeedReady, m_timeouts.answer, kDownloadSpeedTimeout, kDownloadSpeedUnexpected))
        return r;
    // From here on the agent talks at the new speed: the line must follow.
    if (!m_line.SetBaud(baud)) return kDownloadSpeedSwitchFailed;
    std::int32_t r = Expect(kSpeedDone, m_timeouts.answer, kDownloadSpeedSwitchFailed,
                            kDownloadSpeedSwitchFailed);
    for (const std::uint8_t echo : {kSync, kAck}) {
        if (r != 0) break;
        if (!m_line.Write(&echo, 1)) return kDownloadPortLost;
        r = Expect(echo, m_timeouts.answer, kDownloadSpeedSwitchFailed, kDownloadSpeedSwitchFailed);
    }
    if (r == 0) accepted = true;
    TraceFormat(r == 0 ? "agent: line switched to %u bit/s" : "agent: switch to %u bit/s failed",
                static_cast<unsigned>(baud));
    return r;
}

std::int32_t BootSession::SwitchToFastestSpeed(std::uint32_t& chosenBaud) {
    struct Speed {
        std::uint8_t index;
        std::uint32_t baud;
    };
    static constexpr Speed kSpeeds[] = {{1, 921600}, {2, 460800}, {3, 230400}};
    chosenBaud = boot::kBootBaud;
    for (const Speed& s : kSpeeds) {
        if (!m_line.SupportsBaud(s.baud)) continue;
        bool accepted = false;
        if (const std::int32_t r = TrySpeed(s.index, s.baud, accepted)) return r;
        if (accepted) {
            chosenBaud = s.baud;
            return 0;
        }
    }
    TraceFormat("agent: no faster speed; staying at %u bit/s", static_cast<unsigned>(chosenBaud));
    return 0;
}

std::int32_t BootSession::SetMemoryBlock(std::uint32_t start, std::uint32_t length) {
    std::uint8_t command[10] = {kCmdMemoryBlock, 1};
    PutBe32(command + 2, start);
    PutBe32(command + 6, start + length - 1);
    if (!m_line.Write(command, sizeof command)) return kDownloadPortLost;
    if (const std::int32_t r =
            Expect(kAck, m_timeouts.answer, kDownloadBlockTimeout, kDownloadBlockRefused))
        return r;
    // One further byte whose meaning is not known; it must come, whatever it is.
    std::uint8_t byte = 0;
    if (const std::int32_t r = ReadByte(byte, m_timeouts.answer, kDownloadBlockTimeout)) return r;
    TraceFormat("agent: memory block 0x%08X..0x%08X accepted (then 0x%02X)",
                static_cast<unsigned>(start), static_cast<unsigned>(start + length - 1), byte);
    return 0;
}

std::int32_t BootSession::WriteImage(const std::vector<std::uint8_t>& image,
                                     const Progress& progress) {
    std::uint8_t command[5] = {kCmdWrite};
    PutBe32(command + 1, boot::kPacketSize);
    if (!m_line.Write(command, sizeof command)) return kDownloadPortLost;
    if (const std::int32_t r =
            Expect(kAck, m_timeouts.answer, kDownloadEraseTimeout, kDownloadEraseRefused))
        return r;
    if (const std::int32_t r =
            Expect(kAck, m_timeouts.erase, kDownloadEraseTimeout, kDownloadEraseRefused))
        return r;
    TraceFormat("agent: block erased");

    const auto total = static_cast<std::uint32_t>(image.size());
    std::vector<std::uint8_t> packet;
    packet.reserve(boot::kPacketSize + 2);
    for (std::uint32_t offset = 0; offset < total; offset += boot::kPacketSize) {
        const std::uint32_t n = std::min(boot::kPacketSize, total - offset);
        packet.assign(image.begin() + offset, image.begin() + offset + n);
        std::uint16_t sum = 0;
        for (std::uint32_t i = 0; i < n; ++i) sum = static_cast<std::uint16_t>(sum + packet[i]);
        packet.push_back(static_cast<std::uint8_t>(sum >> 8));
        packet.push_back(static_cast<std::uint8_t>(sum));
        // One turnaround per packet: the whole packet, then its one answer byte.
        for (int attempt = 0;; ++attempt) {
            if (!m_line.Write(packet.data(), packet.size())) return kDownloadPortLost;
            std::uint8_t answer = 0;
            if (const std::int32_t r = ReadByte(answer, m_timeouts.answer, kDownloadPacketTimeout))
                return r;
            if (answer == kContinue) break;
            const std::uint32_t number = offset / boot::kPacketSize;
            if (answer != kNak) {
                TraceFormat("agent: packet %u answered 0x%02X", static_cast<unsigned>(number),
                            answer);
                return kDownloadPacketUnexpected;
            }
            TraceFormat("agent: packet %u NAKed (%d resends so far)", static_cast<unsigned>(number),
                        attempt);
            if (attempt == kPacketResends) return kDownloadPacketRefused;
        }
        if (const std::uint32_t number = offset / boot::kPacketSize;
            number % kTracePacketEvery == 0 || offset + n == total) {
            TraceFormat("agent: packet %u of %u continued", static_cast<unsigned>(number),
                        static_cast<unsigned>((total + boot::kPacketSize - 1) / boot::kPacketSize));
        }
        if (progress) progress(offset + n, total);
    }
    for (int i = 0; i < 2; ++i) {
        if (const std::int32_t r =
                Expect(kAck, m_timeouts.answer, kDownloadFinalTimeout, kDownloadFinalUnexpected))
            return r;
    }
    TraceFormat("agent: final ACK ACK");
    return 0;
}

std::int32_t BootSession::Restart() {
    TraceFormat("agent: restart into the firmware");
    return m_line.Write(&kCmdRestart, 1) ? 0 : kDownloadPortLost;
}

}  // namespace skylift
