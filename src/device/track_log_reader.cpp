#include "device/track_log_reader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "device/track_log_layout.h"
#include "device/track_log_sentences.h"
#include "framework/trace.h"
#include "tool/logger_sentences.h"

namespace skylift {

namespace {

// Bytes looked at after the current sector to tell whether an overwrite-mode
// log has wrapped: its next sector then holds an older sector's header.
constexpr std::uint32_t kWrapProbeBytes = 16;

constexpr int kLogCommandRead = 7;
constexpr int kLogCommandQuery = 2;
constexpr int kLogCommandStart = 4;
constexpr int kLogCommandStop = 5;

using log_layout::Hex;

}  // namespace

int TrackLogProgress::Percent() const {
    if (bytesTotal == 0) return 0;
    return static_cast<int>(std::uint64_t{bytesRead} * 100 / bytesTotal);
}

std::string FormatTrackLogProgress(const TrackLogProgress& progress) {
    char text[96];
    int length = std::snprintf(text, sizeof text, "%u KB of %u KB", progress.bytesRead / 1024,
                               progress.bytesTotal / 1024);
    std::string line = length > 0 ? text : "";
    if (progress.lineSpeed > 0) line += " at " + std::to_string(progress.lineSpeed) + " bit/s";
    if (progress.bytesPerSecond > 0) {
        std::snprintf(text, sizeof text, ", %.1f KB/s, %u:%02u left",
                      progress.bytesPerSecond / 1024.0, progress.secondsLeft / 60,
                      progress.secondsLeft % 60);
        line += text;
    }
    if (progress.bytesKept > 0)
        line += "; " + std::to_string(progress.bytesKept / 1024) + " KB kept from the earlier file";
    return line;
}

struct TrackLogReader::Request {
    std::uint32_t expected = 0;  // the address the next answer must start at
    std::uint32_t end = 0;
    bool ackSeen = false;
    bool dataSeen = false;
    std::string problem;
};

TrackLogReader::TrackLogReader(SerialPortApi& serial, Clock& clock, TrackLogReaderOptions options)
    : m_serial(serial), m_clock(clock), m_options(options) {
    // Requests are even and within one answer's size, or the checks would refuse
    // every answer.
    m_options.requestBytes =
        std::clamp<std::uint32_t>(m_options.requestBytes & ~1u, 2, kMaxLogAnswerBytes);
    if (m_options.pollMs == 0) m_options.pollMs = 1;
    m_nowMs = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
}

bool TrackLogReader::Send(const std::string& body) {
    const std::string line = NmeaSentence(body);
    std::uint32_t written = 0;
    return m_serial.Write(m_port, reinterpret_cast<const std::uint8_t*>(line.data()),
                          static_cast<std::uint32_t>(line.size()), &written) &&
           written == line.size();
}

TrackLogReader::Wait TrackLogReader::Pump(
    const std::function<Step(const SentenceAssembler::Line&)>& handle) {
    std::uint32_t idleMs = 0;
    // A line that never stops (noise at the wrong speed, say) has no idle time:
    // twice what the line carries in the timeout ends the wait as well.
    const std::uint64_t byteBudget =
        2 * std::uint64_t{m_speed} / 10 * m_options.answerTimeoutMs / 1000 + 2 * 4096;
    std::uint64_t bytes = 0;
    for (;;) {
        while (const auto line = m_lines.Next()) {
            switch (handle(*line)) {
                case Step::kDone:
                    return Wait::kDone;
                case Step::kProgress:
                    idleMs = 0;
                    bytes = 0;
                    break;
                case Step::kIgnore:
                    break;
            }
        }
        if (m_cancel != nullptr && m_cancel->load() && !m_finishing) return Wait::kCancelled;
        const std::span<std::uint8_t> room = m_lines.Room();
        std::uint32_t got = 0;
        if (!m_serial.Read(m_port, room.data(),
                           static_cast<std::uint32_t>(std::min<std::size_t>(room.size(), 4096)),
                           &got)) {
            m_lost = true;
            return Wait::kLost;
        }
        if (got > 0) {
            m_lines.Commit(got);
            bytes += got;
            if (bytes > byteBudget) return Wait::kTimeout;
            continue;
        }
        if (idleMs >= m_options.answerTimeoutMs) return Wait::kTimeout;
        m_clock.SleepMs(m_options.pollMs);
        idleMs += m_options.pollMs;
    }
}

void TrackLogReader::Discard() {
    m_serial.Purge(m_port);
    m_lines.Clear();
    m_acksOwed = 0;
}

void TrackLogReader::Fail(TrackLogReading& reading, Wait wait, const std::string& what) {
    if (m_unsupported) {
        reading.status = TrackLogStatus::kUnsupported;
        reading.reason = "this logger's log cannot be read (it does not know the log commands)";
        return;
    }
    switch (wait) {
        case Wait::kCancelled:
            reading.status = TrackLogStatus::kCancelled;
            reading.reason = "the read was cancelled";
            return;
        case Wait::kLost:
            reading.status = TrackLogStatus::kFailed;
            reading.reason = "the port was lost while the log was read";
            return;
        case Wait::kTimeout:
        case Wait::kDone:
            reading.status = TrackLogStatus::kFailed;
            reading.reason = what;
            return;
    }
}

bool TrackLogReader::Query(LogQuery query, std::string& value) {
    const std::string body = LogQueryBody(static_cast<int>(query));
    Wait wait = Wait::kTimeout;
    for (int attempt = 0; attempt <= m_options.retries; ++attempt) {
        if (!Send(body)) {
            m_lost = true;
            m_lastWait = Wait::kLost;
            return false;
        }
        bool answered = false;
        bool refused = false;
        bool acknowledged = false;
        wait = Pump([&](const SentenceAssembler::Line& line) {
            const auto checked = CheckedSentenceBody(line.text);
            if (!checked) return Step::kIgnore;
            if (const auto field = LogQueryValue(*checked, query)) {
                value = std::string(*field);
                answered = true;
                return Step::kDone;
            }
            const auto ack = ParseLogAck(*checked);
            if (!ack || (ack->command != kLogCommandQuery && ack->command != -1)) {
                return Step::kIgnore;
            }
            if (ack->flag == kAckUnsupported) {
                // A firmware without log commands names none; one that lacks only
                // this query names the query command.
                if (ack->command == -1) m_unsupported = true;
                refused = true;
                return Step::kDone;
            }
            if (ack->flag != kAckDone) {
                refused = true;
                return Step::kDone;
            }
            // The value usually comes first; give it the time of one more answer,
            // once (a line repeating the acknowledgement must not wait forever).
            if (acknowledged) return Step::kIgnore;
            acknowledged = true;
            return Step::kProgress;
        });
        if (answered) return true;
        if (m_unsupported || wait == Wait::kLost || wait == Wait::kCancelled) break;
        if (refused && query == LogQuery::kFlashId) break;
    }
    m_lastWait = wait;
    return false;
}

bool TrackLogReader::Command(int command) {
    const std::string body = LogCommandBody(command);
    for (int attempt = 0; attempt <= m_options.retries; ++attempt) {
        if (!Send(body)) {
            m_lost = true;
            m_lastWait = Wait::kLost;
            return false;
        }
        int flag = -1;
        const Wait wait = Pump([&](const SentenceAssembler::Line& line) {
            const auto checked = CheckedSentenceBody(line.text);
            if (!checked) return Step::kIgnore;
            const auto ack = ParseLogAck(*checked);
            if (!ack || (ack->command != command && ack->command != -1)) return Step::kIgnore;
            if (ack->command == -1 && ack->flag == kAckUnsupported) m_unsupported = true;
            flag = ack->flag;
            return Step::kDone;
        });
        m_lastWait = wait;
        if (flag == kAckDone) return true;
        if (m_unsupported || wait == Wait::kLost || wait == Wait::kCancelled) return false;
    }
    return false;
}

TrackLogReader::Wait TrackLogReader::ReadRequest(Request& request, std::vector<std::uint8_t>& out,
                                                 bool reportProgress) {
    if (!Send(LogReadBody(request.expected, request.end - request.expected))) {
        m_lost = true;
        return Wait::kLost;
    }
    const Wait wait = Pump([&](const SentenceAssembler::Line& line) {
        if (IsLogDataLine(line.text)) return TakeLogData(line, request, out, reportProgress);
        return TakeReadAck(line, request);
    });
    if (wait == Wait::kTimeout) {
        request.problem = request.ackSeen ? "an acknowledgement without all the answers"
                                          : "no answer within " +
                                                std::to_string(m_options.answerTimeoutMs) + " ms";
    }
    return wait;
}

TrackLogReader::Step TrackLogReader::TakeLogData(const SentenceAssembler::Line& line,
                                                 Request& request, std::vector<std::uint8_t>& out,
                                                 bool reportProgress) {
    if (line.overlong) {
        request.problem = DescribeLogDataError(LogDataError::kTooLong);
        return Step::kDone;
    }
    LogData data;
    const LogDataError error = ParseLogData(line.text, data, m_answer.data());
    if (error != LogDataError::kNone) {
        request.problem = DescribeLogDataError(error);
        return Step::kDone;
    }
    if (data.address != request.expected) {
        request.problem =
            "an answer from " + Hex(data.address) + " where " + Hex(request.expected) + " was due";
        return Step::kDone;
    }
    if (data.length > request.end - request.expected) {
        request.problem = "an answer beyond the range asked for";
        return Step::kDone;
    }
    request.dataSeen = true;
    out.insert(out.end(), m_answer.begin(),
               m_answer.begin() + static_cast<std::ptrdiff_t>(data.length));
    request.expected += static_cast<std::uint32_t>(data.length);
    if (reportProgress) ReportProgress(static_cast<std::uint32_t>(out.size()));
    // All the data is in: its acknowledgement, still to come, is not waited for.
    if (request.expected == request.end && !request.ackSeen) ++m_acksOwed;
    return request.expected == request.end ? Step::kDone : Step::kProgress;
}

TrackLogReader::Step TrackLogReader::TakeReadAck(const SentenceAssembler::Line& line,
                                                 Request& request) {
    if (line.overlong) return Step::kIgnore;
    const auto checked = CheckedSentenceBody(line.text);
    if (!checked) return Step::kIgnore;
    const auto ack = ParseLogAck(*checked);
    if (!ack) return Step::kIgnore;
    if (ack->command == -1 && ack->flag == kAckUnsupported) {
        m_unsupported = true;
        return Step::kDone;
    }
    if (ack->command != kLogCommandRead) return Step::kIgnore;
    // The late acknowledgement of a read that ended on its data.
    if (ack->flag == kAckDone && m_acksOwed > 0 && !request.dataSeen) {
        --m_acksOwed;
        return Step::kIgnore;
    }
    // Only the first acknowledgement counts: repeated ones are no progress.
    if (request.ackSeen) return Step::kIgnore;
    request.ackSeen = true;
    if (ack->flag == kAckUnsupported) {
        m_unsupported = true;
        return Step::kDone;
    }
    if (ack->flag != kAckDone) {
        request.problem = "a refusal of the request (flag " + std::to_string(ack->flag) + ")";
        return Step::kDone;
    }
    return request.expected == request.end ? Step::kDone : Step::kProgress;
}

void TrackLogReader::ReportProgress(std::uint32_t bytesHeld) {
    if (!m_progress) return;
    const std::uint32_t bytesRead = bytesHeld - std::min(bytesHeld, m_bytesKept);
    TrackLogProgress progress;
    progress.bytesRead = bytesRead;
    progress.bytesTotal = m_bytesTotal;
    progress.lineSpeed = m_speed;
    progress.bytesKept = m_bytesKept;
    progress.elapsedMs = m_nowMs() - m_readStartMs;
    if (progress.elapsedMs > 0 && bytesRead > 0) {
        progress.bytesPerSecond =
            static_cast<double>(bytesRead) * 1000.0 / static_cast<double>(progress.elapsedMs);
        progress.secondsLeft = static_cast<std::uint32_t>(
            static_cast<double>(m_bytesTotal - bytesRead) / progress.bytesPerSecond + 0.5);
    }
    m_progress(progress);
}

bool TrackLogReader::ReadMemory(std::uint32_t start, std::uint32_t end,
                                std::vector<std::uint8_t>& out, TrackLogReading& reading,
                                bool reportProgress) {
    std::uint32_t next = start;
    int attempts = 0;
    while (next < end) {
        const std::uint32_t sectorEnd = (next / kLogSectorSize + 1) * kLogSectorSize;
        Request request;
        request.expected = next;
        request.end = std::min({end, sectorEnd, next + m_options.requestBytes});
        const Wait wait = ReadRequest(request, out, reportProgress);
        const bool progressed = request.expected > next;
        next = request.expected;
        if (request.problem.empty() && wait == Wait::kDone && !m_unsupported) {
            attempts = 0;
            continue;
        }
        if (m_unsupported || wait == Wait::kLost || wait == Wait::kCancelled) {
            Fail(reading, wait, "reading the log at " + Hex(next));
            return false;
        }
        if (progressed) attempts = 0;
        if (++attempts > m_options.retries && m_speed != m_options.baud) {
            // Nothing of the spoilt answers was kept: the read goes on from next.
            Discard();
            if (!FallBackToFirmwareSpeed(reading)) return false;
            attempts = 0;
            continue;
        }
        if (attempts > m_options.retries) {
            Fail(reading, Wait::kDone,
                 "the log could not be read at " + Hex(next) + ": " + request.problem +
                     ", also after " + std::to_string(m_options.retries) + " retries");
            return false;
        }
        // The rest of a spoilt answer must not be taken for the answer to the retry.
        if (!request.ackSeen) {
            const Wait settled = Pump([](const SentenceAssembler::Line& line) {
                const auto checked = CheckedSentenceBody(line.text);
                const auto ack = checked ? ParseLogAck(*checked) : std::nullopt;
                return ack && ack->command == kLogCommandRead ? Step::kDone : Step::kIgnore;
            });
            if (settled == Wait::kLost || settled == Wait::kCancelled) {
                Fail(reading, settled, "reading the log at " + Hex(next));
                return false;
            }
        }
        Discard();
        ++reading.retries;
    }
    return true;
}

TrackLogReading TrackLogReader::Read(const std::string& portName) { return Run(portName, false); }

TrackLogReading TrackLogReader::TurnLoggingBackOn(const std::string& portName) {
    return Run(portName, true);
}

TrackLogReading TrackLogReader::Run(const std::string& portName, bool onlyLogging) {
    TrackLogReading reading;
    m_onlyLogging = onlyLogging;
    m_statusRead = false;
    m_unsupported = false;
    m_lost = false;
    m_finishing = false;
    m_acksOwed = 0;
    m_speed = m_options.baud;
    m_bytesKept = 0;
    m_lines.Clear();
    m_port = m_serial.Open(portName);
    if (m_port == kInvalidPortHandle) {
        m_port = 0;
        reading.status = TrackLogStatus::kPortUnavailable;
        reading.reason = "the port " + portName + " cannot be opened";
        return reading;
    }
    if (m_serial.ConfigureLine(m_port, m_options.baud)) {
        m_serial.SetupQueues(m_port, kInQueueSize, kOutQueueSize);
        m_serial.SetNonWaitingTimeouts(m_port);
        Discard();
        ReadLog(portName, reading);
    } else {
        // Nothing sent: at another speed no logger could have answered.
        reading.status = TrackLogStatus::kFailed;
        reading.reason = "the port " + portName + " refused the line speed of " +
                         std::to_string(m_options.baud) + " bit/s";
    }
    Finish(reading);
    return reading;
}

void TrackLogReader::ReadLog(const std::string& portName, TrackLogReading& reading) {
    bool overwriting = false;
    if (!ReadStatus(portName, reading, overwriting)) return;
    if (m_onlyLogging) {
        reading.status = TrackLogStatus::kComplete;
        return;
    }
    if (!ReadLayout(reading)) return;
    const std::optional<std::uint32_t> end = UsedEnd(reading, overwriting);
    if (!end) return;

    if (*end > 0 && m_options.lineSpeed != m_options.baud && !SwitchToFasterSpeed(reading)) return;
    reading.data.clear();
    reading.data.reserve(*end);
    const std::optional<std::uint32_t> kept = KeepFromEarlierDump(reading, *end);
    if (!kept) {
        reading.data.clear();
        return;
    }
    // Sectors read again are in the data, but were not kept.
    reading.bytesKept = *kept - reading.sectorsReadAgain * kLogSectorSize;
    m_bytesKept = *kept;
    m_bytesTotal = *end - *kept;
    m_readStartMs = m_nowMs();
    ReportProgress(*kept);
    if (!ReadMemory(*kept, *end, reading.data, reading, true)) {
        reading.data.clear();
        return;
    }
    reading.lineSpeed = m_speed;
    reading.status = TrackLogStatus::kComplete;
}

bool TrackLogReader::ReadStatus(const std::string& portName, TrackLogReading& reading,
                                bool& overwriting) {
    std::string value;
    bool answered = Query(LogQuery::kStatus, value);
    if (!answered && !m_unsupported && m_lastWait == Wait::kTimeout) {
        // A logger an interrupted read left at a faster speed hears nothing at its own.
        if (FindLoggerLeftFast(reading)) answered = Query(LogQuery::kStatus, value);
    }
    if (!answered) {
        if (!m_unsupported && m_lastWait == Wait::kTimeout) {
            reading.status = TrackLogStatus::kNoLogger;
            reading.reason = "no logger answers on " + portName;
            return false;
        }
        Fail(reading, m_lastWait, "the logger did not report its log's status");
        return false;
    }
    const auto status = ParseDecimalField(value);
    if (!status) {
        Fail(reading, Wait::kDone, "the logger reported its log's status as \"" + value + "\"");
        return false;
    }
    overwriting = (*status & kLogStatusStopWhenFull) == 0;
    m_statusRead = true;
    bool logging = (*status & kLogStatusLogging) != 0;
    if (!logging && m_notes != nullptr && m_notes->Noted(m_noteKey)) {
        // A read killed before its end left logging off: on again before anything else.
        if (!Command(kLogCommandStart)) {
            m_statusRead = false;  // the note stays for the next try
            Fail(reading, m_lastWait,
                 "logging was left off by an interrupted read and could not be turned back on");
            return false;
        }
        reading.loggingLeftOffTurnedOn = true;
        logging = true;
    }
    if (m_onlyLogging) return true;
    if (logging) {
        reading.loggingWasOn = true;
        if (m_notes != nullptr && !m_notes->Note(m_noteKey))
            Trace("log: the stop of logging could not be noted in the state folder");
        // The write address is reliable only while logging is stopped.
        if (!Command(kLogCommandStop)) {
            Fail(reading, m_lastWait, "logging could not be stopped for the read");
            return false;
        }
    }
    return true;
}

bool TrackLogReader::ReadLayout(TrackLogReading& reading) {
    std::string value;
    if (!Query(LogQuery::kWriteAddress, value)) {
        Fail(reading, m_lastWait, "the logger did not report its log's write address");
        return false;
    }
    const auto writeAddress = ParseHexField(value);
    if (!writeAddress) {
        Fail(reading, Wait::kDone,
             "the logger reported its log's write address as \"" + value + "\"");
        return false;
    }
    reading.writeAddress = *writeAddress;

    reading.flashSize = kAssumedFlashSize;
    reading.flashSizeAssumed = true;
    if (Query(LogQuery::kFlashId, value)) {
        if (const auto size = FlashSizeOfId(value)) {
            reading.flashSize = *size;
            reading.flashSizeAssumed = false;
        }
    } else if (m_unsupported || m_lastWait == Wait::kLost || m_lastWait == Wait::kCancelled) {
        Fail(reading, m_lastWait, "asking for the flash size");
        return false;
    }
    if (reading.writeAddress > reading.flashSize) {
        Fail(reading, Wait::kDone,
             "the logger reports its write address " + Hex(reading.writeAddress) +
                 " beyond its flash of " + std::to_string(reading.flashSize) + " bytes");
        return false;
    }
    return true;
}

std::optional<std::uint32_t> TrackLogReader::UsedEnd(TrackLogReading& reading, bool overwriting) {
    // The used part: up to the write address (requests are even). Behind it the
    // sector is erased, and the converters read a dump of any length.
    std::uint32_t end =
        std::min<std::uint32_t>(reading.flashSize, (reading.writeAddress + 1) & ~1u);
    const std::uint32_t sectorEnd = std::min<std::uint32_t>(
        reading.flashSize, (reading.writeAddress / kLogSectorSize + 1) * kLogSectorSize);
    const auto roomFor = [&](std::uint32_t bytes) {
        std::string why;
        if (!m_roomCheck || m_roomCheck(bytes, &why)) return true;
        reading.status = TrackLogStatus::kNoRoom;
        reading.reason = why;
        return false;
    };
    if (!roomFor(end)) return std::nullopt;
    if (overwriting && sectorEnd < reading.flashSize) {
        std::vector<std::uint8_t> probe;
        if (!ReadMemory(sectorEnd, sectorEnd + kWrapProbeBytes, probe, reading, false))
            return std::nullopt;
        reading.wrapped =
            std::any_of(probe.begin(), probe.end(), [](std::uint8_t byte) { return byte != 0xFF; });
        if (reading.wrapped) end = reading.flashSize;
        if (reading.wrapped && !roomFor(end)) return std::nullopt;
    }
    return end;
}

void TrackLogReader::Finish(TrackLogReading& reading) {
    m_finishing = true;
    if (!m_lost) SetFirmwareSpeedBack(reading);
    if (reading.loggingWasOn && !m_lost) {
        reading.loggingRestarted = Command(kLogCommandStart);
    }
    // The note stays only while logging may still be off because of a read.
    const bool leftOff = reading.loggingWasOn && !reading.loggingRestarted;
    if (m_notes != nullptr && m_statusRead && !leftOff) m_notes->Clear(m_noteKey);
    if (!m_lost) m_serial.Purge(m_port);
    m_serial.Close(m_port);
    m_port = 0;
}

}  // namespace skylift
