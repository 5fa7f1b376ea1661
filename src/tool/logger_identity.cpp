#include "tool/logger_identity.h"

#include <algorithm>
#include <cctype>

namespace skylift {

namespace {

// Serial numbers that many units of one bridge model carry alike.
constexpr std::string_view kMakerDefaults[] = {
    "0001",        // Silicon Labs CP210x as it leaves the factory
    "A50285BI",    // the counterfeit FTDI FT232R
    "0123456789",  // counting digits of example firmware
    "123456789",  "1234567890", "0123456789ABCDEF",
};
constexpr std::size_t kShortestOwnSerial = 4;

constexpr std::string_view kSnapshotHeader = "skylift-batch-start 1\n";
constexpr std::string_view kLastTag = "last\t";
constexpr std::size_t kMaxStoredText = 31;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

}  // namespace

bool IsPlaceholderSerial(std::string_view serial) {
    if (serial.size() < kShortestOwnSerial) return true;
    if (serial.find_first_not_of(serial.front()) == std::string_view::npos) return true;
    return std::any_of(
        std::begin(kMakerDefaults), std::end(kMakerDefaults),
        [serial](std::string_view known) { return SameIgnoringCase(serial, known); });
}

SerialDoubt DoubtAboutSerial(const LoggerMemory& memory, const PortIdentity& port) {
    if (port.serial.empty()) return SerialDoubt::NoSerial;
    if (IsSharedSerial(memory, port.serial) || EntriesWithSerial(memory, port.serial).size() > 1)
        return SerialDoubt::SharedSerial;
    if (port.otherPortsWithSerial > 0) return SerialDoubt::SerialOnAnotherPort;
    if (IsPlaceholderSerial(port.serial)) return SerialDoubt::Placeholder;
    return SerialDoubt::None;
}

bool IsKnownAmbiguity(SerialDoubt doubt) {
    return doubt == SerialDoubt::SharedSerial || doubt == SerialDoubt::SerialOnAnotherPort;
}

std::optional<BluetoothAddress> CertainRememberedAddress(const LoggerMemory& memory,
                                                         const PortIdentity& port) {
    if (DoubtAboutSerial(memory, port) != SerialDoubt::None) return std::nullopt;
    const auto entries = EntriesWithSerial(memory, port.serial);
    if (entries.size() != 1) return std::nullopt;
    return entries.front()->address;
}

bool StoredCopyFitsTheOnlyLogger(const LoggerMemory& memory, const BluetoothAddress& last,
                                 SerialDoubt doubt) {
    if (IsKnownAmbiguity(doubt) || !memory.sharedSerials.empty()) return false;
    return memory.empty() || (memory.size() == 1 && memory.front().address == last);
}

bool SameBridge(const PortIdentity& before, const PortIdentity& now) {
    if (before.serial != now.serial) return false;
    return before.usbLocation.empty() || before.usbLocation == now.usbLocation;
}

LoggerMemory MemoryForDecisions(const LoggerMemory& now,
                                const std::optional<RememberedAtStart>& atStart) {
    if (!atStart) return now;
    LoggerMemory memory = atStart->memory;
    for (const std::string& serial : now.sharedSerials)
        if (!IsSharedSerial(memory, serial)) memory.sharedSerials.push_back(serial);
    return memory;
}

std::string FormatRememberedAtStart(const RememberedAtStart& snapshot) {
    std::string text(kSnapshotHeader);
    text += kLastTag;
    // Only a copy that reads as an address is carried; anything else is none.
    if (ParseStoredAddressText(snapshot.storedCopy)) text += snapshot.storedCopy;
    text += '\n';
    text += FormatLoggerMemory(snapshot.memory);
    return text;
}

std::optional<RememberedAtStart> ParseRememberedAtStart(std::string_view text) {
    if (text.substr(0, kSnapshotHeader.size()) != kSnapshotHeader) return std::nullopt;
    text.remove_prefix(kSnapshotHeader.size());
    if (text.substr(0, kLastTag.size()) != kLastTag) return std::nullopt;
    text.remove_prefix(kLastTag.size());
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || end > kMaxStoredText) return std::nullopt;
    RememberedAtStart snapshot;
    snapshot.storedCopy = std::string(text.substr(0, end));
    if (!snapshot.storedCopy.empty() && !ParseStoredAddressText(snapshot.storedCopy))
        return std::nullopt;
    auto memory = ParseLoggerMemory(text.substr(end + 1));
    if (!memory) return std::nullopt;
    snapshot.memory = std::move(*memory);
    return snapshot;
}

std::optional<BluetoothAddress> ParseStoredAddressText(std::string_view text) {
    constexpr std::size_t kLength = 17;
    if (text.size() != kLength) return std::nullopt;
    BluetoothAddress address = {};
    for (std::size_t k = 0; k < 6; ++k) {
        const char high = text[3 * k];
        const char low = text[3 * k + 1];
        if (!IsHexDigit(high) || !IsHexDigit(low)) return std::nullopt;
        if (k < 5) {
            const char separator = text[3 * k + 2];
            if (IsHexDigit(separator) || separator < 0x20 || separator > 0x7E) return std::nullopt;
        }
        address[k] = static_cast<std::uint8_t>(HexValue(high) * 16 + HexValue(low));
    }
    return address;
}

}  // namespace skylift
