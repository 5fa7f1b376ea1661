// The speeds the simulated logger's line takes the host's bytes at: decided by
// the reads, never by how long the kernel held the bytes back.
#include "host_speed_span.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace skylift::sim {
namespace {

using Speeds = std::pair<std::uint32_t, std::uint32_t>;  // first, last

Speeds FirstAndLast(const SentSpeeds& sent) { return {sent.first, sent.last}; }

// $PMTK180*3B written at 38400 and the host at 115200 at once, as the engine
// does; on a busy machine the simulator sees the new speed (an empty read)
// before the bytes show. They still count as sent at 38400.
TEST(HostSpeedSpan, BytesHeldBackPastASpeedChangeKeepTheSpeedTheyWereWrittenAt) {
    HostSpeedSpan span(38400);
    span.Read(38400, 38400, true);  // nothing waiting
    const SentSpeeds heldBack = span.Read(115200, 115200, true);
    EXPECT_EQ(FirstAndLast(heldBack), Speeds(38400, 115200));
    // After that short read only bytes written at 115200 are still to come.
    const SentSpeeds next = span.Read(115200, 115200, true);
    EXPECT_EQ(FirstAndLast(next), Speeds(115200, 115200));
}

// A host that set its speed well before writing (a short read in between) is
// heard at that speed alone: bytes at the wrong speed stay garbled.
TEST(HostSpeedSpan, ASpeedSetBeforeTheLastShortReadIsTheOnlyOne) {
    HostSpeedSpan span(38400);
    span.Read(115200, 115200, true);
    const SentSpeeds sent = span.Read(115200, 115200, true);
    EXPECT_EQ(FirstAndLast(sent), Speeds(115200, 115200));
}

// A read that fills the queue has not taken in all that waits: the bytes after
// it can still be from before the change.
TEST(HostSpeedSpan, AFullReadKeepsTheSpanOpen) {
    HostSpeedSpan span(38400);
    span.Read(38400, 38400, true);
    const SentSpeeds full = span.Read(115200, 115200, false);
    EXPECT_EQ(full.first, 38400u);
    const SentSpeeds rest = span.Read(115200, 115200, true);
    EXPECT_EQ(rest.first, 38400u);
    EXPECT_EQ(span.Read(115200, 115200, true).first, 115200u);
}

// The host changing its speed while a short read runs: either speed.
TEST(HostSpeedSpan, AChangeDuringAShortReadCountsBothWays) {
    HostSpeedSpan span(38400);
    span.Read(38400, 921600, true);
    const SentSpeeds sent = span.Read(921600, 921600, true);
    EXPECT_EQ(FirstAndLast(sent), Speeds(38400, 921600));
}

}  // namespace
}  // namespace skylift::sim
