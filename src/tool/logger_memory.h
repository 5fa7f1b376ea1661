#pragma once
// The address memory: every logger this computer has met, with its Bluetooth
// address and what identifies its port, so a logger that does not tell its
// address is only ever given its own. Kept as one string value beside the last
// address, in a line format that the Linux file store and the Windows registry
// hold alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/bluetooth_address.h"

namespace skylift {

// Bounds on what is kept: the value must stay small for the registry, and
// outside text (a serial number from a USB descriptor) must stay in bounds.
inline constexpr std::size_t kMaxRememberedLoggers = 100;
inline constexpr std::size_t kMaxPortSerialLength = 64;
inline constexpr std::size_t kMaxReleaseLength = 64;
inline constexpr std::size_t kMaxLoggerMemoryText = 32 * 1024;

struct LoggerEntry {
    BluetoothAddress address = {};
    std::string portSerial;     // the USB bridge's serial number; empty: none known
    std::string release;        // the firmware release last seen; empty: not known
    std::int64_t lastSeen = 0;  // seconds since 1970 (UTC)
};

inline constexpr std::size_t kMaxSharedSerials = 100;

// Oldest first: the last entry is the logger met most recently. Beside the
// entries, the serial numbers met with two different addresses: a bridge model
// that leaves every unit the maker's serial number says nothing about which
// logger is behind it, and stays so marked when its entries are forgotten.
struct LoggerMemory : std::vector<LoggerEntry> {
    std::vector<std::string> sharedSerials;
};

// Serial numbers and releases are kept only as printable ASCII without blanks,
// within their bounds; anything else counts as none.
bool IsKeepableText(std::string_view text, std::size_t maxLength);

// The memory from its stored text; nothing for text that is not a whole, valid
// memory (the caller then starts an empty one).
std::optional<LoggerMemory> ParseLoggerMemory(std::string_view text);
std::string FormatLoggerMemory(const LoggerMemory& memory);

// Records a meeting: the entry for entry.address is replaced and moves to the
// end (an empty serial or release keeps the old one); the oldest entries go
// when there are too many. A serial number another address was met with
// becomes shared.
void RememberLogger(LoggerMemory& memory, const LoggerEntry& entry);

// Drops the entry of this address; false when there was none.
bool ForgetLogger(LoggerMemory& memory, const BluetoothAddress& address);

// The entries whose port carried this serial number (none for an empty one).
std::vector<const LoggerEntry*> EntriesWithSerial(const LoggerMemory& memory,
                                                  std::string_view portSerial);

// Whether the serial number was ever met with two different addresses.
bool IsSharedSerial(const LoggerMemory& memory, std::string_view portSerial);

const LoggerEntry* EntryOf(const LoggerMemory& memory, const BluetoothAddress& address);

}  // namespace skylift
