#pragma once
// The per-user settings store on Linux, with the registry's semantics: keys by
// path below HKEY_CURRENT_USER, typed values, its error codes and a thread's last
// error. It lives in one file, "settings" in $XDG_CONFIG_HOME/skylift (or
// ~/.config/skylift), replaced atomically on every change, so that a crash
// leaves either the old or the new file, never a torn one. A line that cannot be
// read is named (file and line number) on standard error and left out; a file
// that is no store at all counts as an empty one; either is replaced by the next
// write.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "framework/clock.h"
#include "platform/linux/settings_file.h"
#include "tool/registry_api.h"

namespace skylift {

// An error without a registry code of its own keeps the system's: errno with
// this bit set, the one Windows leaves to an application's own codes.
inline constexpr long kSystemErrorFlag = 0x20000000;

// $XDG_CONFIG_HOME/skylift, or ~/.config/skylift; nothing without a home folder.
std::optional<std::filesystem::path> DefaultSettingsFolder();

class LinuxRegistry final : public RegistryApi {
  public:
    // The store of the user's default folder.
    LinuxRegistry();
    // The store in a folder of the caller's choice (created on the first write);
    // lockClock paces the bounded wait for another process's lock.
    explicit LinuxRegistry(std::filesystem::path folder, Clock* lockClock = nullptr);

    long OpenKey(RegKey root, const std::string& path, RegKey* key) override;
    long QueryValue(RegKey key, const std::string& name, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override;
    long CreateKey(RegKey root, const std::string& path, RegKey* key) override;
    long SetValue(RegKey key, const std::string& name, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override;
    long CloseKey(RegKey key) override;
    bool HoldForChange(const std::function<bool()>& change) override;
    void SetLastError(std::uint32_t code) override;
    std::uint32_t GetLastError() const override;

    const std::optional<std::filesystem::path>& Folder() const { return m_folder; }
    std::filesystem::path File() const;

  private:
    // The key path that root and path name together; nothing for a bad path or root.
    std::optional<std::string> Resolve(RegKey root, const std::string& path);
    // Reads the store: 0 with data (empty when missing or unparsable), or an error.
    long Load(SettingsData& data) const;
    long Save(const SettingsData& data) const;
    void ReportOnce(const std::string& report) const;
    RegKey NewHandle(const std::string& path);

    std::optional<std::filesystem::path> m_folder;
    SystemClock m_systemClock;
    Clock* m_clock = &m_systemClock;
    std::mutex m_mutex;
    std::map<RegKey, std::string> m_handles;
    RegKey m_next = 0x1000;
    mutable std::string m_reported;
};

}  // namespace skylift
