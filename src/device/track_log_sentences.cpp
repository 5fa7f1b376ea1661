#include "device/track_log_sentences.h"

namespace skylift {

namespace {

constexpr std::string_view kDataTag = "$PMTK182,8,";

}  // namespace

bool IsLogDataLine(std::string_view line) { return line.substr(0, kDataTag.size()) == kDataTag; }

LogDataError ParseLogData(std::string_view line, LogData& data, std::uint8_t* bytes) {
    if (!IsLogDataLine(line)) return LogDataError::kForm;
    const auto body = CheckedSentenceBody(line);
    if (!body) return LogDataError::kChecksum;
    // The address field of eight digits and the bytes, nothing more.
    const auto fields = SentenceFields(body->substr(kDataTag.size() - 1));
    if (fields.size() != 2 || fields[0].size() != 8) return LogDataError::kForm;
    const auto address = ParseHexField(fields[0]);
    if (!address) return LogDataError::kForm;
    const std::string_view hex = fields[1];
    if (hex.empty()) return LogDataError::kEmpty;
    if (hex.size() % 2 != 0) return LogDataError::kOddLength;
    if (hex.size() / 2 > kMaxLogAnswerBytes) return LogDataError::kTooLong;
    for (char c : hex)
        if (HexDigitValue(c) < 0) return LogDataError::kForm;
    for (std::size_t i = 0; i < hex.size() / 2; ++i)
        bytes[i] = static_cast<std::uint8_t>(HexDigitValue(hex[2 * i]) * 16 +
                                             HexDigitValue(hex[2 * i + 1]));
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
    const auto fields = SentenceFields(body.substr(kTag.size()));
    LogAck ack;
    if (fields.size() == 1) {
        // The flag is always the last field: "PMTK001,182,1" names no command.
        const auto flag = ParseDecimalField(fields[0]);
        if (!flag || *flag > 9) return std::nullopt;
        ack.flag = static_cast<int>(*flag);
        return ack;
    }
    if (fields.size() != 2) return std::nullopt;
    const auto command = ParseDecimalField(fields[0]);
    const auto flag = ParseDecimalField(fields[1]);
    if (!command || !flag || *command > 99 || *flag > 9) return std::nullopt;
    ack.command = static_cast<int>(*command);
    ack.flag = static_cast<int>(*flag);
    return ack;
}

std::optional<std::string_view> LogQueryValue(std::string_view body, LogQuery query) {
    const std::string tag = "PMTK182,3," + std::to_string(static_cast<int>(query)) + ",";
    if (body.substr(0, tag.size()) != tag) return std::nullopt;
    return body.substr(tag.size());
}

std::optional<std::uint32_t> FlashSizeOfId(std::string_view id) {
    if (id.size() < 6 || !ParseHexField(id)) return std::nullopt;
    const auto capacity = ParseHexField(id.substr(4, 2));
    if (!capacity || *capacity < 16 || *capacity > 26) return std::nullopt;
    return std::uint32_t{1} << *capacity;
}

}  // namespace skylift
