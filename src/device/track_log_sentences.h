#pragma once
// The firmware's log commands ($PMTK182) and their answers, as text. Everything
// here takes the bytes of the line as untrusted: lengths are checked before use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tool/decimal.h"
#include "tool/hex.h"
#include "tool/nmea.h"

namespace skylift {

// The log memory is erased and written in sectors of this size; requests for
// its bytes never cross a sector's boundary.
inline constexpr std::uint32_t kLogSectorSize = 0x10000;
// Most bytes one "$PMTK182,8" answer carries.
inline constexpr std::uint32_t kMaxLogAnswerBytes = 0x800;
// The flash size when the logger does not name its chip.
inline constexpr std::uint32_t kAssumedFlashSize = 0x200000;

// The queries of "$PMTK182,2,N" and the fields their answers "$PMTK182,3,N,..." carry.
enum class LogQuery : int { kStatus = 7, kWriteAddress = 8, kFlashId = 9 };

// Status bits of the kStatus answer.
inline constexpr std::uint32_t kLogStatusLogging = 0x02;
inline constexpr std::uint32_t kLogStatusStopWhenFull = 0x04;

// Acknowledgement flags of "$PMTK001,<command>,<flag>".
inline constexpr int kAckInvalid = 0;
inline constexpr int kAckUnsupported = 1;
inline constexpr int kAckFailed = 2;
inline constexpr int kAckDone = 3;

// Whether a line (checked or not) is a memory answer "$PMTK182,8,...".
bool IsLogDataLine(std::string_view line);

enum class LogDataError {
    kNone,
    kChecksum,   // the checksum does not match, or there is none
    kForm,       // not "PMTK182,8,AAAAAAAA,<hex>"
    kOddLength,  // an odd number of hex digits
    kTooLong,    // more than kMaxLogAnswerBytes bytes
    kEmpty,      // no bytes at all
};

// What a memory answer says; bytes holds kMaxLogAnswerBytes.
struct LogData {
    std::uint32_t address = 0;
    std::size_t length = 0;
};

// Parses a memory answer "$PMTK182,8,AAAAAAAA,<hex bytes>*XX" (line ends removed)
// into data and bytes (room for kMaxLogAnswerBytes); bytes is left alone unless
// the answer is good.
LogDataError ParseLogData(std::string_view line, LogData& data, std::uint8_t* bytes);

// A short reason for an error, for the user.
const char* DescribeLogDataError(LogDataError error);

// "PMTK001,182[,N],F": the log command N it acknowledges (-1 when the answer names
// none, as the one for an unknown command) and the flag F.
struct LogAck {
    int command = -1;
    int flag = -1;
};
std::optional<LogAck> ParseLogAck(std::string_view body);

// The value of "PMTK182,3,N,value" for query N; nothing for any other body.
std::optional<std::string_view> LogQueryValue(std::string_view body, LogQuery query);

// The flash size a flash id "MMTTCC.." names (2^CC bytes), when CC is plausible
// for a logger (64 KiB to 64 MiB).
std::optional<std::uint32_t> FlashSizeOfId(std::string_view id);

}  // namespace skylift
