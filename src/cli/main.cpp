// skylift: the firmware updater of the Telvora R-5300X GPS logger, from a terminal.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/address_command.h"
#include "cli/batch_child.h"
#include "cli/batch_update.h"
#include "cli/check_command.h"
#include "cli/exit_codes.h"
#include "cli/help_formatter.h"
#include "cli/ports_command.h"
#include "cli/save_log_command.h"
#include "cli/sim_command.h"
#include "cli/update_command.h"
#include "framework/clock.h"

using namespace skylift::cli;

namespace {

// The one table of exit codes; every subcommand's help points here.
constexpr char kExitCodesHelp[] =
    "Exit codes:\n"
    "  0   update: \"Download and Update Successfully\"; check: a good image;\n"
    "      save-log: saved\n"
    "  64  the command line is wrong\n"
    "  65  the image was refused (its CRC-32 trailer does not match, or its size\n"
    "      is wrong)\n"
    "  66  no image, or it cannot be read; no download agent or scatter file\n"
    "      found; address --restore: no stored address is certain to be this\n"
    "      logger's\n"
    "  69  the port cannot be opened, no logger port was found, no logger\n"
    "      answers, or another update or save-log holds the logger\n"
    "  70  an internal error\n"
    "  73  update: the working copy of the image cannot be made beside it (or\n"
    "      another update uses it); save-log: the file cannot be written (or\n"
    "      exists, without --force)\n"
    "  74  save-log: the track log could not be read whole\n"
    "  75  update: flashed, but the Bluetooth address was not restored (skylift\n"
    "      address --restore), or the logger did not tell it and no stored one\n"
    "      is certain to be its own (skylift address --set), or another logger\n"
    "      took its port after the flash; address: the logger did not\n"
    "      acknowledge the write\n"
    "  76  the update failed (\"Download fail,Please Again.\")\n"
#ifdef _WIN32
    "  130 stopped (Ctrl-C, Ctrl-Break, a closed console) before the flash\n"
#else
    "  130 stopped (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) before the flash\n"
#endif
    "      began: the logger keeps its firmware; save-log: logging is on again\n"
    "      and no file is left behind\n"
    "A batch (--port named more than once, or --all) exits 0 only when every\n"
    "logger succeeded, otherwise with the most serious of their codes: 76, 70,\n"
    "75, 74, 69, 73, 65, 66, 64, 130.\n";

constexpr char kJsonHelp[] = "The report as one JSON object on stdout, everything else on stderr";

// `skylift help [COMMAND]`: the help that --help prints, of the program or of
// one command.
int ShowHelp(const CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        // app.help() would show the selected subcommand's: `help` itself.
        std::fputs(app.get_formatter()
                       ->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal)
                       .c_str(),
                   stdout);
        return kExitSuccess;
    }
    if (topic == "sim") {
        char sim[] = "sim";
        char help[] = "--help";
        char* arguments[] = {sim, help, nullptr};
        return RunSim(2, arguments);
    }
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() != topic) continue;
        std::fputs(command->help(app.get_name()).c_str(), stdout);
        return kExitSuccess;
    }
    std::fprintf(stderr, "%s help: there is no command \"%s\"; %s --help lists them\n",
                 app.get_name().c_str(), topic.c_str(), app.get_name().c_str());
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // `skylift sim` hands its arguments to the simulator untouched.
    if (argc >= 2 && std::string(argv[1]) == "sim") return RunSim(argc - 1, argv + 1);

    CLI::App app{"Skylift: firmware updater for the Telvora R-5300X GPS data logger",
                 ProgramName(argc > 0 ? argv[0] : nullptr)};
    // Before the subcommands: they take the formatter over from here.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("-V,--version", "skylift " + std::string(SKYLIFT_VERSION));
    app.require_subcommand(1);
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose,
                 "Trace every sentence and protocol step with timestamps on stderr");

    UpdateOptions update;
    CLI::App* updateCommand = app.add_subcommand("update", "Update the logger's firmware");
    updateCommand
        ->add_option("IMAGE", update.image, "Firmware image (*.bin) with its CRC-32 trailer")
        ->required()
        ->type_name("IMAGE");
    std::vector<std::string> updatePorts;
    CLI::Option* updatePortOption =
        updateCommand
            ->add_option("--port", updatePorts,
                         "COM1..COM22 or a device path; default: the logger's port found "
                         "automatically. Named "
                         "more than once: a batch, every logger updated at once")
            ->type_name("PORT")
            ->allow_extra_args(false);
    bool updateAll = false;
    updateCommand
        ->add_flag("--all", updateAll,
                   "A batch of every port the logger's driver names (where none does, every "
                   "port whose logger answers), all updated at once; --save-log then names a "
                   "folder")
        ->excludes(updatePortOption);
    // Between a batch and its children only.
    int statusFd = -1;
    bool logNameFromAddress = false;
    updateCommand->add_option("--status-fd", statusFd)->group("");
    updateCommand->add_flag("--log-name-from-address", logNameFromAddress)->group("");
    std::string logNameClaims;
    updateCommand->add_option("--log-name-claims", logNameClaims)->group("");
    updateCommand->add_option("--memory-at-start", update.memoryAtStart)->group("");
#ifdef _WIN32
    int stopEvent = -1;
    updateCommand->add_option("--stop-event", stopEvent)->group("");
#endif
    updateCommand
        ->add_option("--map", update.portMaps,
                     "Port table entry COMn=/dev/path (repeatable; also SKYLIFT_PORTS)")
        ->type_name("ENTRY");
    updateCommand
        ->add_option("--agent", update.agent,
                     "Download agent file instead of the DA_MT3329_*.bin found beside "
                     "the program or in the data folders (~/.local/share/skylift, "
                     "/usr/local/share/skylift, /usr/share/skylift)")
        ->type_name("FILE");
    updateCommand
        ->add_option("--scatter", update.scatter,
                     "Scatter file instead of the scat.txt found where the agent is "
                     "looked for")
        ->type_name("FILE");
    updateCommand
        ->add_option("--settings", update.settingsFolder,
                     "Folder of the settings store that keeps the Bluetooth address "
                     "(default: the user's)")
        ->type_name("FOLDER");
    CLI::Option* saveLogOption =
        updateCommand
            ->add_option("--save-log", update.saveLog,
                         "Save the track log to this file first; no update without it")
            ->type_name("FILE");
    updateCommand->add_flag("--force", update.force, "--save-log may replace an existing file");
    updateCommand
        ->add_option("--log-speed", update.logSpeed, "Line speed for reading the track log (bit/s)")
        ->type_name("N")
        ->check(CLI::IsMember({38400, 57600, 115200}))
        ->capture_default_str();
    updateCommand
        ->add_flag("--incremental", update.incremental,
                   "--save-log reads only what is new since the dump in that file")
        ->needs(saveLogOption);
    updateCommand->add_flag(
        "--address-from-copy", update.addressFromCopy,
        "Without a terminal to ask: a logger that does not tell its Bluetooth address gets the "
        "address of the logger last updated here (never one remembered for another USB serial "
        "number, nor when its serial number is shared with another logger)");
    updateCommand->add_flag("-q,--quiet", update.quiet,
                            "Only errors and the verdict: no progress or status lines");
    updateCommand->add_flag("-v,--verbose", update.verbose, "Trace on stderr");
    updateCommand->add_flag("--json", update.json, kJsonHelp);

    SaveLogOptions saveLog;
    CLI::App* saveLogCommand = app.add_subcommand(
        "save-log", "Save the logger's track log to a file (GPSBabel's mtk-bin format)");
    saveLogCommand->add_option("FILE", saveLog.file, "The file to write")
        ->required()
        ->type_name("FILE");
    std::vector<std::string> saveLogPorts;
    CLI::Option* saveLogPortOption =
        saveLogCommand
            ->add_option("--port", saveLogPorts,
                         "COMn or a device path; default: the logger's port found automatically. "
                         "Named more than "
                         "once: every log read at once into the folder FILE")
            ->type_name("PORT")
            ->allow_extra_args(false);
    bool saveLogAll = false;
    saveLogCommand
        ->add_flag("--all", saveLogAll,
                   "Every port the logger's driver names (where none does, every port whose "
                   "logger answers), read at once; FILE is a folder where each log is named "
                   "after its logger's address")
        ->excludes(saveLogPortOption);
    saveLogCommand->add_option("--status-fd", statusFd)->group("");
    saveLogCommand->add_flag("--log-name-from-address", logNameFromAddress)->group("");
    saveLogCommand->add_option("--log-name-claims", logNameClaims)->group("");
#ifdef _WIN32
    saveLogCommand->add_option("--stop-event", stopEvent)->group("");
#endif
    saveLogCommand
        ->add_option("--map", saveLog.portMaps, "Port table entry COMn=/dev/path (repeatable)")
        ->type_name("ENTRY");
    saveLogCommand->add_flag("--force", saveLog.force, "Replace an existing file");
    saveLogCommand
        ->add_option("--log-speed", saveLog.logSpeed,
                     "Line speed for the read (bit/s); back to 38400 at the end")
        ->type_name("N")
        ->check(CLI::IsMember({38400, 57600, 115200}))
        ->capture_default_str();
    saveLogCommand->add_flag("--incremental", saveLog.incremental,
                             "FILE holds an earlier dump: keep its complete sectors and read "
                             "only what is new; the file is replaced when the read is whole");
    saveLogCommand->add_flag("-q,--quiet", saveLog.quiet,
                             "Only errors and the verdict: no progress or status lines");
    saveLogCommand->add_flag("-v,--verbose", saveLog.verbose, "Trace on stderr");
    saveLogCommand->add_flag("--json", saveLog.json, kJsonHelp);

    std::string checkImage;
    CLI::App* checkCommand =
        app.add_subcommand("check", "Check an image's CRC-32 trailer; writes nothing");
    checkCommand->add_option("IMAGE", checkImage, "Firmware image")->required()->type_name("IMAGE");
    bool checkJson = false;
    checkCommand->add_flag("--json", checkJson, kJsonHelp);

    std::vector<std::string> portMaps;
    CLI::App* portsCommand =
        app.add_subcommand("ports", "List the serial ports, marking the logger's");
    portsCommand->add_option("--map", portMaps, "Port table entry COMn=/dev/path (repeatable)")
        ->type_name("ENTRY");
    bool portsJson = false;
    portsCommand->add_flag("--json", portsJson, "One JSON object per port on stdout");

    AddressOptions address;
    CLI::App* addressCommand = app.add_subcommand(
        "address", "Read the logger's Bluetooth address and the stored copy, or write one back");
    addressCommand
        ->add_option("--port", address.port,
                     "COM1..COM22 or a device path; default: the logger's port")
        ->type_name("PORT");
    addressCommand->add_option("--map", address.portMaps, "Port table entry COMn=/dev/path")
        ->type_name("ENTRY");
    addressCommand
        ->add_option("--settings", address.settingsFolder,
                     "Folder of the settings store (default: the user's)")
        ->type_name("FOLDER");
    auto* restoreFlag =
        addressCommand->add_flag("--restore", address.restore,
                                 "Write back the stored address of this logger (its USB serial "
                                 "number's, or the last one, asked on a terminal); never over an "
                                 "address the logger tells");
    addressCommand
        ->add_flag("--address-from-copy", address.addressFromCopy,
                   "With --restore, without a terminal to ask: the last address stored here may "
                   "be written (never one remembered for another USB serial number, nor when "
                   "its serial number is shared with another logger)")
        ->needs(restoreFlag);
    auto* setOption =
        addressCommand
            ->add_option("--set", address.set,
                         "Write this address: twelve hexadecimal digits, 0A1B2C3D4E5F say")
            ->type_name("ADDRESS")
            ->excludes(restoreFlag);
    auto* listFlag =
        addressCommand
            ->add_flag("--list", address.list, "Show every logger remembered here; touches no port")
            ->excludes(restoreFlag)
            ->excludes(setOption);
    auto* forgetOption =
        addressCommand
            ->add_option("--forget", address.forget,
                         "Drop this address (as --list shows it) from the memory; touches no port")
            ->type_name("ADDRESS")
            ->excludes(restoreFlag)
            ->excludes(setOption)
            ->excludes(listFlag);
    addressCommand->add_flag("-v,--verbose", address.verbose, "Trace on stderr");
    addressCommand
        ->add_flag("--json", address.json,
                   "What the logger told and what was written as one JSON object on stdout, "
                   "everything else on stderr; not with --list or --forget")
        ->excludes(listFlag)
        ->excludes(forgetOption);

#ifndef _WIN32
    // Windows has no pseudo-terminal for it: not offered there.
    app.add_subcommand("sim", "Start the simulated logger (options: skylift sim --help)");
#endif

    std::string helpTopic;
    CLI::App* helpCommand =
        app.add_subcommand("help", "Show this help, or a command's (help COMMAND)");
    helpCommand->add_option("COMMAND", helpTopic, "update, save-log, check, ports, address or sim")
        ->type_name("COMMAND");

    // The exit codes stand once, under the program's own help.
    const std::string exitCodesPointer = "Exit codes: see " + app.get_name() + " --help";
    for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        command->footer(exitCodesPointer);
    app.footer(kExitCodesHelp);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& parse) {
        const int code = app.exit(parse);
        return code == 0 ? kExitSuccess : kExitUsage;
    }

    if (*helpCommand) return ShowHelp(app, helpTopic);
#ifdef _WIN32
    if (!WatchBatchStop(stopEvent, stderr)) return kExitUsage;
#endif
    skylift::SystemClock clock;
    if (*updateCommand) {
        update.verbose = update.verbose || verbose;
        if (updatePorts.size() > 1 || updateAll)
            return RunUpdateBatch(update, updatePorts, updateAll, stdout, stderr);
        if (!updatePorts.empty()) update.port = updatePorts.front();
        update.logNameFromAddress = logNameFromAddress;
        update.logNameClaims = logNameClaims;
        if (!OpenStatusChannel(statusFd, update.status, stderr)) return kExitUsage;
        return RunUpdate(update, clock, stdout, stderr);
    }
    if (*addressCommand) {
        address.verbose = address.verbose || verbose;
        return RunAddress(address, clock, stdout, stderr);
    }
    if (*saveLogCommand) {
        saveLog.verbose = saveLog.verbose || verbose;
        if (saveLogPorts.size() > 1 || saveLogAll)
            return RunSaveLogBatch(saveLog, saveLogPorts, saveLogAll, stdout, stderr);
        if (!saveLogPorts.empty()) saveLog.port = saveLogPorts.front();
        saveLog.logNameFromAddress = logNameFromAddress;
        saveLog.logNameClaims = logNameClaims;
        if (!OpenStatusChannel(statusFd, saveLog.status, stderr)) return kExitUsage;
        return RunSaveLog(saveLog, clock, stdout, stderr);
    }
    if (*checkCommand) return RunCheck(checkImage, stdout, stderr, checkJson);
    if (*portsCommand) return RunPorts(portMaps, stdout, stderr, portsJson);
    return kExitUsage;
}
