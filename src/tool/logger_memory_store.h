#pragma once
// The address memory in the settings store: one string value beside the last
// address, under the tool's key. Every change is one whole value written at
// once, so a reader never sees half a memory.

#include <string>

#include "tool/logger_memory.h"
#include "tool/registry_api.h"

namespace skylift {

inline constexpr char kLoggerMemoryValueName[] = "K204Loggers";

class LoggerMemoryStore {
  public:
    // keyPath: the tool's key under HKEY_CURRENT_USER, string-table text 17.
    LoggerMemoryStore(RegistryApi& registry, std::string keyPath)
        : m_registry(&registry), m_keyPath(std::move(keyPath)) {}

    // The memory; empty when there is none yet or the stored one is unreadable
    // (it is then replaced by the next change).
    LoggerMemory Load() const;

    // Records a meeting (RememberLogger); false when the store could not be written.
    bool Remember(const LoggerEntry& entry);
    // Drops one logger; false when it was not there or the store was not written.
    bool Forget(const BluetoothAddress& address);

  private:
    LoggerMemory LoadLocked() const;
    bool SaveLocked(const LoggerMemory& memory);

    RegistryApi* m_registry;
    std::string m_keyPath;
};

}  // namespace skylift
