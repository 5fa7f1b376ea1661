#include "platform/win32/ansi_path.h"

#include <vector>

#include "platform/win32/win32_windows.h"

namespace skylift {

namespace {

// No best fit: a look-alike letter would name another file, or none.
std::string Narrow(const std::wstring& text, bool& lossy) {
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr,
                                           0, nullptr, &usedDefault);
    if (length <= 0) {
        lossy = true;
        return std::string();
    }
    std::vector<char> narrow(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, narrow.data(), length,
                        nullptr, &usedDefault);
    lossy = usedDefault != FALSE;
    return std::string(narrow.data());
}

}  // namespace

std::string AnsiPath(const std::wstring& path, std::size_t limit) {
    bool lossy = false;
    const std::string full = Narrow(path, lossy);
    if (!lossy && full.size() < limit) return full;
    std::vector<wchar_t> shortPath(32768);
    const DWORD length =
        GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (length > 0 && length < shortPath.size()) {
        bool shortLossy = false;
        const std::string brief = Narrow(std::wstring(shortPath.data(), length), shortLossy);
        if (!shortLossy && brief.size() < limit) return brief;
    }
    return full;
}

std::wstring WidePath(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    return std::wstring(wide.data());
}

}  // namespace skylift
