#include "cli/update_outcome.h"

#include <array>

#include "cli/exit_codes.h"

namespace skylift::cli {

namespace {

struct OutcomeCode {
    UpdateOutcome outcome;
    int code;
};

// Every outcome once. An outcome missing here is an internal error: the update
// ended in a way this program does not know how to tell.
constexpr std::array<OutcomeCode, 14> kExitCodes{{
    {UpdateOutcome::Succeeded, kExitSuccess},
    {UpdateOutcome::NoImage, kExitNoInput},
    {UpdateOutcome::ImageUnreadable, kExitNoInput},
    {UpdateOutcome::ImageRefused, kExitDataError},
    {UpdateOutcome::ImageRefusedByFlash, kExitDataError},
    {UpdateOutcome::StagingFailed, kExitCantCreate},
    {UpdateOutcome::FlashUnavailable, kExitUnavailable},
    {UpdateOutcome::PortInUse, kExitUnavailable},
    {UpdateOutcome::PortFailed, kExitUnavailable},
    {UpdateOutcome::AddressFailed, kExitUnavailable},
    {UpdateOutcome::WorkerNotStarted, kExitSoftware},
    {UpdateOutcome::StoppedBeforeFlash, kExitInterrupted},
    {UpdateOutcome::FlashFailed, kExitProtocol},
    {UpdateOutcome::AddressNotRestored, kExitTempFail},
}};

}  // namespace

int ExitCodeFor(UpdateOutcome outcome) {
    for (const OutcomeCode& entry : kExitCodes)
        if (entry.outcome == outcome) return entry.code;
    return kExitSoftware;
}

}  // namespace skylift::cli
