#pragma once
// The flash library that a face hands to the dialog.
//
// 32-bit Windows: "brom.dll" from the program's own folder (never from a search
// path), bound by ordinal, where it lies there; a library that lacks one of the
// thirteen ordinals, or does not load, is refused: nothing is returned, and the
// face hands the dialog an UnavailableFlashLibrary so every update fails
// honestly. Without brom.dll, and always on 64-bit Windows (a 32-bit library
// cannot be loaded into it) and on Linux: the open flash engine, on the serial
// lines that the platform's factory opens ("\\.\COMn" on Windows, the port
// table's device on Linux).

#include <memory>
#include <string>

#include "flash/flash_library.h"
#include "flash/serial_line.h"
#include "framework/clock.h"

namespace skylift {

// programDir: the folder of the running program, absolute. lines: the open
// engine's serial lines; what it refers to must outlive the library. note, when
// given, receives one line saying which library was bound or why brom.dll was
// refused.
std::unique_ptr<FlashLibrary> BindFlashLibrary(const std::string& programDir, Clock& clock,
                                               SerialLineFactory lines, std::string* note);

}  // namespace skylift
