#include "cli/logger_memory_report.h"

#include <cctype>

#include "cli/address_report.h"
#include "cli/terminal_style.h"

namespace skylift::cli {

namespace {

std::string Digits(const BluetoothAddress& address) {
    std::string digits;
    for (char c : AddressText(address))
        if (c != ':') digits += c;
    return digits;
}

}  // namespace

std::string DescribeWhen(std::int64_t secondsSince1970) {
    if (secondsSince1970 <= 0) return "an unknown day";
    const auto time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &time) != 0) return "an unknown day";
#else
    if (localtime_r(&time, &local) == nullptr) return "an unknown day";
#endif
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

void PrintLoggerMemory(const LoggerMemory& memory, std::FILE* out) {
    if (memory.empty()) {
        std::fprintf(out, "No logger remembered yet.\n");
        return;
    }
    std::fprintf(out, "%-17s  %-16s  %-24s  %s\n", "ADDRESS", "LAST SEEN", "USB SERIAL",
                 "FIRMWARE");
    for (auto it = memory.rbegin(); it != memory.rend(); ++it) {
        std::fprintf(out, "%-17s  %-16s  %-24s  %s\n", AddressText(it->address).c_str(),
                     DescribeWhen(it->lastSeen).c_str(),
                     it->portSerial.empty() ? "-" : it->portSerial.c_str(),
                     it->release.empty() ? "-" : it->release.c_str());
    }
}

void PrintKnownAddresses(const LoggerMemory& memory, const std::string& setCommand,
                         std::FILE* err) {
    if (memory.empty()) {
        std::fprintf(err,
                     "skylift: no address is known here. If you know this logger's address, "
                     "write it with: %s\n",
                     setCommand.c_str());
        return;
    }
    std::fprintf(err, "skylift: the loggers known here (most recent first):\n");
    for (auto it = memory.rbegin(); it != memory.rend(); ++it) {
        std::fprintf(err, "  %s  last seen %s%s%s\n", AddressText(it->address).c_str(),
                     DescribeWhen(it->lastSeen).c_str(),
                     it->portSerial.empty() ? "" : ", USB serial ", it->portSerial.c_str());
    }
    std::fprintf(err,
                 "skylift: if one of them is this logger's, write it with (its twelve digits "
                 "without colons, %s say): %s\n",
                 Digits(memory.back().address).c_str(), setCommand.c_str());
}

bool AskForStoredCopy(const StoredCopyOffer& offer, std::FILE* in, std::FILE* out) {
    std::fprintf(out,
                 "The logger did not tell its Bluetooth address. Give it %s, the address of "
                 "the logger last updated here on %s? [y/N] ",
                 AddressText(offer.address).c_str(), DescribeWhen(offer.lastSeen).c_str());
    std::fflush(out);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, in) == nullptr) {
        std::fprintf(out, "\n");
        return false;
    }
    std::string word;
    for (char c : answer)
        if (std::isalpha(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes";
}

bool CanAsk(std::FILE* in, std::FILE* out) {
    return TerminalStyle(in).IsTerminal() && TerminalStyle(out).IsTerminal();
}

}  // namespace skylift::cli
