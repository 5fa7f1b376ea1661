#include "device/track_log_sentences.h"

namespace skylift {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kDataTag = "$PMTK182,8,";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

unsigned XorOf(std::string_view text) {
    unsigned sum = 0;
    for (char c : text) sum ^= static_cast<unsigned char>(c);
    return sum;
}

// Splits off the field up to the next comma; rest keeps what follows it.
std::string_view NextField(std::string_view& rest) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return field;
}

}  // namespace

std::string LogSentence(std::string_view body) {
    const unsigned sum = XorOf(body);
    std::string line;
    line.reserve(body.size() + 6);
    line += '$';
    line += body;
    line += '*';
    line += kHexDigits[(sum >> 4) & 0x0F];
    line += kHexDigits[sum & 0x0F];
    line += "\r\n";
    return line;
}

std::optional<std::string_view> CheckedSentenceBody(std::string_view line) {
    if (line.size() < 4 || line.front() != '$' || line[line.size() - 3] != '*') return std::nullopt;
    const std::string_view body = line.substr(1, line.size() - 4);
    const int high = HexValue(line[line.size() - 2]);
    const int low = HexValue(line[line.size() - 1]);
    if (high < 0 || low < 0) return std::nullopt;
    if (static_cast<unsigned>(high * 16 + low) != XorOf(body)) return std::nullopt;
    return body;
}

bool IsLogDataLine(std::string_view line) { return line.substr(0, kDataTag.size()) == kDataTag; }

LogDataError ParseLogData(std::string_view line, LogData& data, std::uint8_t* bytes) {
    if (!IsLogDataLine(line)) return LogDataError::kForm;
    const auto body = CheckedSentenceBody(line);
    if (!body) return LogDataError::kChecksum;
    std::string_view rest = body->substr(kDataTag.size() - 1);
    // The address field and the comma before the bytes.
    if (rest.size() < 9 || rest[8] != ',') return LogDataError::kForm;
    const std::string_view addressField = NextField(rest);
    const auto address = ParseHexField(addressField);
    if (!address) return LogDataError::kForm;
    const std::string_view hex = rest;
    if (hex.find(',') != std::string_view::npos) return LogDataError::kForm;
    if (hex.empty()) return LogDataError::kEmpty;
    if (hex.size() % 2 != 0) return LogDataError::kOddLength;
    if (hex.size() / 2 > kMaxLogAnswerBytes) return LogDataError::kTooLong;
    for (char c : hex)
        if (HexValue(c) < 0) return LogDataError::kForm;
    for (std::size_t i = 0; i < hex.size() / 2; ++i)
        bytes[i] = static_cast<std::uint8_t>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
    data.address = *address;
    data.length = hex.size() / 2;
    return LogDataError::kNone;
}

const char* DescribeLogDataError(LogDataError error) {
    switch (error) {
        case LogDataError::kNone:
            return "a good answer";
        case LogDataError::kChecksum:
            return "an answer with a wrong checksum";
        case LogDataError::kForm:
            return "a malformed answer";
        case LogDataError::kOddLength:
            return "an answer with an odd number of hex digits";
        case LogDataError::kTooLong:
            return "an answer longer than 0x800 bytes";
        case LogDataError::kEmpty:
            return "an answer without bytes";
    }
    return "an unknown answer";
}

std::optional<LogAck> ParseLogAck(std::string_view body) {
    constexpr std::string_view kTag = "PMTK001,182,";
    if (body.substr(0, kTag.size()) != kTag) return std::nullopt;
    std::string_view rest = body.substr(kTag.size());
    const std::string_view first = NextField(rest);
    LogAck ack;
    if (rest.empty()) {
        // The flag is always the last field: "PMTK001,182,1" names no command.
        const auto flag = ParseDecimalField(first);
        if (!flag || *flag > 9) return std::nullopt;
        ack.flag = static_cast<int>(*flag);
        return ack;
    }
    const std::string_view second = NextField(rest);
    const auto command = ParseDecimalField(first);
    const auto flag = ParseDecimalField(second);
    if (!rest.empty() || !command || !flag || *command > 99 || *flag > 9) return std::nullopt;
    ack.command = static_cast<int>(*command);
    ack.flag = static_cast<int>(*flag);
    return ack;
}

std::optional<std::string_view> LogQueryValue(std::string_view body, LogQuery query) {
    const std::string tag = "PMTK182,3," + std::to_string(static_cast<int>(query)) + ",";
    if (body.substr(0, tag.size()) != tag) return std::nullopt;
    return body.substr(tag.size());
}

std::optional<std::uint32_t> ParseHexField(std::string_view text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = HexValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<std::uint32_t> FlashSizeOfId(std::string_view id) {
    if (id.size() < 6 || !ParseHexField(id)) return std::nullopt;
    const auto capacity = ParseHexField(id.substr(4, 2));
    if (!capacity || *capacity < 16 || *capacity > 26) return std::nullopt;
    return std::uint32_t{1} << *capacity;
}

}  // namespace skylift
