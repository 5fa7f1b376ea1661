#pragma once
// Reads the logger's track log over the serial seam, as the firmware's log
// commands allow: stops logging while it reads (and turns it back on only if it
// was on), learns the write address and the flash size, and reads the used part
// of the log memory in requests that never cross a sector's boundary. Every
// answer is checked; a bad or missing one is asked for again from the address
// expected, a bounded number of times. It never sends the erase command.
//
// The memory read goes at a faster line speed when the firmware follows the
// switch, falls back to the firmware's own speed when answers go bad, and every
// end sets the firmware back to its own speed. Given an earlier dump of the same
// log, it keeps that dump's complete sectors once the logger still holds them,
// and reads only what follows.
//
// Every wait goes through the clock seam, and timeouts count those waits (so a
// slow system only waits longer). The speed shown is measured by a time source,
// the steady clock unless a test gives its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/logging_off_notes.h"
#include "device/sentence_assembler.h"
#include "device/serial_port_api.h"
#include "device/track_log_sentences.h"
#include "framework/clock.h"

namespace skylift {

enum class TrackLogStatus {
    kComplete,         // data holds the used part of the log memory, checked
    kPortUnavailable,  // the port cannot be opened
    kNoLogger,         // nothing answered the log commands
    kUnsupported,      // the firmware says it has no log commands
    kFailed,           // the log could not be read whole (reason says why)
    kCancelled,        // the caller asked to stop
    kNoRoom,           // the place the log goes cannot take it (reason says why)
};

struct TrackLogReaderOptions {
    std::uint32_t baud = 38400;  // the firmware's own speed
    // The speed asked for the memory read; baud reads at the firmware's own.
    std::uint32_t lineSpeed = 115200;
    // Bytes asked for at a time: the size of one answer, which is what readers
    // in the wild settled on after seeing larger answers come corrupt.
    std::uint32_t requestBytes = 0x800;
    // The longest silence while an answer is due (one answer of 0x800 bytes takes
    // 1.1 s at 38400 bit/s).
    std::uint32_t answerTimeoutMs = 3000;
    // How often a bad or missing answer is asked for again.
    int retries = 3;
    std::uint32_t pollMs = 10;
};

struct TrackLogProgress {
    std::uint32_t bytesRead = 0;
    std::uint32_t bytesTotal = 0;
    std::uint64_t elapsedMs = 0;  // since the memory read began
    double bytesPerSecond = 0;    // 0 until known
    std::uint32_t secondsLeft = 0;
    std::uint32_t lineSpeed = 0;  // bit/s of the read right now, 0 when unknown
    std::uint32_t bytesKept = 0;  // taken from an earlier dump, not counted above
    int Percent() const;
};

// "64 KB of 256 KB at 115200 bit/s, 11.2 KB/s, 1:43 left; 1920 KB kept from the
// earlier file" (KB of 1024 bytes).
std::string FormatTrackLogProgress(const TrackLogProgress& progress);

struct TrackLogReading {
    TrackLogStatus status = TrackLogStatus::kFailed;
    std::string reason;                        // for the user, when not kComplete
    std::vector<std::uint8_t> data;            // the log memory from address 0
    std::uint32_t writeAddress = 0;            // as the logger reported it
    std::uint32_t flashSize = 0;               // named by the chip or assumed
    bool flashSizeAssumed = false;             // the logger did not name its chip
    bool wrapped = false;                      // an overwrite-mode log that has wrapped
    bool loggingWasOn = false;                 // logging was stopped for the read
    bool loggingRestarted = false;             // ... and is on again
    bool loggingLeftOffTurnedOn = false;       // a note said a killed read left it off: on first
    std::uint32_t retries = 0;                 // answers asked for again, in all
    std::uint32_t lineSpeed = 0;               // bit/s the read ended at
    bool fellBack = false;                     // the faster speed was given up
    std::optional<std::uint32_t> foundLeftAt;  // a logger left at this speed, set back
    bool speedRestored = true;                 // the logger answers at its own speed at the end
    std::uint32_t bytesKept = 0;               // from the earlier dump, proved
    std::uint32_t sectorsReadAgain = 0;        // of the earlier dump's, as they did not check
    std::string readAgainReason;               // the first of them, when any
    std::string fullReadReason;                // why an earlier dump was not used, when given one
};

class TrackLogReader {
  public:
    using ProgressCallback = std::function<void(const TrackLogProgress&)>;

    TrackLogReader(SerialPortApi& serial, Clock& clock, TrackLogReaderOptions options = {});

    // Called after every good answer of the memory read.
    void SetProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // Milliseconds from any fixed start, for the speed and the time left.
    void SetTimeSource(std::function<std::uint64_t()> nowMs) { m_nowMs = std::move(nowMs); }
    // Read whenever the reader waits: once true, the read stops (logging is turned
    // back on if it was on) and ends kCancelled.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // An earlier dump of this logger's log: its complete sectors are kept when the
    // logger still holds them. Nothing given: a full read.
    void SetEarlierDump(std::vector<std::uint8_t> earlier) { m_earlier = std::move(earlier); }
    // Asked once the log's size is known (again when a wrapped log turns out to
    // fill the flash), before its memory is read: false, with
    // the reason, ends the read kNoRoom (logging is turned back on).
    using RoomCheck = std::function<bool(std::uint32_t bytes, std::string* reason)>;
    void SetRoomCheck(RoomCheck check) { m_roomCheck = std::move(check); }

    // Where the reader notes that it stopped logging, under key (the port's
    // device): noted before the stop, cleared once logging is on again; a note
    // found with logging off turns logging on first. None given: no notes.
    void SetLoggingOffNotes(LoggingOffNotes* notes, std::string key) {
        m_notes = notes;
        m_noteKey = std::move(key);
    }

    // Opens the port by name, reads the log and closes the port again.
    TrackLogReading Read(const std::string& portName);
    // Only what a read does first: a logger left at a faster speed set back, and
    // logging turned back on when the notes say a killed read left it off. The
    // result is kComplete once the logger answered (loggingLeftOffTurnedOn says
    // whether it was off), and holds no data.
    TrackLogReading TurnLoggingBackOn(const std::string& portName);

  private:
    enum class Step { kIgnore, kProgress, kDone };
    enum class Wait { kDone, kTimeout, kLost, kCancelled };
    struct Request;

    TrackLogReading Run(const std::string& portName, bool onlyLogging);
    void ReadLog(const std::string& portName, TrackLogReading& reading);
    // The steps of ReadLog before the memory read; false when the read cannot go on
    // (reading then says why).
    bool ReadStatus(const std::string& portName, TrackLogReading& reading, bool& overwriting);
    bool ReadLayout(TrackLogReading& reading);
    // The end of the used memory, once a wrap of an overwriting log is checked.
    std::optional<std::uint32_t> UsedEnd(TrackLogReading& reading, bool overwriting);
    bool Send(const std::string& body);
    // Hands every line to handle until it says kDone; gives up after
    // answerTimeoutMs without a line it took as progress.
    Wait Pump(const std::function<Step(const SentenceAssembler::Line&)>& handle);
    // Throws the port's unread input away (after a bad answer).
    void Discard();
    // Each sets m_lastWait when it fails.
    bool Query(LogQuery query, std::string& value);
    bool Command(int command);
    bool ReadMemory(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& out,
                    TrackLogReading& reading, bool reportProgress);
    Wait ReadRequest(Request& request, std::vector<std::uint8_t>& out, bool reportProgress);
    // The lines of one read request: a memory answer, and any other line.
    Step TakeLogData(const SentenceAssembler::Line& line, Request& request,
                     std::vector<std::uint8_t>& out, bool reportProgress);
    Step TakeReadAck(const SentenceAssembler::Line& line, Request& request);
    // bytesHeld: the data so far, kept bytes included.
    void ReportProgress(std::uint32_t bytesHeld);
    // The line speed (track_log_line_speed.cpp): each false with reading failed.
    bool SwitchToFasterSpeed(TrackLogReading& reading);
    bool FallBackToFirmwareSpeed(TrackLogReading& reading);
    bool FindLoggerLeftFast(TrackLogReading& reading);
    void SetFirmwareSpeedBack(TrackLogReading& reading);
    // The earlier dump's bytes kept at the start of reading.data (0 for a full
    // read, with the reason given); nothing when the read failed.
    std::optional<std::uint32_t> KeepFromEarlierDump(TrackLogReading& reading, std::uint32_t end);
    void Finish(TrackLogReading& reading);
    void Fail(TrackLogReading& reading, Wait wait, const std::string& what);

    SerialPortApi& m_serial;
    Clock& m_clock;
    TrackLogReaderOptions m_options;
    ProgressCallback m_progress;
    const std::atomic<bool>* m_cancel = nullptr;
    RoomCheck m_roomCheck;
    std::function<std::uint64_t()> m_nowMs;
    std::optional<std::vector<std::uint8_t>> m_earlier;
    LoggingOffNotes* m_notes = nullptr;
    std::string m_noteKey;
    bool m_onlyLogging = false;  // TurnLoggingBackOn: no stop, no memory read
    bool m_statusRead = false;   // the logger told its log's status

    PortHandle m_port = 0;
    SentenceAssembler m_lines;
    std::array<std::uint8_t, kMaxLogAnswerBytes> m_answer{};
    std::uint64_t m_readStartMs = 0;
    std::uint32_t m_bytesTotal = 0;
    std::uint32_t m_bytesKept = 0;
    std::uint32_t m_speed = 0;     // the line speed both ends talk at
    std::uint32_t m_acksOwed = 0;  // reads that ended on their data, before their acknowledgement
    Wait m_lastWait = Wait::kDone;
    bool m_unsupported = false;  // the firmware has no log commands
    bool m_lost = false;         // the port failed
    bool m_finishing = false;    // turning logging back on: no longer cancellable
};

}  // namespace skylift
