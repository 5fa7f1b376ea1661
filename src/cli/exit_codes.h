#pragma once
// Exit codes of the command line, after the BSD sysexits convention.

namespace skylift::cli {

inline constexpr int kExitSuccess = 0;       // "Download and Update Successfully"; a good image
inline constexpr int kExitUsage = 64;        // EX_USAGE: the command line is wrong
inline constexpr int kExitDataError = 65;    // EX_DATAERR: the image was refused
inline constexpr int kExitNoInput = 66;      // EX_NOINPUT: no image, or it cannot be read
inline constexpr int kExitUnavailable = 69;  // EX_UNAVAILABLE: the port cannot be opened or found
inline constexpr int kExitSoftware = 70;     // EX_SOFTWARE: an internal error
inline constexpr int kExitCantCreate =
    73;                                   // EX_CANTCREAT: the staging or output file cannot be made
inline constexpr int kExitIoError = 74;   // EX_IOERR: the track log could not be read whole
inline constexpr int kExitTempFail = 75;  // EX_TEMPFAIL: flashed, the address not restored
inline constexpr int kExitProtocol = 76;  // EX_PROTOCOL: the update failed
inline constexpr int kExitInterrupted = 130;  // Ctrl-C or SIGTERM ended the work

}  // namespace skylift::cli
