#include "cli/logger_memory_report.h"

#include <cctype>
#include <cstring>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "cli/address_report.h"
#include "cli/terminal_style.h"
#include "framework/stop_request.h"

namespace skylift::cli {

namespace {

std::string Digits(const BluetoothAddress& address) {
    std::string digits;
    for (char c : AddressText(address))
        if (c != ':') digits += c;
    return digits;
}

// One answer line from in; false at its end or once a stop is asked for. A
// blocking read would outlast Ctrl-C: the handler lets a read go on.
bool ReadAnswer(std::FILE* in, char* answer, std::size_t size) {
#ifndef _WIN32
    const int fd = ::fileno(in);
    std::size_t used = 0;
    while (used + 1 < size) {
        if (StopRequested()) return false;
        pollfd ready{fd, POLLIN, 0};
        const int got = ::poll(&ready, 1, 100);
        if (got < 0 && errno != EINTR) return false;
        if (got <= 0) continue;
        char c = 0;
        const ssize_t read = ::read(fd, &c, 1);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return used > 0;
        if (c == '\n') break;
        answer[used++] = c;
    }
    answer[used] = '\0';
    return true;
#else
    return std::fgets(answer, static_cast<int>(size), in) != nullptr && !StopRequested();
#endif
}

// Why the offered address may be another logger's, for the question.
const char* DoubtText(SerialDoubt doubt) {
    switch (doubt) {
        case SerialDoubt::SharedSerial:
            return " Its USB serial number was met here with more than one logger, so it "
                   "cannot tell them apart.";
        case SerialDoubt::SerialOnAnotherPort:
            return " Another port reports the same USB serial number now, so it cannot tell "
                   "the loggers apart.";
        case SerialDoubt::Placeholder:
            return " Its USB serial number is one that many bridges carry alike.";
        case SerialDoubt::NoSerial:
        case SerialDoubt::None:
            break;
    }
    return "";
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
        // A serial number several loggers share names none of them.
        const std::string serial = it->portSerial.empty() ? "-"
                                   : IsSharedSerial(memory, it->portSerial)
                                       ? it->portSerial + " (shared)"
                                       : it->portSerial;
        std::fprintf(out, "%-17s  %-16s  %-24s  %s\n", AddressText(it->address).c_str(),
                     DescribeWhen(it->lastSeen).c_str(), serial.c_str(),
                     it->release.empty() ? "-" : it->release.c_str());
    }
    PrintSharedSerials(memory, out);
}

void PrintSharedSerials(const LoggerMemory& memory, std::FILE* out) {
    if (memory.sharedSerials.empty()) return;
    std::fprintf(out,
                 "USB serial numbers met with more than one logger (shared: they never give a "
                 "remembered address):");
    for (const std::string& serial : memory.sharedSerials) std::fprintf(out, " %s", serial.c_str());
    std::fprintf(out, "\n");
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
                 "The logger did not tell its Bluetooth address.%s Give it %s, the address of "
                 "the logger last updated here on %s? [y/N] ",
                 DoubtText(offer.doubt), AddressText(offer.address).c_str(),
                 DescribeWhen(offer.lastSeen).c_str());
    std::fflush(out);
    char answer[16] = {};
    if (!ReadAnswer(in, answer, sizeof answer)) {
        std::fprintf(out, "\n");
        return false;
    }
    std::string word;
    for (char c : answer)
        if (std::isalpha(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes";
}

bool DecideStoredCopy(const StoredCopyOffer& offer, bool addressFromCopy, std::FILE* in,
                      std::FILE* out) {
    if (!CanAsk(in, out)) return addressFromCopy && !IsKnownAmbiguity(offer.doubt);
    return AskForStoredCopy(offer, in, out);
}

bool CanAsk(std::FILE* in, std::FILE* out) {
    return TerminalStyle(in).IsTerminal() && TerminalStyle(out).IsTerminal();
}

}  // namespace skylift::cli
