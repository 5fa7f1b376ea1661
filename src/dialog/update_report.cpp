#include "dialog/update_report.h"

#include "engine/engine_result.h"

namespace skylift {

UpdateOutcome OutcomeOfImageRefusal(ImageRefusal refusal, ImageStatus status) {
    switch (refusal) {
        case ImageRefusal::ImageNotGood:
            return status == ImageStatus::CannotOpen || status == ImageStatus::ReadFailed
                       ? UpdateOutcome::ImageUnreadable
                       : UpdateOutcome::ImageRefused;
        case ImageRefusal::StagingPathTooLong:
        case ImageRefusal::ImageIsStaging:
        case ImageRefusal::StagingNotCreated:
        case ImageRefusal::StagingNotWritten:
        case ImageRefusal::StagingInUse:
            return UpdateOutcome::StagingFailed;
        case ImageRefusal::PathTooLong:
        case ImageRefusal::NoFolder:
        case ImageRefusal::NameNotInCodePage:
        case ImageRefusal::None:
            break;
    }
    return UpdateOutcome::ImageUnreadable;
}

bool IsImageRefusal(std::int32_t result) {
    switch (result) {
        case kLoadFileEmpty:
        case kLoadFileTooLarge:
        case kLoadImageTooLargeForRegion:
        case kDownloadImageTooLargeForRegion:
        case kDownloadImageTooLargeForFlash:
            return true;
        default:
            return false;
    }
}

bool Flashed(UpdateOutcome outcome) {
    return outcome == UpdateOutcome::Succeeded || outcome == UpdateOutcome::AddressNotRestored;
}

}  // namespace skylift
