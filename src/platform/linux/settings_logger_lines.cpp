#include "platform/linux/settings_logger_lines.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "tool/hex.h"

namespace skylift {

namespace {

constexpr std::int64_t kLatestSeen = 0xFFFFFFFFLL;

// As the dialog stores an address: byte 5 first, colons between.
std::string AddressText(const BluetoothAddress& address) {
    char text[18] = {};
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4],
                  address[3], address[2], address[1], address[0]);
    return text;
}

std::optional<BluetoothAddress> ParseAddressText(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    BluetoothAddress address = {};
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t at = 3 * k;
        if (k > 0 && text[at - 1] != ':') return std::nullopt;
        const int high = HexDigitValue(text[at]);
        const int low = HexDigitValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        address[5 - k] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return address;
}

std::string TimeText(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(std::clamp<std::int64_t>(seconds, 0, kLatestSeen));
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Only the exact form TimeText writes: no other spelling of the same moment.
std::optional<std::int64_t> ParseTimeText(std::string_view text) {
    if (text.size() != 20) return std::nullopt;
    int fields[6] = {};
    const std::size_t starts[6] = {0, 5, 8, 11, 14, 17};
    const std::size_t lengths[6] = {4, 2, 2, 2, 2, 2};
    for (std::size_t f = 0; f < 6; ++f) {
        for (std::size_t i = 0; i < lengths[f]; ++i) {
            const char c = text[starts[f] + i];
            if (c < '0' || c > '9') return std::nullopt;
            fields[f] = fields[f] * 10 + (c - '0');
        }
    }
    std::tm parts{};
    parts.tm_year = fields[0] - 1900;
    parts.tm_mon = fields[1] - 1;
    parts.tm_mday = fields[2];
    parts.tm_hour = fields[3];
    parts.tm_min = fields[4];
    parts.tm_sec = fields[5];
    const std::int64_t seconds = timegm(&parts);
    if (seconds < 0 || seconds > kLatestSeen || TimeText(seconds) != text) return std::nullopt;
    return seconds;
}

std::string LineOf(const LoggerEntry& entry) {
    return AddressText(entry.address) + " serial=" + entry.portSerial +
           " release=" + entry.release + " seen=" + TimeText(entry.lastSeen);
}

std::optional<std::string_view> Field(std::string_view& rest, std::string_view label) {
    if (rest.substr(0, label.size()) != label) return std::nullopt;
    rest.remove_prefix(label.size());
    const std::size_t blank = rest.find(' ');
    const std::string_view field = rest.substr(0, blank);
    rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
    return field;
}

}  // namespace

std::optional<LoggerEntry> ParseLoggerLine(std::string_view line) {
    if (line.empty() || line.back() == ' ') return std::nullopt;
    std::string_view rest = line;
    const auto address = Field(rest, "");
    const auto serial = Field(rest, "serial=");
    const auto release = Field(rest, "release=");
    const auto seen = Field(rest, "seen=");
    if (!address || !serial || !release || !seen || !rest.empty()) return std::nullopt;
    const auto parsedAddress = ParseAddressText(*address);
    const auto parsedSeen = ParseTimeText(*seen);
    if (!parsedAddress || !parsedSeen || !IsKeepableText(*serial, kMaxPortSerialLength) ||
        !IsKeepableText(*release, kMaxReleaseLength))
        return std::nullopt;
    return LoggerEntry{*parsedAddress, std::string(*serial), std::string(*release), *parsedSeen};
}

std::optional<std::vector<std::string>> LoggerLinesOf(std::string_view memoryText) {
    const auto memory = ParseLoggerMemory(memoryText);
    if (!memory || memory->empty()) return std::nullopt;
    std::vector<std::string> lines;
    LoggerMemory again;
    for (const LoggerEntry& entry : *memory) {
        lines.push_back(LineOf(entry));
        const auto back = ParseLoggerLine(lines.back());
        if (!back) return std::nullopt;
        again.push_back(*back);
    }
    // Whatever the lines do not carry would be lost: such a text stays one escaped line.
    if (FormatLoggerMemory(again) != memoryText) return std::nullopt;
    return lines;
}

}  // namespace skylift
