#include "engine/engine_result.h"

namespace skylift {

const char* DescribeEngineResult(std::int32_t result) {
    switch (result) {
        case kLoadOk:
            return "success";
        case kLoadBadHandle:
            return "unknown flash handle";
        case kLoadFileMissing:
            return "file cannot be read";
        case kLoadFileEmpty:
            return "file is empty";
        case kLoadFileTooLarge:
            return "file is too large";
        case kLoadScatterInvalid:
            return "scatter file has a line that does not parse";
        case kLoadScatterNoRegion:
            return "scatter file names no region";
        case kLoadImageTooLargeForRegion:
        case kDownloadImageTooLargeForRegion:
            return "image is larger than its region";
        case kLoadBadIndex:
            return "unknown image index";
        case kDownloadBadRecords:
            return "download records are not valid";
        case kDownloadNoAgent:
            return "no download agent loaded";
        case kDownloadNoScatter:
            return "no scatter file loaded";
        case kDownloadNoImage:
            return "no image loaded";
        case kDownloadPortOpenFailed:
            return "port cannot be opened";
        case kDownloadStopped:
            return "stopped on request before anything was erased";
        case kDownloadPortLost:
            return "port was lost";
        case kDownloadNoHandshake:
            return "boot ROM did not answer";
        case kDownloadBadHandshake:
            return "boot ROM handshake answer was wrong";
        case kDownloadEchoTimeout:
            return "boot ROM echo missing";
        case kDownloadEchoMismatch:
            return "boot ROM echo was wrong";
        case kDownloadChecksumTimeout:
            return "boot ROM checksum missing";
        case kDownloadChecksumMismatch:
            return "download agent checksum was wrong";
        case kDownloadNoReport:
            return "download agent did not report";
        case kDownloadReportBadSync:
            return "download agent report has no sync";
        case kDownloadReportBadVersion:
            return "download agent version is not 4";
        case kDownloadUnknownFlash:
            return "download agent cannot handle this flash";
        case kDownloadReportBadFlashSize:
            return "download agent reports an implausible flash size";
        case kDownloadReportBadFlashCodes:
            return "download agent reports no flash chip";
        case kDownloadImageTooLargeForFlash:
            return "image does not fit into the flash";
        case kDownloadSpeedTimeout:
            return "speed change not answered";
        case kDownloadSpeedUnexpected:
            return "speed change answered wrongly";
        case kDownloadSpeedSwitchFailed:
            return "line lost after the speed change";
        case kDownloadBlockTimeout:
            return "memory block not answered";
        case kDownloadBlockRefused:
            return "memory block refused";
        case kDownloadEraseTimeout:
            return "erase not finished in time";
        case kDownloadEraseRefused:
            return "erase refused";
        case kDownloadPacketTimeout:
            return "packet not acknowledged";
        case kDownloadPacketRefused:
            return "packet refused after every resend";
        case kDownloadPacketUnexpected:
            return "packet answered wrongly";
        case kDownloadFinalTimeout:
            return "end of write not acknowledged";
        case kDownloadFinalUnexpected:
            return "end of write answered wrongly";
        default:
            return "unknown result";
    }
}

}  // namespace skylift
