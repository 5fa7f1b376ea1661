#pragma once
// Results of the open flash engine. Loads fail the binding's load test (bits 8
// to 15 set); a download answers 0 only when the whole chain of verification
// held, and a distinct non-zero code for every way it can end early.

#include <cstdint>

namespace skylift {

enum EngineLoadResult : std::int32_t {
    kLoadOk = 0,
    kLoadBadHandle = 0x0101,       // handle not created by this engine
    kLoadFileMissing = 0x0102,     // file cannot be opened or read
    kLoadFileEmpty = 0x0103,       // nothing to send
    kLoadFileTooLarge = 0x0104,    // agent or image above its bound
    kLoadScatterInvalid = 0x0105,  // a line of the scatter file does not parse
    kLoadScatterNoRegion = 0x0106,
    kLoadImageTooLargeForRegion = 0x0107,
    kLoadBadIndex = 0x0108,  // only image 0 exists
};

enum EngineDownloadResult : std::int32_t {
    kDownloadOk = 0,
    // Refused before the port is opened.
    kDownloadBadRecords = 0x2001,  // a record or a handle in it is not ours
    kDownloadNoAgent = 0x2002,
    kDownloadNoScatter = 0x2003,
    kDownloadNoImage = 0x2004,
    kDownloadImageTooLargeForRegion = 0x2005,
    kDownloadPortOpenFailed = 0x2006,
    kDownloadStopped = 0x2007,  // stopped on request before anything was erased
    // The line.
    kDownloadPortLost = 0x2010,  // a read or write failed: the port went away
    // Boot ROM.
    kDownloadNoHandshake = 0x2020,   // no 0x5F within the bound
    kDownloadBadHandshake = 0x2021,  // a handshake answer was not the complement
    kDownloadEchoTimeout = 0x2022,
    kDownloadEchoMismatch = 0x2023,
    kDownloadChecksumTimeout = 0x2024,
    kDownloadChecksumMismatch = 0x2025,  // an agent piece did not arrive intact
    // The agent's report.
    kDownloadNoReport = 0x2030,
    kDownloadReportBadSync = 0x2031,
    kDownloadReportBadVersion = 0x2032,
    kDownloadUnknownFlash = 0x2033,  // flash id 0xFF
    kDownloadReportBadFlashSize = 0x2034,
    kDownloadReportBadFlashCodes = 0x2035,
    kDownloadImageTooLargeForFlash = 0x2036,
    // Agent commands.
    kDownloadSpeedTimeout = 0x2040,
    kDownloadSpeedUnexpected = 0x2041,
    kDownloadSpeedSwitchFailed = 0x2042,  // agent switched but the line did not follow
    kDownloadBlockTimeout = 0x2050,
    kDownloadBlockRefused = 0x2051,
    kDownloadEraseTimeout = 0x2052,
    kDownloadEraseRefused = 0x2053,
    kDownloadPacketTimeout = 0x2054,
    kDownloadPacketRefused = 0x2055,  // NAK after every resend
    kDownloadPacketUnexpected = 0x2056,
    kDownloadFinalTimeout = 0x2057,
    kDownloadFinalUnexpected = 0x2058,
};

// A short English text for a load or download result (for logs and the terminal).
const char* DescribeEngineResult(std::int32_t result);

}  // namespace skylift
