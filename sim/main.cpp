// skylift-sim: a simulated Telvora R-5300X on a pseudo-terminal. Prints the
// device path to open as its first line of output, then serves until SIGINT or
// SIGTERM.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "dispatcher.h"
#include "nmea.h"
#include "nmea_side.h"
#include "pty_transport.h"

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

}  // namespace

int main(int argc, char** argv) {
    using namespace skylift::sim;
    CLI::App app{"Simulated Telvora R-5300X GPS logger on a pseudo-terminal"};
    NmeaOptions options;
    std::string address = options.address;
    std::string linkPath;
    std::string logPath;
    bool noAnswer = false, answerFF = false, noAck = false, lateAck = false, quiet = false;
    bool verbose = false;
    int restartMs = static_cast<int>(options.restartSilence.count());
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
    app.add_flag("--verbose", verbose, "report what the logger does on stderr");
    CLI11_PARSE(app, argc, argv);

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
    options.address = *normalized;
    if (noAnswer) options.answer = NmeaOptions::Answer::None;
    if (answerFF) options.answer = NmeaOptions::Answer::AllFF;
    if (noAck) options.ack = NmeaOptions::Ack::None;
    if (lateAck) options.ack = NmeaOptions::Ack::Late;
    options.chatter = !quiet;
    options.restartSilence = std::chrono::milliseconds(restartMs);

    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        log = std::fopen(logPath.c_str(), "w");
        if (log == nullptr) {
            std::cerr << "skylift-sim: " << logPath << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }

    InstallStopHandlers();
    try {
        PtyTransport transport;
        if (!linkPath.empty()) {
            std::string error;
            if (!MakeLink(linkPath, transport.SlavePath(), error)) {
                std::cerr << "skylift-sim: --link: " << error << "\n";
                return 1;
            }
        }
        std::cout << transport.SlavePath() << std::endl;

        NmeaSide nmea(options);
        LoggerDispatcher dispatcher(transport, log, verbose);
        dispatcher.AddSide(LoggerMode::Firmware, nmea);
        dispatcher.Run(LoggerMode::Firmware, g_stop);

        if (!linkPath.empty()) RemoveLink(linkPath, transport.SlavePath());
    } catch (const std::exception& e) {
        std::cerr << "skylift-sim: " << e.what() << "\n";
        return 1;
    }
    if (log != nullptr) std::fclose(log);
    return 0;
}
