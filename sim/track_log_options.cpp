#include "track_log_options.h"

#include <bit>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace skylift::sim {

namespace {

constexpr std::uint32_t kMinLogSize = 0x10000;
constexpr std::uint32_t kMaxLogSize = 0x1000000;

std::optional<std::uint64_t> Count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool AddFault(const std::string& text, TrackLogFaults& faults, std::string& error) {
    if (text == "unsupported") {
        faults.unsupported = true;
        return true;
    }
    if (text == "no-flash-id") {
        faults.noFlashId = true;
        return true;
    }
    if (text.rfind("wrong-byte=", 0) == 0) {
        const auto address = Count(text.substr(11));
        if (!address || *address >= kMaxLogSize) {
            error = "--log-fault " + text + ": needs the byte's address in the log: wrong-byte=A";
            return false;
        }
        faults.wrongByteAt = static_cast<std::uint32_t>(*address);
        return true;
    }
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    std::string number = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    TrackLogFaults::Kind kind;
    if (name == "drop") {
        kind = TrackLogFaults::Kind::kDrop;
    } else if (name == "bad-checksum") {
        kind = TrackLogFaults::Kind::kBadChecksum;
    } else if (name == "wrong-address") {
        kind = TrackLogFaults::Kind::kWrongAddress;
    } else if (name == "vanish") {
        kind = TrackLogFaults::Kind::kVanish;
    } else {
        error = "--log-fault " + text +
                ": unknown; one of drop=N[+], bad-checksum=N[+], wrong-address=N[+], "
                "vanish=N, wrong-byte=A, unsupported, no-flash-id";
        return false;
    }
    const bool onward =
        !number.empty() && number.back() == '+' && kind != TrackLogFaults::Kind::kVanish;
    if (onward) number.pop_back();
    const auto answer = Count(number);
    if (!answer) {
        error = "--log-fault " + text + ": needs the number of a memory answer (from 0): " + name +
                "=N" + (kind == TrackLogFaults::Kind::kVanish ? "" : " or " + name + "=N+");
        return false;
    }
    faults.answers.push_back({kind, *answer, onward});
    return true;
}

}  // namespace

void AddTrackLogOptions(CLI::App& app, TrackLogSettings& settings) {
    TrackLogShape& shape = settings.options.shape;
    app.add_option("--log-size", shape.memorySize,
                   "bytes of the track log's memory, a power of two from 64 KiB to 16 MiB")
        ->capture_default_str();
    app.add_option("--log-points", shape.points,
                   "points of the generated track in the log (5 s apart)")
        ->check(CLI::Range(std::uint32_t{0}, std::uint32_t{1000000}))
        ->capture_default_str();
    app.add_flag("--log-overwrite", shape.overwrite,
                 "the log overwrites its oldest sector when full (else it stops)");
    app.add_option("--log-first-point", shape.firstPoint,
                   "the generated track begins at this point of the ride (another trip)")
        ->check(CLI::Range(std::uint32_t{0}, std::uint32_t{1000000}));
    app.add_option("--log-from", settings.fromFile,
                   "the log memory's bytes from this file (a saved log), the rest erased; "
                   "instead of the generated track");
    app.add_option("--log-write-address", settings.writeAddress,
                   "the write address the logger tells (default: where its log ends)")
        ->each([&settings](const std::string&) { settings.writeAddressGiven = true; });
    app.add_flag("--logging-off", settings.loggingOff, "logging is off at the start");
    app.add_option("--log-fault", settings.faults,
                   "spoil the log read (repeatable): drop=N | bad-checksum=N | wrong-address=N "
                   "(memory answer N, from 0; N+ also every later one) | vanish=N (the port "
                   "disappears at answer N) | wrong-byte=A (the log's byte at A is answered "
                   "other than it lies) | unsupported (no log commands) | no-flash-id");
}

bool FinishTrackLogOptions(TrackLogSettings& settings, std::string& error) {
    const std::uint32_t size = settings.options.shape.memorySize;
    if (size < kMinLogSize || size > kMaxLogSize || !std::has_single_bit(size)) {
        error =
            "--log-size " + std::to_string(size) + ": a power of two from 65536 to 16777216 bytes";
        return false;
    }
    settings.options.loggingOn = !settings.loggingOff;
    if (!settings.fromFile.empty()) {
        std::error_code code;
        const std::uintmax_t length = std::filesystem::file_size(settings.fromFile, code);
        if (code || length == 0 || length > size) {
            error =
                "--log-from " + settings.fromFile + ": " +
                (code ? code.message()
                      : "a log of 1 to " + std::to_string(size) + " bytes (--log-size) is needed");
            return false;
        }
        std::ifstream in(settings.fromFile, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            error = "--log-from " + settings.fromFile + ": cannot be read";
            return false;
        }
        if (bytes.empty() || bytes.size() > size) {
            error = "--log-from " + settings.fromFile + ": holds " + std::to_string(bytes.size()) +
                    " bytes; a log of 1 to " + std::to_string(size) + " (--log-size)";
            return false;
        }
        settings.options.shape.given = std::move(bytes);
    }
    if (settings.writeAddressGiven) {
        if (settings.writeAddress > size) {
            error = "--log-write-address " + std::to_string(settings.writeAddress) +
                    ": beyond the log's memory of " + std::to_string(size) + " bytes";
            return false;
        }
        settings.options.shape.writeAddress = settings.writeAddress;
    }
    for (const std::string& fault : settings.faults)
        if (!AddFault(fault, settings.options.faults, error)) return false;
    return true;
}

}  // namespace skylift::sim
