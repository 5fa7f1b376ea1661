// The update's waits on the command line, against a virtual clock: each one
// whole through the clock it is given, and a stop ending it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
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

TEST_F(CountdownClockTest, EveryWaitLastsWhatWasAskedInShortSteps) {
    for (const std::uint32_t ms : {1u, 49u, 50u, 1999u, 2000u, 35000u, 48123u}) {
        const std::uint64_t before = waits.NowMs();
        const std::size_t steps = waits.Sleeps().size();
        clock.SleepMs(ms);
        EXPECT_EQ(waits.NowMs() - before, ms) << ms;
        const std::vector<std::uint32_t> sleeps = waits.Sleeps();
        for (std::size_t i = steps; i < sleeps.size(); ++i) EXPECT_LE(sleeps[i], 50u) << ms;
    }
    const std::size_t steps = waits.Sleeps().size();
    clock.SleepMs(0);
    EXPECT_EQ(waits.Sleeps().size(), steps);
}

TEST_F(CountdownClockTest, LateWakeUpsDoNotMakeTheWaitLonger) {
    // Each step of the clock underneath oversleeps by 30 ms, as on a busy machine.
    waits.SetHook(
        [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms + 30)); });
    const auto start = std::chrono::steady_clock::now();
    clock.SleepMs(1000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // Twenty steps of 50 ms if each counted as asked, not as slept.
    EXPECT_LT(waits.Sleeps().size(), 16u);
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
