// How the report names an image refusal and a flash library's refusal: what
// the faces tell the owner to do next rests on it.
#include "dialog/update_report.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/engine_result.h"

namespace skylift::test {
namespace {

TEST(UpdateReport, AnImageRefusalIsNamedByWhatTheOwnerCanDo) {
    struct Case {
        ImageRefusal refusal;
        ImageStatus status;
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {ImageRefusal::ImageNotGood, ImageStatus::CannotOpen, UpdateOutcome::ImageUnreadable},
        {ImageRefusal::ImageNotGood, ImageStatus::ReadFailed, UpdateOutcome::ImageUnreadable},
        {ImageRefusal::ImageNotGood, ImageStatus::CrcMismatch, UpdateOutcome::ImageRefused},
        {ImageRefusal::ImageNotGood, ImageStatus::EmptyBody, UpdateOutcome::ImageRefused},
        {ImageRefusal::StagingNotCreated, ImageStatus::Good, UpdateOutcome::StagingFailed},
        {ImageRefusal::StagingNotWritten, ImageStatus::Good, UpdateOutcome::StagingFailed},
        {ImageRefusal::StagingInUse, ImageStatus::Good, UpdateOutcome::StagingFailed},
        {ImageRefusal::StagingPathTooLong, ImageStatus::Good, UpdateOutcome::StagingFailed},
        {ImageRefusal::ImageIsStaging, ImageStatus::Good, UpdateOutcome::StagingFailed},
        {ImageRefusal::PathTooLong, ImageStatus::CannotOpen, UpdateOutcome::ImageUnreadable},
        {ImageRefusal::NoFolder, ImageStatus::CannotOpen, UpdateOutcome::ImageUnreadable},
        {ImageRefusal::NameNotInCodePage, ImageStatus::CannotOpen, UpdateOutcome::ImageUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DescribeImageRefusal(c.refusal));
        EXPECT_EQ(OutcomeOfImageRefusal(c.refusal, c.status), c.outcome);
    }
}

TEST(UpdateReport, OnlyAnImageTheFlashCannotHoldIsTheImagesFault) {
    for (const std::int32_t result : std::initializer_list<std::int32_t>{
             kLoadFileEmpty, kLoadFileTooLarge, kLoadImageTooLargeForRegion,
             kDownloadImageTooLargeForRegion, kDownloadImageTooLargeForFlash})
        EXPECT_TRUE(IsImageRefusal(result)) << result;
    for (const std::int32_t result :
         std::initializer_list<std::int32_t>{0, 1, kDownloadBlockTimeout, kDownloadEraseTimeout})
        EXPECT_FALSE(IsImageRefusal(result)) << result;
}

TEST(UpdateReport, OnlyAnUpdateThatWroteTheLoggerCountsAsFlashed) {
    EXPECT_TRUE(Flashed(UpdateOutcome::Succeeded));
    EXPECT_TRUE(Flashed(UpdateOutcome::AddressNotRestored));
    for (const UpdateOutcome outcome :
         {UpdateOutcome::FlashFailed, UpdateOutcome::ImageRefusedByFlash,
          UpdateOutcome::StoppedBeforeFlash, UpdateOutcome::PortFailed, UpdateOutcome::NotRun})
        EXPECT_FALSE(Flashed(outcome));
}

}  // namespace
}  // namespace skylift::test
