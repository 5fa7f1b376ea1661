#include "cli/flash_failure.h"

#include "engine/engine_result.h"

namespace skylift::cli {

namespace {

// Nothing but a power cycle brings a logger out of its boot ROM without the agent.
constexpr char kWaitsInBootRom[] =
    "the logger waits in its boot ROM: unplug it and plug it in again; its firmware was not "
    "touched.";

}  // namespace

void PrintFlashFailure(const std::optional<FlashReport>& report, std::FILE* err) {
    if (!report || report->result == 0) {
        std::fprintf(err,
                     "skylift: the flash library reported a failure without a reason; the logger "
                     "may hold no complete firmware: run the update again; the boot ROM always "
                     "answers.\n");
        return;
    }
    std::fprintf(err, "skylift: the flash failed during the %s: %s (0x%04X)", report->step.c_str(),
                 DescribeEngineResult(report->result), static_cast<unsigned>(report->result));
    if (report->erasing && report->imageBytes > 0) {
        std::fprintf(err, ", after %u of %u image bytes", report->imageBytesSent,
                     report->imageBytes);
    }
    std::fprintf(err, ".\n");
    if (report->erasing) {
        std::fprintf(err,
                     "skylift: the logger holds no complete firmware: run the update again; the "
                     "boot ROM always answers.\n");
    } else if (report->bootRomEntered && !report->agentRan) {
        std::fprintf(err, "skylift: %s\n", kWaitsInBootRom);
    } else {
        std::fprintf(err, "skylift: nothing was erased: the logger still runs its old firmware.\n");
    }
}

}  // namespace skylift::cli
