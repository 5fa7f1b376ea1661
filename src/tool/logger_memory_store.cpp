/*
 * Keeps the logger memory as one text value in the settings store. Load, Remember and Forget take
 * the process-wide mutex, and the two that change the memory also run inside HoldForChange, so
 * that read, edit and write back count as one step. LoadLocked and SaveLocked take no lock
 * themselves and rely on their caller holding it.
 */
#include "tool/logger_memory_store.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace skylift {

namespace {

// One change at a time in this process (the loggers of a batch share the store,
// each through its own dialog); HoldForChange keeps other processes' apart.
std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

LoggerMemory LoggerMemoryStore::Load() const {
    std::lock_guard lock(StoreMutex());
    return LoadLocked();
}

bool LoggerMemoryStore::Remember(const LoggerEntry& entry) {
    std::lock_guard lock(StoreMutex());
    return m_registry->HoldForChange([&] {
        // The memory is read inside the hold, not before it: a copy loaded earlier could overwrite
        // what another process stored in between.
        LoggerMemory memory = LoadLocked();
        RememberLogger(memory, entry);
        return SaveLocked(memory);
    });
}

bool LoggerMemoryStore::Forget(const BluetoothAddress& address) {
    std::lock_guard lock(StoreMutex());
    return m_registry->HoldForChange([&] {
        LoggerMemory memory = LoadLocked();
        // When the address is not in the memory, the && skips the save and the stored value stays
        // untouched.
        return ForgetLogger(memory, address) && SaveLocked(memory);
    });
}

LoggerMemory LoggerMemoryStore::LoadLocked() const {
    RegKey key = 0;
    if (m_registry->OpenKey(kHkeyCurrentUser, m_keyPath, &key) != kErrorSuccess) return {};
    // One byte more than a memory may hold, for its terminator.
    const auto buffer = std::make_unique<std::uint8_t[]>(kMaxLoggerMemoryText + 1);
    std::uint32_t size = kMaxLoggerMemoryText + 1;
    std::uint32_t type = 0;
    const long error =
        m_registry->QueryValue(key, kLoggerMemoryValueName, &type, buffer.get(), &size);
    m_registry->CloseKey(key);
    if (error != kErrorSuccess || type != kRegSz) return {};
    // Keeps the search for the terminator inside the buffer, whatever size the store reported.
    size = std::min<std::uint32_t>(size, kMaxLoggerMemoryText + 1);
    const std::uint8_t* end = std::find(buffer.get(), buffer.get() + size, std::uint8_t{0});
    const std::string_view text(reinterpret_cast<const char*>(buffer.get()),
                                static_cast<std::size_t>(end - buffer.get()));
    return ParseLoggerMemory(text).value_or(LoggerMemory{});
}

bool LoggerMemoryStore::SaveLocked(const LoggerMemory& memory) {
    const std::string text = FormatLoggerMemory(memory);
    RegKey key = 0;
    if (m_registry->CreateKey(kHkeyCurrentUser, m_keyPath, &key) != kErrorSuccess) return false;
    // The size counts the terminator too, for which LoadLocked's buffer has its extra byte.
    const long error = m_registry->SetValue(key, kLoggerMemoryValueName, kRegSz,
                                            reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                            static_cast<std::uint32_t>(text.size() + 1));
    m_registry->CloseKey(key);
    return error == kErrorSuccess;
}

}  // namespace skylift
