#include "ports/logger_port.h"

namespace skylift {

namespace {

constexpr long kSaturation = 1000000;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::size_t> FindLoggerPortEntry(const SerialPortList& list) {
    // Search texts tried in turn; both are the driver's text today.
    const char* const searchTexts[] = {kLoggerDriverText, kLoggerDriverText};
    for (const char* searchText : searchTexts) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].strFriendlyName.find(searchText) != std::string::npos) return i;
        }
    }
    return std::nullopt;
}

std::string PortNameInFriendlyName(std::string_view friendlyName) {
    const std::size_t open = friendlyName.find('(');
    const std::size_t close = friendlyName.find(')');
    const std::size_t start = open == std::string_view::npos ? 0 : open + 1;
    if (close == std::string_view::npos || close < start) return std::string();
    return std::string(friendlyName.substr(start, close - start));
}

int PortNumberInFoundName(std::string_view portName) {
    const std::size_t com = portName.find("COM");
    if (com == std::string_view::npos) return 0;
    std::string_view text = portName.substr(com + 3);
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (number < kSaturation) number = number * 10 + (text[i] - '0');
    }
    if (number > kSaturation) number = kSaturation;
    return static_cast<int>(negative ? -number : number);
}

}  // namespace skylift
