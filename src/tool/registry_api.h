#pragma once
// The per-user settings store that keeps the logger's address between runs.
// Win32: the registry under HKEY_CURRENT_USER; Linux: a file store of our own
// with the same semantics (key paths, string values, error codes, last error).

#include <cstdint>
#include <functional>
#include <string>

namespace skylift {

using RegKey = std::uintptr_t;
inline constexpr RegKey kHkeyCurrentUser = 0x80000001u;

inline constexpr std::uint32_t kRegSz = 1;  // REG_SZ
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// System error codes that the store reports (Windows values).
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorInvalidData = 13;
inline constexpr long kErrorMoreData = 234;

class RegistryApi {
  public:
    virtual ~RegistryApi() = default;

    // RegOpenKeyA: opens an existing key; 0 or a system error code.
    virtual long OpenKey(RegKey root, const std::string& path, RegKey* key) = 0;

    // RegQueryValueExA: *size is the buffer size in and the data size out; a value
    // larger than the buffer gives kErrorMoreData.
    virtual long QueryValue(RegKey key, const std::string& name, std::uint32_t* type,
                            std::uint8_t* data, std::uint32_t* size) = 0;

    // RegCreateKeyExA (non-volatile, all access): opens or creates the key and every
    // missing key along its path.
    virtual long CreateKey(RegKey root, const std::string& path, RegKey* key) = 0;

    // RegSetValueExA.
    virtual long SetValue(RegKey key, const std::string& name, std::uint32_t type,
                          const std::uint8_t* data, std::uint32_t size) = 0;

    // RegCloseKey.
    virtual long CloseKey(RegKey key) = 0;

    // Runs change (a value read, changed and written back) with every other
    // process's change through HoldForChange held off, so none is lost in
    // between; false when the store could not be held (change is then not run)
    // or change said so. A store only this process uses needs no more.
    virtual bool HoldForChange(const std::function<bool()>& change) { return change(); }

    // The calling thread's last error.
    virtual void SetLastError(std::uint32_t code) = 0;
    virtual std::uint32_t GetLastError() const = 0;
};

}  // namespace skylift
