// `skylift help [COMMAND]`: the help that --help prints, of the program or of
// one command.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/sim_command.h"

namespace skylift::cli {

namespace {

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

Subcommand AddHelpCommand(CLI::App& app) {
    const auto topic = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("help", "Show this help, or a command's (help COMMAND)");
    command->add_option("COMMAND", *topic, "update, save-log, check, ports, address or sim")
        ->type_name("COMMAND");
    return {command, [&app, topic] { return ShowHelp(app, *topic); }};
}

}  // namespace skylift::cli
