#pragma once
// What the tool's serial driver and the flash engine's line share on Windows:
// the exclusive open of a port and the raw 8N1 line set-up.

#include <windows.h>

namespace skylift {

// CreateFileA(name, read and write, no sharing): a port that someone else holds
// is refused. INVALID_HANDLE_VALUE when it is missing or busy.
HANDLE OpenCommExclusive(const char* name);

// The line as both want it: baud, 8 data bits, no parity, 1 stop bit, binary,
// no flow control, DTR and RTS on, no abort on errors. The other fields (the
// parity check among them) stay as the caller read them.
void SetRawLine(DCB& dcb, DWORD baud);

}  // namespace skylift
