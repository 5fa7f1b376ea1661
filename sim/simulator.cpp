// Prints the device path to open as its first line of output, then serves
// until SIGINT, SIGTERM or SIGHUP.

#include "simulator.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "nmea.h"
#include "nmea_side.h"
#include "pty_transport.h"
#include "rom_side.h"
#include "test_files.h"
#include "track_log_options.h"

namespace skylift::sim {

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) { g_stop.store(true); }

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal ends the current wait
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// Makes path a symbolic link to target; an existing symbolic link there is
// replaced, anything else is left alone and refused.
bool MakeLink(const std::string& path, const std::string& target, std::string& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = path + " exists and is not a symbolic link";
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RemoveLink(const std::string& path, const std::string& target) {
    char current[4096];
    const ssize_t n = ::readlink(path.c_str(), current, sizeof current - 1);
    if (n < 0) return;
    current[n] = '\0';
    if (target == current) ::unlink(path.c_str());
}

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

}  // namespace

int RunSimulator(int argc, char** argv) {
    CLI::App app{
        "skylift-sim: a simulated Telvora R-5300X GPS logger on a pseudo-terminal.\n"
        "Prints the device path to open on its first line, then serves until\n"
        "interrupted: the firmware (NMEA at 38400 bit/s), and after $PMTK180*3B the\n"
        "boot ROM and download agent with a flash memory. Every byte takes its time\n"
        "on the line at the speed the host set; bytes at the wrong speed arrive garbled."};
    app.get_formatter()->column_width(34);
    NmeaOptions options;
    RomSideOptions rom;
    LineOptions line;
    std::string address = options.address;
    std::string linkPath;
    std::string logPath;
    std::string testFilesDir;
    std::vector<std::string> faults;
    std::uint32_t imageSize = kDefaultImageBody;
    bool noAnswer = false, answerFF = false, noAck = false, lateAck = false, quiet = false;
    bool verbose = false;
    int restartMs = static_cast<int>(options.restartSilence.count());
    int turnaroundMs = 1;

    app.add_option("--address", address, "Bluetooth address, twelve hex digits")
        ->capture_default_str();
    app.add_option("--link", linkPath, "also reach the port through this symbolic link");
    app.add_option("--log", logPath, "write every sentence received to this file, one a line");
    app.add_flag("--no-answer", noAnswer, "never answer the address query");
    app.add_flag("--answer-ff", answerFF, "answer the address query with six 0xFF bytes");
    app.add_flag("--split-reply", options.splitReply,
                 "send the address reply in two pieces with a pause between them");
    app.add_flag("--noise", options.noise, "send other sentences right around the reply");
    app.add_flag("--no-ack", noAck, "store an address write without acknowledging it");
    app.add_flag("--late-ack", lateAck, "acknowledge an address write only after a while");
    app.add_flag("--quiet", quiet, "no periodic NMEA chatter");
    app.add_option("--restart-ms", restartMs, "silence after the post-update command")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str();
    app.add_option("--turnaround-ms", turnaroundMs, "latency before every answer, in milliseconds")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    app.add_option("--flash-file", rom.flashFile,
                   "save the flash memory to this file when a download ends and on exit");
    app.add_option(
           "--flash-size", rom.report.flashSize,
           "flash size in bytes that the agent reports and holds (a real one is a power of two)")
        ->check(CLI::Range(std::uint32_t{256}, BootRomModel::kMaxFlash))
        ->capture_default_str();
    app.add_option("--fault", faults,
                   "inject a fault (repeatable): no-handshake | nak-packet=N (every resend "
                   "of image packet N, from 0, is refused) | bad-checksum[=N] (agent piece N "
                   "sums wrong) | vanish-packet=N (the port disappears as packet N arrives) "
                   "| flash-id-ff (the agent reports a flash it cannot handle)");
    app.add_option("--write-test-files", testFilesDir,
                   "write DA_MT3329_SIM.bin, scat.txt and test-image.bin into this folder "
                   "and exit");
    app.add_option("--image-size", imageSize,
                   "body bytes of test-image.bin (without its 4-byte CRC-32)")
        ->check(CLI::Range(std::uint32_t{1}, BootRomModel::kMaxFlash))
        ->capture_default_str();
    app.add_flag("--verbose", verbose, "report what the logger does on stderr");
    TrackLogSettings trackLog;
    AddTrackLogOptions(app, trackLog);
    CLI11_PARSE(app, argc, argv);

    if (!testFilesDir.empty()) {
        if (imageSize > rom.report.flashSize) {
            std::cerr << "skylift-sim: --image-size " << imageSize << " does not fit the flash of "
                      << rom.report.flashSize << " bytes\n";
            return 2;
        }
        std::string error;
        if (!WriteTestFiles(testFilesDir, imageSize, rom.report.flashSize, error)) {
            std::cerr << "skylift-sim: --write-test-files: " << error << "\n";
            return 1;
        }
        std::cout << "wrote " << kSimAgentName << ", " << kScatterName << " and " << kTestImageName
                  << " (" << imageSize << " bytes and its CRC-32) to " << testFilesDir << "\n";
        return 0;
    }

    const auto normalized = NormalizedAddress(address);
    if (!normalized) {
        std::cerr << "skylift-sim: --address takes twelve hexadecimal digits, not \"" << address
                  << "\"\n";
        return 2;
    }
    if (noAnswer && answerFF) {
        std::cerr << "skylift-sim: --no-answer and --answer-ff exclude each other\n";
        return 2;
    }
    if (noAck && lateAck) {
        std::cerr << "skylift-sim: --no-ack and --late-ack exclude each other\n";
        return 2;
    }
    for (const std::string& fault : faults) {
        std::string error;
        if (!AddFault(fault, rom.faults, error)) {
            std::cerr << "skylift-sim: " << error << "\n";
            return 2;
        }
    }
    if (std::string error; !FinishTrackLogOptions(trackLog, error)) {
        std::cerr << "skylift-sim: " << error << "\n";
        return 2;
    }
    options.address = *normalized;
    if (noAnswer) options.answer = NmeaOptions::Answer::None;
    if (answerFF) options.answer = NmeaOptions::Answer::AllFF;
    if (noAck) options.ack = NmeaOptions::Ack::None;
    if (lateAck) options.ack = NmeaOptions::Ack::Late;
    options.chatter = !quiet;
    options.restartSilence = std::chrono::milliseconds(restartMs);
    line.turnaround = std::chrono::milliseconds(turnaroundMs);

    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        log = std::fopen(logPath.c_str(), "w");
        if (log == nullptr) {
            std::cerr << "skylift-sim: " << logPath << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }

    g_stop.store(false);
    InstallStopHandlers();
    int status = 0;
    try {
        PtyTransport transport;
        if (!linkPath.empty()) {
            std::string error;
            if (!MakeLink(linkPath, transport.SlavePath(), error)) {
                std::cerr << "skylift-sim: --link: " << error << "\n";
                if (log != nullptr) std::fclose(log);
                return 1;
            }
        }
        TrackLogCommands logCommands(trackLog.options);
        // The update wipes the log, as the real one does.
        rom.onImageWritten = [&logCommands] { logCommands.EraseMemory(); };
        NmeaSide nmea(options);
        nmea.SetTrackLog(&logCommands);
        BootRomSide bootRom(rom);
        LoggerDispatcher dispatcher(transport, log, verbose, line);
        dispatcher.AddSide(LoggerMode::Firmware, nmea);
        dispatcher.AddSide(LoggerMode::BootRom, bootRom);
        // Ready before a host can know the path.
        std::cout << transport.SlavePath() << std::endl;
        dispatcher.Run(LoggerMode::Firmware, g_stop);
        if (transport.IsClosed())
            std::cerr << "skylift-sim: the port vanished as the fault asked; the logger is gone\n";

        std::string error;
        if (!bootRom.SaveFlash(error)) {
            std::cerr << "skylift-sim: --flash-file: " << error << "\n";
            status = 1;
        }
        if (!linkPath.empty()) RemoveLink(linkPath, transport.SlavePath());
    } catch (const std::exception& e) {
        std::cerr << "skylift-sim: " << e.what() << "\n";
        status = 1;
    }
    if (log != nullptr) std::fclose(log);
    return status;
}

}  // namespace skylift::sim
