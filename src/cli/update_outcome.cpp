#include "cli/update_outcome.h"

#include "cli/exit_codes.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift::cli {

namespace {

bool Is(const std::string& text, int id) { return text == StringTableText(id); }

}  // namespace

UpdateOutcome OutcomeOfStatus(const std::string& lastStatus) {
    if (Is(lastStatus, IDS_SUCCESS)) return UpdateOutcome::kSucceeded;
    if (Is(lastStatus, IDS_ADDRESS_NOT_RESTORED)) return UpdateOutcome::kAddressNotRestored;
    if (Is(lastStatus, IDS_PORT_FAILED) || Is(lastStatus, IDS_ADDRESS_FAILED))
        return UpdateOutcome::kPortFailed;
    if (Is(lastStatus, IDS_FAILED)) return UpdateOutcome::kFailed;
    return UpdateOutcome::kUnknown;
}

int ExitCodeFor(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::kSucceeded:
            return kExitSuccess;
        case UpdateOutcome::kImageUnreadable:
        case UpdateOutcome::kNotStarted:
            return kExitNoInput;
        case UpdateOutcome::kImageRefused:
            return kExitDataError;
        case UpdateOutcome::kAddressNotRestored:
            return kExitTempFail;
        case UpdateOutcome::kStagingFailed:
            return kExitCantCreate;
        case UpdateOutcome::kPortFailed:
            return kExitUnavailable;
        case UpdateOutcome::kFailed:
            return kExitProtocol;
        case UpdateOutcome::kUnknown:
            break;
    }
    return kExitSoftware;
}

}  // namespace skylift::cli
