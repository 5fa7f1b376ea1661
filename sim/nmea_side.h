#pragma once
// The logger's firmware as the host sees it on the serial line: NMEA chatter
// about once a second, the Bluetooth address query and write, the post-update
// command (a restart) and the command that restarts it into its boot ROM.

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "logger_side.h"
#include "track_log_commands.h"

namespace skylift::sim {

struct NmeaOptions {
    std::string address = "0A1B2C3D4E5F";  // twelve hex digits, sentence order
    enum class Answer { Address, None, AllFF } answer = Answer::Address;
    bool splitReply = false;  // the reply in two pieces, a pause between them
    bool noise = false;       // other sentences right around the reply
    // StartUpNotice: the write is answered by "$PMTK010,001" alone, as a logger
    // that restarts to take its new address does.
    enum class Ack { AtOnce, None, Late, StartUpNotice } ack = Ack::AtOnce;
    bool chatter = true;
    std::chrono::milliseconds chatterPeriod{1000};
    std::chrono::milliseconds splitPause{150};  // several of the host's 38 ms polls
    std::chrono::milliseconds lateAck{350};     // several of the host's 100 ms polls
    std::chrono::milliseconds restartSilence{2000};
    std::chrono::milliseconds bootRomEntry{100};
    // The answer to the release query: release, build id, model.
    std::string release = "AXN_1.30_SIM_0001,SKY0001,R5300X";
    // The answer until a download has ended; empty: release.
    std::string releaseBeforeFlash;
    // The line speed at the first start (a logger left at a higher one); every
    // restart brings back kFirmwareBaud.
    std::uint32_t startSpeed = kFirmwareBaud;
    bool speedUnsupported = false;  // "$PMTK251" is ignored
    // The start-up notice of a restarted firmware comes this long after the restart.
    std::chrono::milliseconds bootNoticeDelay{0};
    // Full NMEA output: this many sentences a second (0: a fix of two sentences
    // once a second, quiet around answers).
    unsigned nmeaRate = 0;
    bool badReplyChecksum = false;  // the address reply's checksum is wrong
    // This many address writes are acknowledged but do not take: the logger
    // reports six 0xFF bytes after each.
    unsigned lostWrites = 0;
};

// The most sentences a second of full NMEA output that 38400 bit/s carries.
unsigned MaxNmeaRate();

class NmeaSide final : public LoggerSide {
  public:
    explicit NmeaSide(NmeaOptions options);

    void OnEnter(LoggerLink& link, SimTime now) override;
    void OnBytes(LoggerLink& link, std::span<const std::uint8_t> bytes, SimTime now) override;
    void OnTick(LoggerLink& link, SimTime now) override;
    std::optional<SimTime> NextDeadline() const override;
    std::uint32_t Speed() const override { return m_speed; }

    // The log commands are answered only with a track log to answer them from.
    void SetTrackLog(TrackLogCommands* trackLog) { m_trackLog = trackLog; }
    // A download has ended: the new firmware's release holds from now on.
    void FlashWritten() { m_options.releaseBeforeFlash.clear(); }

    // The address as the logger holds it, twelve digits in sentence order.
    const std::string& Address() const { return m_options.address; }

    // Longest sentence kept; longer input is logged and dropped.
    static constexpr std::size_t kMaxLine = 256;

  private:
    // False once the sentence restarted the logger: the rest is not for this side.
    bool OnSentence(LoggerLink& link, const std::vector<std::uint8_t>& raw, SimTime now);
    // The same for a sentence's checked body.
    bool OnCommand(LoggerLink& link, const std::string& body, SimTime now);
    // "PMTK492": the address reply, shaped by the options.
    void AnswerAddressRead(LoggerLink& link, SimTime now);
    // The fields of "PMTK392,hhhhhh,hhhhhh".
    void WriteAddress(LoggerLink& link, const std::string& fields, SimTime now);
    void AcknowledgeAddressWrite(LoggerLink& link, SimTime now);
    // "PMTK251,<bit/s>": acknowledged at the old speed, then the new one holds.
    void SetSpeed(LoggerLink& link, const std::string& value);
    void SendLater(SimTime when, std::string text);
    std::string Chatter();
    std::string FullOutputSentence();

    NmeaOptions m_options;
    std::vector<std::uint8_t> m_line;
    bool m_overlong = false;
    struct Pending {
        SimTime when;
        std::string text;
    };
    std::deque<Pending> m_pending;  // in time order
    SimTime m_nextChatter{};
    SimTime m_lastAnswer{};
    unsigned m_fixes = 0;
    unsigned m_sentences = 0;
    unsigned m_entries = 0;
    std::uint32_t m_speed = kFirmwareBaud;
    TrackLogCommands* m_trackLog = nullptr;
};

}  // namespace skylift::sim
