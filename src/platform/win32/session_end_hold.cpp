#include "platform/win32/session_end_hold.h"

#include "platform/win32/ansi_path.h"

namespace skylift {

namespace {

using CreateReason = BOOL(WINAPI*)(HWND, LPCWSTR);
using DestroyReason = BOOL(WINAPI*)(HWND);

template <typename Function>
Function User32Call(const char* name) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (user32 == nullptr) return nullptr;
    const FARPROC p = GetProcAddress(user32, name);
    return p == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(p));
}

}  // namespace

bool SessionEndHold::Show(HWND window, const std::string& reason) {
    const auto create = User32Call<CreateReason>("ShutdownBlockReasonCreate");
    if (create == nullptr) return false;
    const std::wstring text = WidePath(reason);
    // Replaces an earlier reason of the same window.
    m_shown = create(window, text.c_str()) != 0;
    return m_shown;
}

void SessionEndHold::Clear(HWND window) {
    if (!m_shown) return;
    if (const auto destroy = User32Call<DestroyReason>("ShutdownBlockReasonDestroy"))
        destroy(window);
    m_shown = false;
}

}  // namespace skylift
