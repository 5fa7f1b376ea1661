#pragma once
// What the tool's serial channel, the flash engine's line and the simulated
// logger share on Linux: termios speed constants, the raw 8N1 line set-up and
// the exclusive hold of a terminal.

#include <termios.h>

#include <cstdint>

namespace skylift {

// The termios constant of a speed in bits per second; B0 for a speed it has none for.
speed_t TermiosSpeed(std::uint32_t baud);

// Runs the terminal raw at speed: 8 data bits, no parity, 1 stop bit, no flow
// control, no translation, echo or signals. minBytes is VMIN (with VTIME 0): 1
// makes an empty non-blocking read EAGAIN, 0 makes it return 0. False for B0 or
// when the terminal refuses.
bool SetRawLine(int fd, speed_t speed, cc_t minBytes);

// Takes the terminal for this descriptor alone: a flock refuses openers that lock
// too, and TIOCEXCL (where the driver has it) any other opener but root. False
// when another holder has it.
bool TakeExclusive(int fd);

// Gives the hold back. The TIOCEXCL flag stays on a terminal while anyone else
// keeps it open (a pseudo-terminal's other end), so it is cleared explicitly.
void ReleaseExclusive(int fd);

}  // namespace skylift
