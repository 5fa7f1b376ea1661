#pragma once
// The reason the system shows while a window holds a shutdown or logoff back.

#include <string>

#include "platform/win32/win32_windows.h"

namespace skylift {

// Windows before Vista have no such reason: there the refusal alone holds the
// session, so the calls are looked up at run time and the program still starts.
class SessionEndHold {
  public:
    SessionEndHold() = default;
    SessionEndHold(const SessionEndHold&) = delete;
    SessionEndHold& operator=(const SessionEndHold&) = delete;

    // Gives window the reason (a text in the system's code page); false where
    // the system has no place for one.
    bool Show(HWND window, const std::string& reason);
    // Takes the reason back; the window no longer holds the session.
    void Clear(HWND window);
    bool Shown() const { return m_shown; }

  private:
    bool m_shown = false;
};

}  // namespace skylift
