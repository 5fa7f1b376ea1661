#pragma once
// What the tool's serial channel and the flash engine's line share on Linux:
// termios speed constants and the exclusive hold of a terminal.

#include <termios.h>

#include <cstdint>

namespace skylift {

// The termios constant of a speed in bits per second; B0 for a speed it has none for.
speed_t TermiosSpeed(std::uint32_t baud);

// Takes the terminal for this descriptor alone: a flock refuses openers that lock
// too, and TIOCEXCL (where the driver has it) any other opener but root. False
// when another holder has it.
bool TakeExclusive(int fd);

// Gives the hold back. The TIOCEXCL flag stays on a terminal while anyone else
// keeps it open (a pseudo-terminal's other end), so it is cleared explicitly.
void ReleaseExclusive(int fd);

}  // namespace skylift
