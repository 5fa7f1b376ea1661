#include "framework/stop_request.h"

#include <atomic>

namespace skylift {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_phase{static_cast<int>(StopPhase::kFree)};
std::atomic<void (*)(bool)> g_observer{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");
static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

void SetPhase(StopPhase phase) { g_phase.store(static_cast<int>(phase)); }

void Tell(bool inZone) {
    if (auto* observer = g_observer.load()) observer(inZone);
}

}  // namespace

void RequestStop() { g_stop.store(true); }
bool StopRequested() { return g_stop.load(); }
void ClearStopRequest() { g_stop.store(false); }
const std::atomic<bool>& StopFlag() { return g_stop; }

bool EnterNoStopZone() {
    SetPhase(StopPhase::kHeld);
    // A request that came first wins: nothing has begun yet.
    if (g_stop.load()) {
        SetPhase(StopPhase::kFree);
        return false;
    }
    Tell(true);
    return true;
}

void LeaveNoStopZone() {
    const bool wasIn = InNoStopZone();
    SetPhase(StopPhase::kFinished);
    if (wasIn) Tell(false);
}

bool InNoStopZone() { return CurrentStopPhase() == StopPhase::kHeld; }
StopPhase CurrentStopPhase() { return static_cast<StopPhase>(g_phase.load()); }

void ResetStopPhase() {
    const bool wasIn = InNoStopZone();
    SetPhase(StopPhase::kFree);
    if (wasIn) Tell(false);
}

bool StopActsNow() { return StopRequested() && !InNoStopZone(); }

void SetNoStopZoneObserver(void (*observer)(bool)) { g_observer.store(observer); }

}  // namespace skylift
