#include "tool/logger_memory.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "tool/decimal.h"

namespace skylift {

namespace {

constexpr std::string_view kMemoryHeader = "skylift-loggers 1";
constexpr std::string_view kEntryTag = "logger";
constexpr std::size_t kEntryFields = 5;
// "shared<TAB>SERIAL": written only when there is one, so a memory without
// stays readable by a program that knows only entries.
constexpr std::string_view kSharedTag = "shared";

void MarkShared(LoggerMemory& memory, const std::string& serial) {
    if (serial.empty() || IsSharedSerial(memory, serial)) return;
    memory.sharedSerials.push_back(serial);
    if (memory.sharedSerials.size() > kMaxSharedSerials)
        memory.sharedSerials.erase(memory.sharedSerials.begin());
}

// Twelve hexadecimal digits, byte 5 first, as the logger names its address.
std::optional<BluetoothAddress> ParseAddressField(std::string_view text) {
    if (text.size() != 12) return std::nullopt;
    BluetoothAddress address = {};
    for (std::size_t k = 0; k < 6; ++k) {
        const char* pair = text.data() + 2 * k;
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return std::nullopt;
        unsigned value = 0;
        std::from_chars(pair, pair + 2, value, 16);
        address[5 - k] = static_cast<std::uint8_t>(value);
    }
    return address;
}

std::string AddressField(const BluetoothAddress& address) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", address[5], address[4], address[3],
                  address[2], address[1], address[0]);
    return text;
}

bool IsUnknown(const BluetoothAddress& address) {
    return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

bool IsKeepableText(std::string_view text, std::size_t maxLength) {
    if (text.size() > maxLength) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::optional<LoggerMemory> ParseLoggerMemory(std::string_view text) {
    if (text.size() > kMaxLoggerMemoryText) return std::nullopt;
    LoggerMemory memory;
    bool header = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!header) {
            if (line != kMemoryHeader) return std::nullopt;
            header = true;
            continue;
        }
        std::string_view fields[kEntryFields];
        std::size_t count = 0;
        for (;;) {
            if (count == kEntryFields) return std::nullopt;
            const std::size_t tab = line.find('\t');
            fields[count++] = line.substr(0, tab);
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        if (count == 2 && fields[0] == kSharedTag) {
            if (fields[1].empty() || !IsKeepableText(fields[1], kMaxPortSerialLength) ||
                IsSharedSerial(memory, fields[1]) ||
                memory.sharedSerials.size() == kMaxSharedSerials)
                return std::nullopt;
            memory.sharedSerials.emplace_back(fields[1]);
            continue;
        }
        if (count != kEntryFields || fields[0] != kEntryTag) return std::nullopt;
        const auto address = ParseAddressField(fields[1]);
        const auto seen = ParseDecimalField(fields[4]);
        if (!address || IsUnknown(*address) || !seen ||
            !IsKeepableText(fields[2], kMaxPortSerialLength) ||
            !IsKeepableText(fields[3], kMaxReleaseLength) || EntryOf(memory, *address) ||
            memory.size() == kMaxRememberedLoggers)
            return std::nullopt;
        memory.push_back(
            LoggerEntry{*address, std::string(fields[2]), std::string(fields[3]), *seen});
    }
    if (!header) return std::nullopt;
    return memory;
}

std::string FormatLoggerMemory(const LoggerMemory& memory) {
    std::string out(kMemoryHeader);
    out += '\n';
    for (const LoggerEntry& entry : memory) {
        out += std::string(kEntryTag) + '\t' + AddressField(entry.address) + '\t' +
               entry.portSerial + '\t' + entry.release + '\t' +
               std::to_string(std::clamp<std::int64_t>(entry.lastSeen, 0, 0xFFFFFFFFLL)) + '\n';
    }
    for (const std::string& serial : memory.sharedSerials)
        out += std::string(kSharedTag) + '\t' + serial + '\n';
    return out;
}

void RememberLogger(LoggerMemory& memory, const LoggerEntry& entry) {
    if (IsUnknown(entry.address)) return;
    LoggerEntry kept = entry;
    if (!IsKeepableText(kept.portSerial, kMaxPortSerialLength)) kept.portSerial.clear();
    if (!IsKeepableText(kept.release, kMaxReleaseLength)) kept.release.clear();
    const auto old = std::find_if(memory.begin(), memory.end(),
                                  [&](const LoggerEntry& e) { return e.address == entry.address; });
    for (const LoggerEntry& other : memory)
        if (!kept.portSerial.empty() && other.portSerial == kept.portSerial &&
            other.address != kept.address)
            MarkShared(memory, kept.portSerial);
    if (old != memory.end()) {
        if (kept.portSerial.empty()) kept.portSerial = old->portSerial;
        if (kept.release.empty()) kept.release = old->release;
        memory.erase(old);
    }
    memory.push_back(std::move(kept));
    if (memory.size() > kMaxRememberedLoggers)
        memory.erase(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(
                                                          memory.size() - kMaxRememberedLoggers));
}

bool ForgetLogger(LoggerMemory& memory, const BluetoothAddress& address) {
    const auto old = std::find_if(memory.begin(), memory.end(),
                                  [&](const LoggerEntry& e) { return e.address == address; });
    if (old == memory.end()) return false;
    memory.erase(old);
    return true;
}

std::vector<const LoggerEntry*> EntriesWithSerial(const LoggerMemory& memory,
                                                  std::string_view portSerial) {
    std::vector<const LoggerEntry*> found;
    if (portSerial.empty()) return found;
    for (const LoggerEntry& entry : memory)
        if (entry.portSerial == portSerial) found.push_back(&entry);
    return found;
}

bool IsSharedSerial(const LoggerMemory& memory, std::string_view portSerial) {
    return !portSerial.empty() &&
           std::find(memory.sharedSerials.begin(), memory.sharedSerials.end(), portSerial) !=
               memory.sharedSerials.end();
}

const LoggerEntry* EntryOf(const LoggerMemory& memory, const BluetoothAddress& address) {
    for (const LoggerEntry& entry : memory)
        if (entry.address == address) return &entry;
    return nullptr;
}

}  // namespace skylift
