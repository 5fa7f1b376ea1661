#pragma once
// A request from outside (Ctrl-C, SIGTERM, a closed console) to stop the running
// update. Before the flash begins erasing, the update ends at its next safe
// point with the logger's old firmware intact; once erasing has begun, the
// request is held until the image is written and the address written back,
// because stopping there would leave the logger without firmware.

namespace skylift {

// Safe to call from a signal handler.
void RequestStop();
bool StopRequested();
void ClearStopRequest();

// Enters the stretch that no request may cut; false, without entering, when a
// stop was requested already. Safe with RequestStop on any thread.
bool EnterNoStopZone();
void LeaveNoStopZone();
bool InNoStopZone();

}  // namespace skylift
