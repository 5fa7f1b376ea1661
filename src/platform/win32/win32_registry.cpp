#include "platform/win32/win32_registry.h"

#include <windows.h>

namespace skylift {

namespace {

// The seam's root is 0x80000001 on every build; Windows' own HKEY_CURRENT_USER is
// that value sign-extended, which differs on 64-bit.
HKEY AsSettingsKey(RegKey key) {
    if (key == kHkeyCurrentUser) return HKEY_CURRENT_USER;
    return reinterpret_cast<HKEY>(key);
}

}  // namespace

static_assert(sizeof(RegKey) == sizeof(HKEY));

long Win32Registry::OpenKey(RegKey root, const std::string& path, RegKey* key) {
    HKEY opened = nullptr;
    const LONG error = ::RegOpenKeyA(AsSettingsKey(root), path.c_str(), &opened);
    if (error == ERROR_SUCCESS) *key = reinterpret_cast<RegKey>(opened);
    return error;
}

long Win32Registry::QueryValue(RegKey key, const std::string& name, std::uint32_t* type,
                               std::uint8_t* data, std::uint32_t* size) {
    DWORD valueType = 0;
    DWORD valueSize = size != nullptr ? *size : 0;
    const LONG error = ::RegQueryValueExA(AsSettingsKey(key), name.c_str(), nullptr, &valueType,
                                          data, size != nullptr ? &valueSize : nullptr);
    if (type != nullptr) *type = valueType;
    if (size != nullptr) *size = valueSize;
    return error;
}

long Win32Registry::CreateKey(RegKey root, const std::string& path, RegKey* key) {
    HKEY created = nullptr;
    DWORD disposition = 0;
    const LONG error =
        ::RegCreateKeyExA(AsSettingsKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &created, &disposition);
    if (error == ERROR_SUCCESS) *key = reinterpret_cast<RegKey>(created);
    return error;
}

long Win32Registry::SetValue(RegKey key, const std::string& name, std::uint32_t type,
                             const std::uint8_t* data, std::uint32_t size) {
    return ::RegSetValueExA(AsSettingsKey(key), name.c_str(), 0, type, data, size);
}

long Win32Registry::CloseKey(RegKey key) { return ::RegCloseKey(AsSettingsKey(key)); }

void Win32Registry::SetLastError(std::uint32_t code) { ::SetLastError(code); }

std::uint32_t Win32Registry::GetLastError() const { return ::GetLastError(); }

bool Win32Registry::HoldForChange(const std::function<bool()>& change) {
    // One per user session, like the settings themselves; a few seconds at most,
    // so that a program hung elsewhere never hangs an update.
    constexpr DWORD kPatienceMs = 3000;
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, "Local\\Skylift.SettingsChange");
    if (mutex == nullptr) return false;
    const DWORD waited = ::WaitForSingleObject(mutex, kPatienceMs);
    // Abandoned: its holder ended mid-change, and every change is one whole value.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return false;
    }
    const bool changed = change();
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return changed;
}

}  // namespace skylift
