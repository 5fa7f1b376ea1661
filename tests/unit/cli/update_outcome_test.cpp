// The exit code of an update is a function of its report: every outcome has
// the code a script can act on, and one the program does not know is an
// internal error, never a success.
#include "cli/update_outcome.h"

#include <gtest/gtest.h>

#include "cli/exit_codes.h"

namespace skylift::test {
namespace {

TEST(UpdateExitCode, EachOutcomeHasTheCodeScriptsActOn) {
    struct Case {
        UpdateOutcome outcome;
        int code;
    };
    const Case cases[] = {
        {UpdateOutcome::Succeeded, cli::kExitSuccess},
        // Flashed, but the logger may have lost its address: worth a retry.
        {UpdateOutcome::AddressNotRestored, cli::kExitTempFail},
        {UpdateOutcome::FlashFailed, cli::kExitProtocol},
        // Another image is needed, not another try.
        {UpdateOutcome::ImageRefusedByFlash, cli::kExitDataError},
        {UpdateOutcome::ImageRefused, cli::kExitDataError},
        {UpdateOutcome::ImageUnreadable, cli::kExitNoInput},
        {UpdateOutcome::NoImage, cli::kExitNoInput},
        {UpdateOutcome::StagingFailed, cli::kExitCantCreate},
        {UpdateOutcome::PortFailed, cli::kExitUnavailable},
        {UpdateOutcome::AddressFailed, cli::kExitUnavailable},
        {UpdateOutcome::PortInUse, cli::kExitUnavailable},
        {UpdateOutcome::FlashUnavailable, cli::kExitUnavailable},
        {UpdateOutcome::StoppedBeforeFlash, cli::kExitInterrupted},
        {UpdateOutcome::WorkerNotStarted, cli::kExitSoftware},
        // An update that never told how it ended is no success.
        {UpdateOutcome::NotRun, cli::kExitSoftware},
        {static_cast<UpdateOutcome>(99), cli::kExitSoftware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        UpdateReport report;
        report.outcome = c.outcome;
        EXPECT_EQ(cli::ExitCodeFor(report), c.code);
    }
}

// Only the outcome decides: what else the report holds does not turn a failure
// into a success or the other way round.
TEST(UpdateExitCode, OnlyTheOutcomeDecides) {
    UpdateReport failed;
    failed.outcome = UpdateOutcome::FlashFailed;
    failed.addressRestore = AddressRestore::Acknowledged;
    failed.restart.readBack = AddressReadBack::Same;
    failed.postUpdateSent = true;
    EXPECT_EQ(cli::ExitCodeFor(failed), cli::kExitProtocol);

    UpdateReport stoppedAfterFlash;
    stoppedAfterFlash.outcome = UpdateOutcome::Succeeded;
    stoppedAfterFlash.stopped = true;
    stoppedAfterFlash.flashStarted = true;
    EXPECT_EQ(cli::ExitCodeFor(stoppedAfterFlash), cli::kExitSuccess);
}

}  // namespace
}  // namespace skylift::test
