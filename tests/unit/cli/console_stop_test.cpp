// The console of skylift-cli.exe during a flash, against a fake console window:
// the close button follows the no-stop stretch, and a close waits for the work.
#include "cli/console_stop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/stop_request.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

using cli::ConsoleEvent;
using cli::ConsoleStopControl;

class FakeConsole : public cli::ConsoleWindow {
  public:
    void EnableCloseButton(bool enabled) override { states.push_back(enabled); }
    std::vector<bool> states;
};

TEST(ConsoleStop, TheCloseButtonIsOffWhileTheFlashCannotStop) {
    FakeConsole console;
    VirtualClock clock;
    ConsoleStopControl control(console, clock);
    control.OnZoneChanged(true);
    control.OnZoneChanged(false);
    EXPECT_EQ(console.states, (std::vector<bool>{false, true}));
}

TEST(ConsoleStop, EachEventRequestsAStopOrIsLeftToWindows) {
    struct Case {
        ConsoleEvent event;
        bool handled;
        bool waitsForTheWork;
    };
    const Case cases[] = {
        {ConsoleEvent::kInterrupt, true, false}, {ConsoleEvent::kBreak, true, false},
        {ConsoleEvent::kClose, true, true},      {ConsoleEvent::kLogoff, true, true},
        {ConsoleEvent::kShutdown, true, true},   {ConsoleEvent::kOther, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        ClearStopRequest();
        FakeConsole console;
        VirtualClock clock;
        ConsoleStopControl control(console, clock);
        // The work ends after a few of the handler's waits.
        clock.SetHook([&](std::uint32_t) {
            if (clock.Sleeps().size() == 5) control.WorkEnded();
        });
        EXPECT_EQ(control.OnEvent(c.event), c.handled);
        EXPECT_EQ(StopRequested(), c.handled);
        if (c.waitsForTheWork) {
            EXPECT_EQ(clock.Sleeps(),
                      std::vector<std::uint32_t>(5, ConsoleStopControl::kWaitStepMs));
        } else {
            EXPECT_TRUE(clock.Sleeps().empty());
        }
        EXPECT_TRUE(console.states.empty());
    }
    ClearStopRequest();
}

TEST(ConsoleStop, ACloseAfterTheWorkEndedReturnsAtOnce) {
    FakeConsole console;
    VirtualClock clock;
    ConsoleStopControl control(console, clock);
    control.WorkEnded();
    EXPECT_TRUE(control.OnEvent(ConsoleEvent::kClose));
    EXPECT_TRUE(clock.Sleeps().empty());
    ClearStopRequest();
}

}  // namespace
}  // namespace skylift::test
