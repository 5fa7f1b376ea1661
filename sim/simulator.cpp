// Prints the device path to open as its first line of output, then serves
// until SIGINT, SIGTERM or SIGHUP.

#include "simulator.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher.h"
#include "nmea_side.h"
#include "platform/linux/simulated_usb.h"
#include "pty_transport.h"
#include "rom_side.h"
#include "simulator_options.h"
#include "test_files.h"
#include "track_log_options.h"

namespace skylift::sim {

namespace {

// A wrong command line, as the BSD sysexits name it.
constexpr int kExitUsage = 64;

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

// --write-test-files: the files and the process's exit code.
int WriteTestFilesOnly(const SimulatorOptions& o) {
    if (o.imageSize > o.rom.report.flashSize) {
        std::cerr << "skylift-sim: --image-size " << o.imageSize << " does not fit the flash of "
                  << o.rom.report.flashSize << " bytes\n";
        return kExitUsage;
    }
    std::string error;
    if (!WriteTestFiles(o.testFilesDir, o.imageSize, o.rom.report.flashSize, error)) {
        std::cerr << "skylift-sim: --write-test-files: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << kSimAgentName << ", " << kScatterName << " and " << kTestImageName
              << " (" << o.imageSize << " bytes and its CRC-32) to " << o.testFilesDir << "\n";
    return 0;
}

// --link and --usb-serial: the port as a host finds it; false with the reason told.
bool PublishPort(const SimulatorOptions& o, const std::string& slavePath) {
    if (!o.linkPath.empty()) {
        std::string error;
        if (!MakeLink(o.linkPath, slavePath, error)) {
            std::cerr << "skylift-sim: --link: " << error << "\n";
            return false;
        }
    }
    if (!o.usbSerial.empty()) {
        std::string error;
        if (!PublishSimulatedUsb(slavePath, o.usbSerial, o.usbAddress, error)) {
            std::cerr << "skylift-sim: --usb-serial: " << error << "\n";
            if (!o.linkPath.empty()) RemoveLink(o.linkPath, slavePath);
            return false;
        }
    }
    return true;
}

// The port list once a download has ended: another logger under the port's name, or the
// same bridge plugged in again.
void RepublishAfterFlash(const SimulatorOptions& o, const std::string& slavePath) {
    std::string error;
    if (!o.swapAfterFlash.empty() && !PublishSimulatedUsbSerial(slavePath, o.swapAfterFlash, error))
        std::cerr << "skylift-sim: --swap-after-flash: " << error << "\n";
    // Only a replug changes the bridge's device address: the flash does not.
    if (!o.replugAfterFlash.empty() &&
        !PublishSimulatedUsb(slavePath, o.swapAfterFlash.empty() ? o.usbSerial : o.swapAfterFlash,
                             o.replugAfterFlash, error))
        std::cerr << "skylift-sim: --replug-after-flash: " << error << "\n";
}

// Serves the logger on a published port until a stop signal; the exit code.
int ServeOn(PtyTransport& transport, const SimulatorOptions& o, std::FILE* log) {
    int status = 0;
    TrackLogCommands logCommands(o.trackLog.options);
    // The update wipes the log, as the real one does.
    RomSideOptions rom = o.rom;
    NmeaSide nmea(o.nmea);
    rom.onImageWritten = [&logCommands, &nmea, &o, &transport] {
        logCommands.EraseMemory();
        nmea.FlashWritten();
        RepublishAfterFlash(o, transport.SlavePath());
    };
    nmea.SetTrackLog(&logCommands);
    BootRomSide bootRom(rom);
    LoggerDispatcher dispatcher(transport, log, o.verbose, o.line);
    dispatcher.AddSide(LoggerMode::Firmware, nmea);
    dispatcher.AddSide(LoggerMode::BootRom, bootRom);
    // Ready before a host can know the path.
    std::cout << transport.SlavePath() << std::endl;
    dispatcher.Run(LoggerMode::Firmware, g_stop);
    const bool vanished = transport.IsClosed();
    if (vanished)
        std::cerr << "skylift-sim: the port vanished as the fault asked; the logger is gone\n";

    std::string error;
    if (!bootRom.SaveFlash(error)) {
        std::cerr << "skylift-sim: --flash-file: " << error << "\n";
        status = 1;
    }
    if (!o.linkPath.empty()) RemoveLink(o.linkPath, transport.SlavePath());
    if (!o.usbSerial.empty() || !o.swapAfterFlash.empty())
        WithdrawSimulatedUsbSerial(transport.SlavePath());
    // The vanished port's name is held until the simulator is stopped.
    while (vanished && !g_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status;
}

// Serves the logger until a stop signal; the process's exit code.
int Serve(const SimulatorOptions& o) {
    std::FILE* log = nullptr;
    if (!o.logPath.empty()) {
        log = std::fopen(o.logPath.c_str(), "w");
        if (log == nullptr) {
            std::cerr << "skylift-sim: " << o.logPath << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }

    g_stop.store(false);
    InstallStopHandlers();
    int status = 0;
    try {
        PtyTransport transport;
        status = PublishPort(o, transport.SlavePath()) ? ServeOn(transport, o, log) : 1;
    } catch (const std::exception& e) {
        std::cerr << "skylift-sim: " << e.what() << "\n";
        status = 1;
    }
    if (log != nullptr) std::fclose(log);
    return status;
}

}  // namespace

int RunSimulator(int argc, char** argv, std::shared_ptr<CLI::FormatterBase> formatter) {
    CLI::App app{
        "skylift-sim: a simulated Telvora R-5300X GPS logger on a pseudo-terminal.\n"
        "Prints the device path to open on its first line, then serves until\n"
        "interrupted: the firmware (NMEA at 38400 bit/s), and after $PMTK180*3B the\n"
        "boot ROM and download agent with a flash memory. Every byte takes its time\n"
        "on the line at the speed the host set; bytes at the wrong speed arrive garbled."};
    // The name alone: a folder before it makes the usage line as long as the path.
    if (argc > 0 && argv[0] != nullptr)
        app.name(std::filesystem::path(argv[0]).filename().string());
    if (formatter) app.formatter(std::move(formatter));
    app.get_formatter()->column_width(34);
    SimulatorOptions options;
    AddSimulatorOptions(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& parse) {
        // --help and --version end well; every wrong command line is a usage error.
        return app.exit(parse) == 0 ? 0 : kExitUsage;
    }

    if (!options.testFilesDir.empty()) return WriteTestFilesOnly(options);
    std::string error;
    if (!CheckSimulatorOptions(options, error)) {
        std::cerr << "skylift-sim: " << error << "\n";
        return kExitUsage;
    }
    return Serve(options);
}

}  // namespace skylift::sim
