// The stop guard of the long commands: which signals ask for a stop, which are
// ignored, what a stop is told in each phase, and that everything is put back.
#include "cli/stop_signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <signal.h>
#endif

#include "framework/stop_request.h"

namespace skylift::test {
namespace {

using cli::StopAnswer;
using cli::StopSignals;

constexpr char kOwnText[] = "\nskylift: stopping here\n";

TEST(StopGuard, AStopIsToldWhatFollowsInEachPhase) {
    struct Case {
        StopPhase phase;
        const char* part;
    };
    const Case cases[] = {
        {StopPhase::kFree, "stopping here"},
        {StopPhase::kHeld, "the flash must finish"},
        {StopPhase::kFinished, "the flash has finished"},
    };
    for (const auto& c : cases) {
        const std::string answer = StopAnswer(c.phase, kOwnText);
        EXPECT_NE(answer.find(c.part), std::string::npos) << answer;
        EXPECT_EQ(answer.front(), '\n');
        EXPECT_EQ(answer.back(), '\n');
    }
}

TEST(StopGuard, ARequestActsOnlyOutsideTheNoStopStretch) {
    const StopSignals guard(kOwnText);
    EXPECT_EQ(CurrentStopPhase(), StopPhase::kFree);
    RequestStop();
    EXPECT_TRUE(StopActsNow());
    // A request made first keeps the stretch from beginning.
    EXPECT_FALSE(EnterNoStopZone());
    EXPECT_EQ(CurrentStopPhase(), StopPhase::kFree);
    ClearStopRequest();
    ASSERT_TRUE(EnterNoStopZone());
    RequestStop();
    EXPECT_FALSE(StopActsNow());
    LeaveNoStopZone();
    EXPECT_EQ(CurrentStopPhase(), StopPhase::kFinished);
    EXPECT_TRUE(StopActsNow());
    ClearStopRequest();
}

#ifndef _WIN32
bool IsDefault(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

TEST(StopGuard, SignalsAskForAStopOrAreIgnoredAndComeBackAfter) {
    struct Case {
        int signal;
        bool requestsStop;
    };
    const Case cases[] = {
        {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true},
        {SIGQUIT, true}, {SIGPIPE, false}, {SIGXFSZ, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ASSERT_TRUE(IsDefault(c.signal));
        {
            const StopSignals guard(kOwnText);
            EXPECT_FALSE(StopRequested());
            errno = EAGAIN;
            // The process lives on; the handler leaves errno as it was.
            ASSERT_EQ(raise(c.signal), 0);
            EXPECT_EQ(errno, EAGAIN);
            EXPECT_EQ(StopRequested(), c.requestsStop);
        }
        EXPECT_TRUE(IsDefault(c.signal));
        ClearStopRequest();
    }
}

TEST(StopGuard, AnInnerGuardKeepsTheHandlersAndTheRequest) {
    {
        const StopSignals outer(kOwnText);
        {
            const StopSignals inner("\nskylift: inner\n");
            raise(SIGINT);
        }
        // Still guarded, and the inner command's stop is the outer one's too.
        EXPECT_FALSE(IsDefault(SIGINT));
        EXPECT_TRUE(StopRequested());
    }
    EXPECT_TRUE(IsDefault(SIGINT));
    ClearStopRequest();
}

TEST(StopGuard, AStopSentWhileBlockedBeforeTheGuardIsTakenOnceItIsUp) {
    // As a batch starts its children: the stop signals blocked until the guard.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, signal);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
        ASSERT_EQ(raise(signal), 0);  // pending: without the block it would end the process
        {
            const StopSignals guard(kOwnText);
            EXPECT_TRUE(StopRequested());
        }
        sigset_t now;
        ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
        EXPECT_FALSE(sigismember(&now, signal));
        ClearStopRequest();
    }
}
#else
// The watcher thread takes the event in its own time; far longer than it ever needs.
bool StopRequestedSoon() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!StopRequested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return StopRequested();
}

TEST(StopGuard, Win32TheBatchsStopEventAsksForAStopEvenWhenSetBeforeTheGuard) {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    cli::WatchStopEvent(event);
    {
        const StopSignals guard(kOwnText);
        EXPECT_FALSE(StopRequested());
        ASSERT_TRUE(SetEvent(event));
        EXPECT_TRUE(StopRequestedSoon());
    }
    ClearStopRequest();
    // Set before the guard is up (as a batch stopped at once does): seen once it is.
    {
        const StopSignals guard(kOwnText);
        EXPECT_TRUE(StopRequestedSoon());
    }
    ClearStopRequest();
    // Watched no more: the set event asks for nothing.
    cli::WatchStopEvent(nullptr);
    {
        const StopSignals guard(kOwnText);
        EXPECT_FALSE(StopRequested());
    }
    CloseHandle(event);
}
#endif

}  // namespace
}  // namespace skylift::test
