#include "cli/batch/verdict.h"

#include <array>

#include "cli/exit_codes.h"

namespace skylift::cli {

namespace {

struct Verdict {
    int code;
    const char* text;
};

// Most serious first. A failed flash may have left a logger without firmware:
// it needs the owner before anything else. A child that ended unexpectedly
// may have died mid-flash, so it is next. A flashed logger without its address
// works but breaks its pairings. Then the loggers left untouched: the log not
// read whole, the port or logger not there, a file not made, a refused image,
// a missing input, a wrong command line. A stop the owner asked for is the
// least: it only did what was asked.
constexpr std::array<Verdict, 11> kBySeverity{{
    {kExitProtocol, "flash failed"},
    {kExitKilled, "ended unexpectedly"},
    {kExitSoftware, "internal error"},
    {kExitTempFail, "flashed, address not restored"},
    {kExitIoError, "log not read whole, not updated"},
    {kExitUnavailable, "port or logger unavailable"},
    {kExitCantCreate, "file not made"},
    {kExitDataError, "image refused"},
    {kExitNoInput, "input missing"},
    {kExitUsage, "wrong command line"},
    {kExitInterrupted, "stopped before the flash"},
}};

std::size_t RankOf(int code) {
    for (std::size_t rank = 0; rank < kBySeverity.size(); ++rank)
        if (kBySeverity[rank].code == code) return rank;
    // A code this table does not know is taken as seriously as an internal error.
    return 2;
}

}  // namespace

std::string VerdictOf(int exitCode) {
    if (exitCode == kExitSuccess) return "ok";
    for (const Verdict& verdict : kBySeverity)
        if (verdict.code == exitCode) return verdict.text;
    return "exit " + std::to_string(exitCode);
}

int BatchExitCode(const std::vector<int>& exitCodes) {
    if (exitCodes.empty()) return kExitUsage;
    int worst = kExitSuccess;
    for (const int code : exitCodes) {
        if (code == kExitSuccess) continue;
        if (worst == kExitSuccess || RankOf(code) < RankOf(worst)) worst = code;
    }
    if (worst == kExitSuccess) return kExitSuccess;
    // A killed child has no exit code of its own to give, nor has an unknown one.
    if (worst == kExitKilled || RankOf(worst) == 2) return kExitSoftware;
    return worst;
}

}  // namespace skylift::cli
