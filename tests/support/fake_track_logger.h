#pragma once
// A logger's firmware behind the serial seam, for the track log's tests: it
// answers the log commands from a memory of its own, as the log protocol
// describes, and lets a test spoil chosen answers. Everything written to it is
// kept, so a test can see which commands went out.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/serial_port_api.h"
#include "device/track_log_sentences.h"

namespace skylift::test {

class FakeTrackLogger : public SerialPortApi {
  public:
    std::string portName = "COM3";
    std::vector<std::uint8_t> memory;  // the whole flash
    std::uint32_t writeAddress = 0;
    std::uint32_t status = 0x106;  // logging on, stop when full, enabled
    std::optional<std::string> flashId = "C22015C2";
    bool unsupported = false;      // every log command: "$PMTK001,182,1"
    bool silent = false;           // nothing answers at all
    bool refusesSpeed = false;     // the driver refuses every line speed
    bool chatter = false;          // a $GPGGA before every answer
    std::size_t readPiece = 4096;  // most bytes one read hands out
    // Called with every memory answer (numbered from 0) before it is queued; it
    // may change the text or return nothing to drop it. The acknowledgement of a
    // read is queued either way.
    std::function<std::optional<std::string>(int answer, std::string line)> spoil;
    // Reads fail from this memory answer on, as when the port vanishes.
    int vanishAtAnswer = -1;
    // Called when a memory read is asked for; a test uses it to act mid-read.
    std::function<void(std::uint32_t address)> onRead;
    // The firmware's line speed: it hears and answers only a host at the same one.
    std::uint32_t speed = 38400;
    bool speedUnsupported = false;  // "$PMTK251" is ignored
    // Memory answers sent above 38400 bit/s from this one on (numbered from 0) are
    // corrupt; -1: none.
    int garbleFastFrom = -1;
    bool dropReadAcks = false;  // memory reads are never acknowledged

    explicit FakeTrackLogger(std::uint32_t flashSize = 0x200000) : memory(flashSize, 0xFF) {}

    std::uint32_t HostSpeed() const {
        std::lock_guard lock(m_mutex);
        return m_baud;
    }

    // Sentences received, without their checksum and line end.
    std::vector<std::string> Received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    int MemoryAnswers() const {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }
    bool IsOpen() const {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

    PortHandle Open(const std::string& name) override {
        std::lock_guard lock(m_mutex);
        if (name != portName || m_open) return kInvalidPortHandle;
        m_open = true;
        return 0x200;
    }
    bool ConfigureLine(PortHandle, std::uint32_t baud) override {
        std::lock_guard lock(m_mutex);
        if (refusesSpeed) return false;
        m_baud = baud;
        return true;
    }
    bool SetupQueues(PortHandle, std::uint32_t, std::uint32_t) override { return true; }
    bool SetNonWaitingTimeouts(PortHandle) override { return true; }
    bool Read(PortHandle, std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override {
        std::lock_guard lock(m_mutex);
        *got = 0;
        if (m_vanished) return false;
        const std::size_t n = std::min({std::size_t{count}, readPiece, m_incoming.size()});
        std::copy(m_incoming.begin(), m_incoming.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        m_incoming.erase(0, n);
        *got = static_cast<std::uint32_t>(n);
        return true;
    }
    bool Write(PortHandle, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t* written) override {
        std::function<void(std::uint32_t)> hook;
        std::optional<std::uint32_t> readAt;
        {
            std::lock_guard lock(m_mutex);
            *written = 0;
            if (m_vanished) return false;
            *written = count;
            // At another speed than the firmware's the bytes arrive as noise.
            if (m_baud != speed) return true;
            m_line.append(reinterpret_cast<const char*>(buffer), count);
            for (std::size_t end; (end = m_line.find("\r\n")) != std::string::npos;) {
                const std::string sentence = m_line.substr(0, end);
                m_line.erase(0, end + 2);
                if (auto at = Answer(sentence)) readAt = at;
            }
            *written = count;
            hook = onRead;
        }
        if (hook && readAt) hook(*readAt);
        return true;
    }
    bool Purge(PortHandle) override {
        std::lock_guard lock(m_mutex);
        m_incoming.clear();
        return true;
    }
    bool Close(PortHandle) override {
        std::lock_guard lock(m_mutex);
        m_open = false;
        return true;
    }

  private:
    void Queue(const std::string& body) {
        if (chatter) m_incoming += NmeaSentence("GPGGA,120000.000,4807.038,N,01131.000,E,1,08");
        m_incoming += NmeaSentence(body);
    }

    // Answers one sentence; the address of a memory read, when it was one.
    std::optional<std::uint32_t> Answer(const std::string& sentence) {
        const auto body = CheckedSentenceBody(sentence);
        if (!body) return std::nullopt;
        m_received.emplace_back(*body);
        if (silent) return std::nullopt;
        if (*body == "PMTK000") {
            Queue("PMTK001,0,3");
            return std::nullopt;
        }
        if (body->substr(0, 8) == "PMTK251," && !speedUnsupported) {
            speed = static_cast<std::uint32_t>(std::stoul(std::string(body->substr(8))));
            return std::nullopt;
        }
        if (body->substr(0, 8) != "PMTK182,") return std::nullopt;
        if (unsupported) {
            Queue("PMTK001,182,1");
            return std::nullopt;
        }
        const std::string command(body->substr(8));
        char text[64];
        if (command == "2,7") {
            std::snprintf(text, sizeof text, "PMTK182,3,7,%u", status);
        } else if (command == "2,8") {
            std::snprintf(text, sizeof text, "PMTK182,3,8,%08X", writeAddress);
        } else if (command == "2,9") {
            if (!flashId) {
                Queue("PMTK001,182,2,1");
                return std::nullopt;
            }
            std::snprintf(text, sizeof text, "PMTK182,3,9,%s", flashId->c_str());
        } else if (command == "4" || command == "5") {
            status = command == "4" ? (status | 0x02) : (status & ~0x02u);
            Queue("PMTK001,182," + command + ",3");
            return std::nullopt;
        } else if (command.rfind("7,", 0) == 0) {
            return Read(command);
        } else {
            Queue("PMTK001,182," + command.substr(0, command.find(',')) + ",0");
            return std::nullopt;
        }
        Queue(text);
        Queue("PMTK001,182,2,3");
        return std::nullopt;
    }

    std::uint32_t Read(const std::string& command) {
        unsigned address = 0, length = 0;
        if (std::sscanf(command.c_str(), "7,%8X,%8X", &address, &length) != 2 ||
            address + length > memory.size()) {
            Queue("PMTK001,182,7,0");
            return address;
        }
        for (unsigned at = address; at < address + length;) {
            const unsigned size = std::min(0x800u, address + length - at);
            const int answer = m_answers++;
            if (vanishAtAnswer >= 0 && answer >= vanishAtAnswer) {
                m_vanished = true;
                return address;
            }
            char head[32];
            std::snprintf(head, sizeof head, "PMTK182,8,%08X,", at);
            std::string body = head;
            for (unsigned i = 0; i < size; ++i) {
                std::snprintf(head, sizeof head, "%02X", memory[at + i]);
                body += head;
            }
            std::optional<std::string> line = NmeaSentence(body);
            line->resize(line->size() - 2);  // the line end goes on after spoiling
            if (spoil) line = spoil(answer, *line);
            if (line && speed > 38400 && garbleFastFrom >= 0 && answer >= garbleFastFrom)
                (*line)[line->size() / 2] ^= 0x01;
            if (line) m_incoming += *line + "\r\n";
            at += size;
        }
        if (!dropReadAcks) Queue("PMTK001,182,7,3");
        return address;
    }

    mutable std::mutex m_mutex;
    bool m_open = false;
    bool m_vanished = false;
    std::uint32_t m_baud = 0;
    std::string m_line;
    std::string m_incoming;
    std::vector<std::string> m_received;
    int m_answers = 0;
};

// The flash id of the 256 KB part (0x40000 bytes) the tests' loggers mostly carry.
inline constexpr char kTestFlashId[] = "C22012C2";

// Sets logger up as one holding a track log up to writeAddress: memory[i] is
// pattern(i) over the whole flash, and the flash tells kTestFlashId.
template <typename Pattern>
void HoldTrackLog(FakeTrackLogger& logger, std::uint32_t writeAddress, Pattern pattern) {
    for (std::size_t i = 0; i < logger.memory.size(); ++i)
        logger.memory[i] = static_cast<std::uint8_t>(pattern(i));
    logger.flashId = kTestFlashId;
    logger.writeAddress = writeAddress;
}

// The same track log in another logger: memory, flash id and write address.
inline void CopyTrackLog(const FakeTrackLogger& from, FakeTrackLogger& to) {
    to.memory = from.memory;
    to.flashId = from.flashId;
    to.writeAddress = from.writeAddress;
}

// The addresses of the memory reads among the sentences sent, in order.
inline std::vector<std::uint32_t> ReadAddresses(const std::vector<std::string>& sent) {
    std::vector<std::uint32_t> reads;
    for (const auto& body : sent) {
        unsigned address = 0, length = 0;
        if (std::sscanf(body.c_str(), "PMTK182,7,%8X,%8X", &address, &length) == 2)
            reads.push_back(address);
    }
    return reads;
}

}  // namespace skylift::test
