#pragma once
// The firmware's log commands on the simulated line: the queries, logging on
// and off, the erase, and the memory read, whose answers leave one after the
// other at the line's pace (each is handed to the line shortly before the one
// before it has gone, so they follow without a gap). Faults spoil chosen answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logger_side.h"
#include "track_log_memory.h"

namespace skylift::sim {

struct TrackLogFaults {
    enum class Kind { kDrop, kBadChecksum, kWrongAddress, kVanish };
    struct AnswerFault {
        Kind kind;
        std::uint64_t answer;  // memory answers counted from 0 since the start
        bool onward;           // this answer and every later one
    };
    std::vector<AnswerFault> answers;
    bool unsupported = false;  // every log command: "$PMTK001,182,1"
    bool noFlashId = false;    // the flash id query is not known
    // Memory answers give this byte of the log other than it lies (their
    // checksums right): a logger whose memory went bad in one sector.
    std::optional<std::uint32_t> wrongByteAt;
    // Every Nth memory answer sent above the firmware's speed is corrupt; 0: none.
    std::uint32_t garbleFastEvery = 0;
};

struct TrackLogOptions {
    TrackLogShape shape;
    bool loggingOn = true;
    TrackLogFaults faults;
};

class TrackLogCommands {
  public:
    explicit TrackLogCommands(const TrackLogOptions& options);

    // Answers a sentence body "PMTK182,..."; false when it is not one.
    bool OnSentence(LoggerLink& link, const std::string& body, SimTime now);
    void OnTick(LoggerLink& link, SimTime now);
    std::optional<SimTime> NextDeadline() const;
    // The firmware restarted: a read under way is forgotten.
    void Abandon() { m_stream.reset(); }
    // A firmware update wipes the log, as on the real logger.
    void EraseMemory() { m_memory.Erase(); }
    // The speed the answers leave at, for their pace.
    void SetLineSpeed(std::uint32_t speed) { m_speed = speed; }

    const TrackLogMemory& Memory() const { return m_memory; }
    bool LoggingOn() const { return m_loggingOn; }
    std::uint32_t Status() const;

  private:
    struct Stream {
        std::uint32_t next;
        std::uint32_t end;
        SimTime due;       // when the next answer is handed to the line
        SimTime lineFree;  // when the answers handed over so far have left
    };
    std::optional<TrackLogFaults::Kind> FaultFor(std::uint64_t answer) const;
    void Query(LoggerLink& link, const std::string& which);

    TrackLogMemory m_memory;
    bool m_loggingOn;
    TrackLogFaults m_faults;
    std::optional<Stream> m_stream;
    std::uint64_t m_answers = 0;
    std::uint64_t m_fastAnswers = 0;
    std::uint32_t m_speed = kFirmwareBaud;
};

}  // namespace skylift::sim
