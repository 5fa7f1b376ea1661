#pragma once
// A request from outside (Ctrl-C, SIGTERM, a closed console) to stop the running
// command. Before the flash begins, an update ends at its next safe point with
// the logger's old firmware intact; from the start of the flash the request is
// held until the image is written and the address written back, because
// stopping there could leave the logger without firmware; after that it ends
// the remaining waits at once.

#include <atomic>

namespace skylift {

// Where a stop request lands.
enum class StopPhase {
    kFree,      // nothing irreversible has begun: the work stops at its next safe point
    kHeld,      // the flash runs: the request waits until the logger holds firmware again
    kFinished,  // the flash is over: only waits remain, and they end at once
};

// Safe to call from a signal handler.
void RequestStop();
bool StopRequested();
void ClearStopRequest();
// The request itself, for work that polls a cancel flag.
const std::atomic<bool>& StopFlag();

// Enters the stretch that no request may cut; false, without entering, when a
// stop was requested already. Safe with RequestStop on any thread.
bool EnterNoStopZone();
// Ends the stretch: from here on a request acts at once (kFinished).
void LeaveNoStopZone();
bool InNoStopZone();
StopPhase CurrentStopPhase();
// Back to kFree, for the next command of this process.
void ResetStopPhase();

// A request that a wait should honour now: made, and not held.
bool StopActsNow();

// Told of every entry (true) into and exit (false) from the stretch, on the
// thread that enters or leaves it; nullptr for none.
void SetNoStopZoneObserver(void (*observer)(bool inZone));

}  // namespace skylift
