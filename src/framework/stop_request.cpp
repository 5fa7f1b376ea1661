#include "framework/stop_request.h"

#include <atomic>

namespace skylift {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_zone{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

}  // namespace

void RequestStop() { g_stop.store(true); }
bool StopRequested() { return g_stop.load(); }
void ClearStopRequest() { g_stop.store(false); }

bool EnterNoStopZone() {
    g_zone.store(true);
    // A request that came first wins: nothing has been erased yet.
    if (g_stop.load()) {
        g_zone.store(false);
        return false;
    }
    return true;
}

void LeaveNoStopZone() { g_zone.store(false); }
bool InNoStopZone() { return g_zone.load(); }

}  // namespace skylift
