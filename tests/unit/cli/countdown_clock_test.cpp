// The update's waits on the command line, against a virtual clock: each one
// whole through the clock it is given, and a stop ending it at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <vector>

#include "cli/terminal_face.h"
#include "framework/stop_request.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

using cli::CountdownClock;
using cli::TerminalFace;
using cli::TerminalStyle;

class CountdownClockTest : public ::testing::Test {
  protected:
    void TearDown() override {
        ClearStopRequest();
        ResetStopPhase();
        if (m_out) std::fclose(m_out);
    }
    std::FILE* m_out = std::tmpfile();
    TerminalFace face{m_out, TerminalStyle(m_out)};
    VirtualClock waits;
    CountdownClock clock{face, waits};
};

std::uint64_t Sum(const std::vector<std::uint32_t>& sleeps) {
    return std::accumulate(sleeps.begin(), sleeps.end(), std::uint64_t{0});
}

TEST_F(CountdownClockTest, EveryWaitLastsWhatWasAskedInStepsAStopCanEnd) {
    for (const std::uint32_t ms : {1u, 49u, 50u, 1999u, 2000u, 35000u, 48123u}) {
        const std::uint64_t before = waits.NowMs();
        const std::size_t steps = waits.Sleeps().size();
        clock.SleepMs(ms);
        EXPECT_EQ(waits.NowMs() - before, ms) << ms;
        const std::vector<std::uint32_t> sleeps = waits.Sleeps();
        for (std::size_t i = steps; i < sleeps.size(); ++i) EXPECT_LE(sleeps[i], 50u) << ms;
    }
    clock.SleepMs(0);
    EXPECT_EQ(Sum(waits.Sleeps()), waits.NowMs());
}

TEST_F(CountdownClockTest, AStopEndsTheWaitButNotWhileHeld) {
    // Asked two seconds into a 35 s wait.
    waits.SetHook([this](std::uint32_t) {
        if (waits.NowMs() >= 2000) RequestStop();
    });
    clock.SleepMs(35000);
    EXPECT_EQ(waits.NowMs(), 2000u);

    // The flash runs: the request waits, and so does the wait.
    ClearStopRequest();
    ASSERT_TRUE(EnterNoStopZone());
    const std::uint64_t before = waits.NowMs();
    clock.SleepMs(3000);
    EXPECT_EQ(waits.NowMs() - before, 3000u);
    LeaveNoStopZone();
}

}  // namespace
}  // namespace skylift::test
