#pragma once
// Windows' own words for an error code, for the owner's messages.

#include <string>

#include "platform/win32/win32_windows.h"

namespace skylift {

// The system's text for code, without its closing full stop and line end;
// "error N" when the system has none.
std::string SystemMessage(DWORD code);

}  // namespace skylift
