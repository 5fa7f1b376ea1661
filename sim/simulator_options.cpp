#include "simulator_options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "nmea.h"
#include "platform/linux/simulated_usb.h"

namespace skylift::sim {

namespace {

std::optional<std::uint32_t> ParseCount(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// One --fault value into faults; false with error set.
bool AddFault(const std::string& fault, BootFaults& faults, std::string& error) {
    const std::size_t eq = fault.find('=');
    const std::string name = fault.substr(0, eq);
    std::optional<std::uint32_t> number;
    if (eq != std::string::npos) {
        number = ParseCount(std::string_view(fault).substr(eq + 1));
        if (!number) {
            error = "--fault " + fault + ": the number after = must be a decimal count";
            return false;
        }
    }
    const bool takesNumber =
        name == "nak-packet" || name == "vanish-packet" || name == "bad-checksum";
    if (number && !takesNumber) {
        error = "--fault " + name + " takes no number";
        return false;
    }
    if (name == "no-handshake") {
        faults.noHandshake = true;
    } else if (name == "flash-id-ff") {
        faults.unknownFlash = true;
    } else if (name == "bad-checksum") {
        faults.badChecksumPiece = number.value_or(0);
    } else if (name == "nak-packet" || name == "vanish-packet") {
        if (!number) {
            error = "--fault " + name + " needs a packet number: " + name + "=N";
            return false;
        }
        (name == "nak-packet" ? faults.nakPacket : faults.vanishAtPacket) = *number;
    } else {
        error = "--fault " + fault +
                ": unknown; one of no-handshake, nak-packet=N, bad-checksum[=N], "
                "vanish-packet=N, flash-id-ff";
        return false;
    }
    return true;
}

// Where the logger is found and how its port shows in the port list.
void AddPortOptions(CLI::App& app, SimulatorOptions& o) {
    app.add_option("--address", o.address, "Bluetooth address, twelve hex digits")
        ->capture_default_str();
    app.add_option("--link", o.linkPath, "also reach the port through this symbolic link");
    app.add_option("--usb-serial", o.usbSerial,
                   "the USB serial number the port list reports for this logger's port, as "
                   "for a real USB bridge (1 to 64 printable characters without blanks)");
    app.add_option("--swap-after-flash", o.swapAfterFlash,
                   "once a download has ended, the port list reports this USB serial number "
                   "instead: the flashed logger unplugged and another plugged in under its "
                   "port name");
    app.add_option("--usb-address", o.usbAddress,
                   "the USB bus and device address the port list reports for this logger's "
                   "port, BUS.DEVICE (with --usb-serial)");
    app.add_option("--replug-after-flash", o.replugAfterFlash,
                   "once a download has ended, the port reports this bus and device address "
                   "instead (BUS.DEVICE): the bridge unplugged and plugged in again");
    app.add_option("--release-before-flash", o.releaseBeforeFlash,
                   "the firmware release it reports until a download has ended (then "
                   "AXN_1.30_SIM_0001)");
    app.add_option("--log", o.logPath, "write every sentence received to this file, one a line");
}

// How the firmware answers the address commands and what it sends unasked.
void AddFirmwareOptions(CLI::App& app, SimulatorOptions& o) {
    app.add_flag("--no-answer", o.noAnswer, "never answer the address query");
    app.add_flag("--answer-ff", o.answerFF, "answer the address query with six 0xFF bytes");
    app.add_flag("--split-reply", o.nmea.splitReply,
                 "send the address reply in two pieces with a pause between them");
    app.add_flag("--noise", o.nmea.noise, "send other sentences right around the reply");
    app.add_flag("--no-ack", o.noAck, "store an address write without acknowledging it");
    app.add_flag("--late-ack", o.lateAck, "acknowledge an address write only after a while");
    app.add_flag("--ack-with-start-up-notice", o.ackWithStartUpNotice,
                 "answer an address write with the start-up notice $PMTK010,001 alone");
    app.add_flag("--quiet", o.quiet, "no periodic NMEA chatter");
    app.add_option("--nmea-rate", o.nmea.nmeaRate,
                   "full NMEA output: this many sentences a second, as much as 38400 bit/s "
                   "carries at most (0: one fix a second)")
        ->capture_default_str();
    app.add_option("--boot-notice-delay", o.bootNoticeDelay,
                   "seconds from a restart to the firmware's start-up notice")
        ->check(CLI::Range(0.0, 600.0))
        ->capture_default_str();
    app.add_flag("--bad-reply-checksum", o.nmea.badReplyChecksum,
                 "answer the address query with a wrong checksum");
    app.add_option("--lost-writes", o.nmea.lostWrites,
                   "acknowledge this many address writes without keeping them: the address "
                   "reads as six 0xFF bytes after each")
        ->capture_default_str();
    app.add_option("--restart-ms", o.restartMs, "silence after the post-update command")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str();
    app.add_option("--turnaround-ms", o.turnaroundMs,
                   "latency before every answer, in milliseconds")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
}

// The boot ROM's flash, its faults and the test files.
void AddBootRomOptions(CLI::App& app, SimulatorOptions& o) {
    app.add_option("--flash-file", o.rom.flashFile,
                   "save the flash memory to this file when a download ends and on exit");
    app.add_option(
           "--flash-size", o.rom.report.flashSize,
           "flash size in bytes that the agent reports and holds (a real one is a power of two)")
        ->check(CLI::Range(std::uint32_t{256}, BootRomModel::kMaxFlash))
        ->capture_default_str();
    app.add_option("--fault", o.faults,
                   "inject a fault (repeatable): no-handshake | nak-packet=N (every resend "
                   "of image packet N, from 0, is refused) | bad-checksum[=N] (agent piece N "
                   "sums wrong) | vanish-packet=N (the port disappears as packet N arrives) "
                   "| flash-id-ff (the agent reports a flash it cannot handle)");
    app.add_option("--write-test-files", o.testFilesDir,
                   "write DA_MT3329_SIM.bin, scat.txt and test-image.bin into this folder "
                   "and exit");
    app.add_option("--image-size", o.imageSize,
                   "body bytes of test-image.bin (without its 4-byte CRC-32)")
        ->check(CLI::Range(std::uint32_t{1}, BootRomModel::kMaxFlash))
        ->capture_default_str();
}

bool CheckUsbOptions(const SimulatorOptions& o, std::string& error) {
    if (!o.usbSerial.empty() && !ParseSimulatedUsbRecord("usb-serial " + o.usbSerial + "\n")) {
        error = "--usb-serial takes 1 to 64 printable characters without blanks, not \"" +
                o.usbSerial + "\"";
        return false;
    }
    if (!o.swapAfterFlash.empty() &&
        !ParseSimulatedUsbRecord("usb-serial " + o.swapAfterFlash + "\n")) {
        error = "--swap-after-flash takes 1 to 64 printable characters without blanks, not \"" +
                o.swapAfterFlash + "\"";
        return false;
    }
    for (const auto& [name, value] : {std::pair{"--usb-address", &o.usbAddress},
                                      std::pair{"--replug-after-flash", &o.replugAfterFlash}}) {
        if (value->empty()) continue;
        if (o.usbSerial.empty()) {
            error = std::string(name) + " needs --usb-serial";
            return false;
        }
        if (!ParseUsbAddressOption(*value)) {
            error = std::string(name) +
                    " takes BUS.DEVICE, a bus of 1 to 255 and a device of 1 to 127, not \"" +
                    *value + "\"";
            return false;
        }
    }
    return true;
}

bool CheckReleaseBeforeFlash(SimulatorOptions& o, std::string& error) {
    if (!o.releaseBeforeFlash.empty()) {
        const bool fits =
            o.releaseBeforeFlash.size() <= 32 &&
            std::all_of(o.releaseBeforeFlash.begin(), o.releaseBeforeFlash.end(), [](char c) {
                return c > 0x20 && c < 0x7F && c != ',' && c != '*' && c != '$';
            });
        if (!fits) {
            error =
                "--release-before-flash takes 1 to 32 printable characters without blanks, "
                "commas, '*' or '$', not \"" +
                o.releaseBeforeFlash + "\"";
            return false;
        }
        o.nmea.releaseBeforeFlash = o.releaseBeforeFlash + ",SKY0001,R5300X";
    }
    return true;
}

// The answer, acknowledgement and chatter options that exclude each other.
bool CheckFirmwareOptions(const SimulatorOptions& o, std::string& error) {
    if (o.noAnswer && o.answerFF) {
        error = "--no-answer and --answer-ff exclude each other";
        return false;
    }
    if (int(o.noAck) + int(o.lateAck) + int(o.ackWithStartUpNotice) > 1) {
        error = "--no-ack, --late-ack and --ack-with-start-up-notice exclude each other";
        return false;
    }
    if (o.nmea.nmeaRate > MaxNmeaRate()) {
        error = "--nmea-rate " + std::to_string(o.nmea.nmeaRate) +
                ": 38400 bit/s carries at most " + std::to_string(MaxNmeaRate()) +
                " sentences a second";
        return false;
    }
    if (o.quiet && o.nmea.nmeaRate > 0) {
        error = "--quiet and --nmea-rate exclude each other";
        return false;
    }
    return true;
}

// The checked values into the sides' settings.
void ApplySimulatorOptions(SimulatorOptions& o, const std::string& address) {
    o.nmea.address = address;
    if (o.noAnswer) o.nmea.answer = NmeaOptions::Answer::None;
    if (o.answerFF) o.nmea.answer = NmeaOptions::Answer::AllFF;
    if (o.noAck) o.nmea.ack = NmeaOptions::Ack::None;
    if (o.lateAck) o.nmea.ack = NmeaOptions::Ack::Late;
    if (o.ackWithStartUpNotice) o.nmea.ack = NmeaOptions::Ack::StartUpNotice;
    o.nmea.chatter = !o.quiet;
    o.nmea.restartSilence = std::chrono::milliseconds(o.restartMs);
    o.line.turnaround = std::chrono::milliseconds(o.turnaroundMs);
    if (o.stuckAt != 0) o.nmea.startSpeed = o.stuckAt;
    o.nmea.bootNoticeDelay =
        std::chrono::milliseconds(static_cast<std::int64_t>(o.bootNoticeDelay * 1000.0 + 0.5));
}

}  // namespace

void AddSimulatorOptions(CLI::App& app, SimulatorOptions& o) {
    AddPortOptions(app, o);
    AddFirmwareOptions(app, o);
    AddBootRomOptions(app, o);
    app.add_flag("--speed-unsupported", o.nmea.speedUnsupported,
                 "the firmware ignores a line speed change ($PMTK251)");
    app.add_option("--garble-above-38400", o.trackLog.options.faults.garbleFastEvery,
                   "every Nth memory answer sent above 38400 bit/s is corrupt")
        ->check(CLI::Range(std::uint32_t{1}, std::uint32_t{1000000}));
    app.add_option("--stuck-at", o.stuckAt,
                   "the firmware starts at this line speed, as one an interrupted run left "
                   "there (a restart brings back 38400)")
        ->check(CLI::IsMember({57600, 115200}));
    app.add_flag("--verbose", o.verbose, "report what the logger does on stderr");
    AddTrackLogOptions(app, o.trackLog);
}

bool CheckSimulatorOptions(SimulatorOptions& o, std::string& error) {
    const auto normalized = NormalizedAddress(o.address);
    if (!normalized) {
        error = "--address takes twelve hexadecimal digits, not \"" + o.address + "\"";
        return false;
    }
    if (!CheckUsbOptions(o, error) || !CheckReleaseBeforeFlash(o, error) ||
        !CheckFirmwareOptions(o, error))
        return false;
    for (const std::string& fault : o.faults) {
        if (!AddFault(fault, o.rom.faults, error)) return false;
    }
    if (!FinishTrackLogOptions(o.trackLog, error)) return false;
    ApplySimulatorOptions(o, *normalized);
    return true;
}

}  // namespace skylift::sim
