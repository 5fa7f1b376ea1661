// The help a user meets at a terminal: `skylift --help`, each command's,
// `skylift help COMMAND` and the simulator's.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "skylift_program.h"
#include "support/run_program.h"

namespace skylift::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->empty()) return *it;
    return {};
}

struct CommandHelp {
    std::string command;  // empty: the program's own
    std::string usage;
    std::vector<std::string> arguments;  // as the option column shows them
};

const CommandHelp kCommands[] = {
    {"", "Usage: skylift [OPTIONS] SUBCOMMAND", {}},
    {"update",
     "Usage: skylift update [OPTIONS] IMAGE",
     {"IMAGE REQUIRED", "--port PORT", "--map ENTRY", "--agent FILE", "--scatter FILE",
      "--settings FOLDER", "--save-log FILE", "--log-speed N:"}},
    {"save-log",
     "Usage: skylift save-log [OPTIONS] FILE",
     {"FILE REQUIRED", "--port PORT", "--map ENTRY", "--log-speed N:"}},
    {"check", "Usage: skylift check [OPTIONS] IMAGE", {"IMAGE REQUIRED"}},
    {"ports", "Usage: skylift ports [OPTIONS]", {"--map ENTRY"}},
    {"address",
     "Usage: skylift address [OPTIONS]",
     {"--port PORT", "--map ENTRY", "--settings FOLDER", "--set ADDRESS", "--forget ADDRESS"}},
    {"help", "Usage: skylift help [OPTIONS] [COMMAND]", {"COMMAND"}},
};

class EveryHelp : public testing::TestWithParam<CommandHelp> {};

TEST_P(EveryHelp, FitsEightyColumnsAndNamesItsArguments) {
    const CommandHelp& expected = GetParam();
    std::vector<std::string> arguments;
    if (!expected.command.empty()) arguments.push_back(expected.command);
    arguments.push_back("--help");
    const ProgramResult help = Skylift(arguments);
    ASSERT_EQ(help.exitCode, 0) << help.err;

    const std::regex generic(R"(\b(TEXT|UINT|INT|FLOAT|NUMBER)\b)");
    for (const std::string& line : Lines(help.out)) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_FALSE(std::regex_search(line, generic)) << line;
    }
    EXPECT_NE(help.out.find(expected.usage + "\n"), std::string::npos) << help.out;
    for (const std::string& argument : expected.arguments)
        EXPECT_NE(help.out.find("  " + argument), std::string::npos) << argument;

    // The exit codes stand once, under the program's own help.
    const bool table = help.out.find("\nExit codes:\n") != std::string::npos;
    const bool code76 = help.out.find("\n  76  ") != std::string::npos;
    if (expected.command.empty()) {
        EXPECT_TRUE(table && code76) << help.out;
    } else {
        EXPECT_FALSE(table || code76) << help.out;
        EXPECT_EQ(LastLine(help.out), "Exit codes: see skylift --help");
    }
}

TEST_P(EveryHelp, HelpCommandShowsTheSameText) {
    const CommandHelp& command = GetParam();
    std::vector<std::string> asked = {"help"};
    std::vector<std::string> flag;
    if (!command.command.empty()) {
        asked.push_back(command.command);
        flag.push_back(command.command);
    }
    flag.push_back("--help");
    const ProgramResult viaHelp = Skylift(asked);
    EXPECT_EQ(viaHelp.exitCode, 0) << viaHelp.err;
    EXPECT_EQ(viaHelp.out, Skylift(flag).out);
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryHelp, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<CommandHelp>& test) {
                             std::string name =
                                 test.param.command.empty() ? "skylift" : test.param.command;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The simulator's help, by itself and through `skylift sim`: 80 columns too,
// its usage by the program's name (or the command's), not the path it was
// started by.
TEST(ProgramHelp, TheSimulatorsHelpFitsEightyColumns) {
    const ProgramResult own = RunProgram(SKYLIFT_SIM_PATH, {"--help"}, 30);
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_NE(own.out.find("\nUsage: skylift-sim [OPTIONS]\n"), std::string::npos) << own.out;
    const ProgramResult viaSkylift = Skylift({"sim", "--help"});
    ASSERT_EQ(viaSkylift.exitCode, 0) << viaSkylift.err;
    EXPECT_NE(viaSkylift.out.find("\nUsage: skylift sim [OPTIONS]\n"), std::string::npos)
        << viaSkylift.out;
    for (const ProgramResult* help : {&own, &viaSkylift}) {
        EXPECT_GT(Lines(help->out).size(), 50u) << help->out;
        for (const std::string& line : Lines(help->out)) EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(ProgramHelp, VersionByEitherFlagAndUnknownHelpTopics) {
    for (const char* flag : {"-V", "--version"}) {
        const ProgramResult version = Skylift({flag});
        EXPECT_EQ(version.exitCode, 0) << flag << ": " << version.err;
        EXPECT_EQ(version.out, "skylift " SKYLIFT_VERSION "\n") << flag;
    }
    const ProgramResult sim = Skylift({"help", "sim"});
    EXPECT_EQ(sim.exitCode, 0);
    EXPECT_EQ(sim.out, Skylift({"sim", "--help"}).out);

    const ProgramResult unknown = Skylift({"help", "frobnicate"});
    EXPECT_EQ(unknown.exitCode, 64);
    EXPECT_TRUE(unknown.out.empty()) << unknown.out;
    EXPECT_NE(unknown.err.find("\"frobnicate\""), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace skylift::test
