#include "engine/agent_report.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine/engine_result.h"

namespace skylift::test {
namespace {

using Report = std::array<std::uint8_t, kAgentReportSize>;

Report Good() {
    return {0xC0, 0x04, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0xC2,
            0x20, 0x14, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x80, 0x00};
}

TEST(AgentReport, ParsesBigEndianFields) {
    const Report bytes = Good();
    const auto r = ParseAgentReport(bytes.data(), bytes.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sync, 0xC0);
    EXPECT_EQ(r->version, 0x0400);
    EXPECT_EQ(r->flashId, 0x01);
    EXPECT_EQ(r->flashSize, 0x00100000u);
    EXPECT_EQ(r->manufacturer, 0x00C2);
    EXPECT_EQ(r->device, 0x2014);
    EXPECT_EQ(r->extended1, 0x1234);
    EXPECT_EQ(r->extended2, 0x5678);
    EXPECT_EQ(r->sramSize, 0x8000u);
    EXPECT_FALSE(ParseAgentReport(bytes.data(), 19));
    EXPECT_FALSE(ParseAgentReport(nullptr, 20));
    EXPECT_EQ(CheckAgentReport(*r, 0, 0x100000), 0);
}

TEST(AgentReport, EveryFieldIsChecked) {
    struct Case {
        const char* what;
        std::function<void(Report&)> change;
        std::uint32_t start, length;
        std::int32_t result;
    };
    const Case cases[] = {
        {"sync", [](Report& r) { r[0] = 0xC1; }, 0, 16, kDownloadReportBadSync},
        {"version 3", [](Report& r) { r[1] = 0x03; }, 0, 16, kDownloadReportBadVersion},
        {"version 4.3", [](Report& r) { r[2] = 0x03; }, 0, 16, 0},
        {"flash id", [](Report& r) { r[3] = 0xFF; }, 0, 16, kDownloadUnknownFlash},
        {"size 0", [](Report& r) { r[5] = 0; }, 0, 16, kDownloadReportBadFlashSize},
        {"size odd", [](Report& r) { r[7] = 1; }, 0, 16, kDownloadReportBadFlashSize},
        {"size 32 MiB", [](Report& r) { r[4] = 0x02, r[5] = 0; }, 0, 16,
         kDownloadReportBadFlashSize},
        {"maker 0", [](Report& r) { r[9] = 0; }, 0, 16, kDownloadReportBadFlashCodes},
        {"maker FFFF", [](Report& r) { r[8] = r[9] = 0xFF; }, 0, 16, kDownloadReportBadFlashCodes},
        {"device FFFF", [](Report& r) { r[10] = r[11] = 0xFF; }, 0, 16,
         kDownloadReportBadFlashCodes},
        {"exactly full", [](Report&) {}, 0x80000, 0x80000, 0},
        {"one byte over", [](Report&) {}, 0x80000, 0x80001, kDownloadImageTooLargeForFlash},
        {"start past end", [](Report&) {}, 0xFFFFFFFF, 2, kDownloadImageTooLargeForFlash},
    };
    for (const auto& c : cases) {
        Report bytes = Good();
        c.change(bytes);
        const auto r = ParseAgentReport(bytes.data(), bytes.size());
        ASSERT_TRUE(r);
        EXPECT_EQ(CheckAgentReport(*r, c.start, c.length), c.result) << c.what;
    }
}

}  // namespace
}  // namespace skylift::test
