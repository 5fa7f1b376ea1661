#include "cli/exit_codes_help.h"

#include <string>

namespace skylift::cli {

namespace {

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

}  // namespace

void AddExitCodesHelp(CLI::App& app) {
    const std::string pointer = "Exit codes: see " + app.get_name() + " --help";
    for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        command->footer(pointer);
    app.footer(kExitCodesHelp);
}

}  // namespace skylift::cli
