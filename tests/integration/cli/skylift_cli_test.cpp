// The skylift program itself, run as a user or a script runs it, against
// skylift-sim over a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/linux_registry.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "sim_test_files.h"
#include "skylift_program.h"
#include "support/file_utils.h"
#include "support/firmware_image.h"
#include "support/pty_pair.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/text_utils.h"
#include "tool/tool.h"
#include "update_texts.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

// Runs the installed-style program with real arguments and compares its exit status and messages
// with what a user or a script relies on. Tests that need a logger start one or more simulators,
// point the program at their pseudo-terminals and afterwards read the sentences or the flash
// contents the simulator recorded. Much of it concerns the Bluetooth address, which an update has
// to put back: commands that share one settings folder share the remembered addresses, so the
// order of the calls within a test is part of what it checks. The statuses keep apart wrong usage,
// bad images, missing input, missing ports and failures during or after the flash.
constexpr char kSuccess[] = "Download and Update Successfully";
// Shown when the flash itself failed, together with status 76.
constexpr char kFailed[] = "Download fail,Please Again.";
// A result of its own between success and failure: the flash went well, but the address is lost or
// not certain. It comes with status 75, and the success text must then be absent.
constexpr char kAddressNotRestored[] =
    "Firmware updated, but the Bluetooth address could not be restored!";
// The general message for a port that does not open. The program adds the particular reason on the
// next line.
constexpr char kPortFailed[] =
    "Open COM Port failed! Please select correct COM Port and then download again.";
// Longest run: the update's fixed waits (about 48 s) and a small flash.
constexpr int kUpdateSeconds = 150;

// The simulator's own agent, scatter file and a small test image.
struct TestFiles {
    // Holds the files that the strings below name, so those paths are good only as long as this
    // object lives.
    TempDir dir;
    // The settings path lies in the temporary folder too. Tests therefore never see addresses the
    // user has stored, and two objects never share a memory of loggers.
    std::string agent, scatter, image, settings;
    TestFiles() {
        // A body of 5000 bytes, the number that the messages about a broken-off flash repeat. If
        // writing fails, the helper has already marked the test as failed.
        WriteSimTestFiles(dir.path(), "5000");
        agent = (dir.path() / "DA_MT3329_SIM.bin").string();
        scatter = (dir.path() / "scat.txt").string();
        image = (dir.path() / "test-image.bin").string();
        settings = (dir.path() / "settings").string();
    }
    // The image must stay at index 1: the test with an image too large for the flash replaces that
    // element. Options may be appended at the end.
    std::vector<std::string> UpdateArguments(const std::string& port) const {
        return {"update", image,       "--port", port,         "--agent",
                agent,    "--scatter", scatter,  "--settings", settings};
    }
    // `skylift address` on a simulator's port with these settings, then extra.
    auto AddressCommand() const {
        // The returned function keeps a pointer to this object and reads the settings path at each
        // call, so it must not be used after the object is gone.
        return [this](const SimProcess& sim, const std::vector<std::string>& extra) {
            std::vector<std::string> arguments = {"address", "--port", sim.DevicePath(),
                                                  "--settings", settings};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            return Skylift(arguments, 60);
        };
    }
};

// Needs no logger. It pins the version text, the statuses that the help must mention, and 64 for
// any of several kinds of wrong command line.
TEST(SkyliftProgram, VersionHelpAndUsage) {
    const ProgramResult version = Skylift({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(Contains(version.out, "1.0.0.1")) << version.out;

    const ProgramResult help = Skylift({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The numbers are exit statuses. They have to be in the help text because scripts act on them.
    for (const char* part : {"update", "check", "ports", "sim", "76", "69", "66", "65"})
        EXPECT_TRUE(Contains(help.out, part)) << part;

    EXPECT_EQ(Skylift({}).exitCode, 64);
    EXPECT_EQ(Skylift({"update"}).exitCode, 64);
    EXPECT_EQ(Skylift({"frobnicate"}).exitCode, 64);
    // The simulator's command line too: an unknown option, a bad value, a conflict.
    EXPECT_EQ(Skylift({"sim", "--bogus"}).exitCode, 64);
    EXPECT_EQ(Skylift({"sim", "--address", "XYZ"}).exitCode, 64);
    EXPECT_EQ(Skylift({"sim", "--no-ack", "--late-ack"}).exitCode, 64);
    EXPECT_EQ(Skylift({"sim", "--nmea-rate", "1000"}).exitCode, 64) << "more than the line carries";
    EXPECT_EQ(Skylift({"sim", "--help"}).exitCode, 0);
}

// check is for looking only: it must give the same verdict as an update would, and neither change
// the image nor leave a file beside it.
TEST(SkyliftProgram, CheckGivesTheVerdictAndWritesNothing) {
    TempDir dir;
    // The same arguments give the same bytes, so a later call can stand for a saved copy. ImageOf
    // adds the checksum trailer that a valid image ends with.
    const std::string body = RandomBody(3000, 4);
    const std::string good = dir.Write("good.bin", ImageOf(body));
    // The last four bytes of an image are its checksum. "oops" is four bytes long, so it takes the
    // place of the trailer and does not match the body.
    const std::string bad = dir.Write("bad.bin", body + "oops");

    const ProgramResult passed = Skylift({"check", good});
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    // The size reported is that of the body, 3000, and not that of the file, which is four bytes
    // longer.
    EXPECT_TRUE(Contains(passed.out, "3000 bytes")) << passed.out;
    char crc[16];
    // "0x" and eight digits make 10 characters, 11 with the terminating zero, so the 16 bytes are
    // enough.
    std::snprintf(crc, sizeof crc, "0x%08X", Crc32(3000, body.data()));
    EXPECT_TRUE(Contains(passed.out, crc)) << passed.out;

    EXPECT_EQ(Skylift({"check", bad}).exitCode, 65);
    // A file that is not there is missing input (66). One with wrong content is bad data (65), and
    // that includes a file of three bytes, too short even for the four-byte trailer.
    EXPECT_EQ(Skylift({"check", (dir.path() / "missing.bin").string()}).exitCode, 66);
    EXPECT_EQ(Skylift({"check", dir.Write("short.bin", "abc")}).exitCode, 65);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // good.bin, bad.bin and short.bin. missing.bin was only asked for and must not have been
    // created.
    EXPECT_EQ(names.size(), 3u) << "check must not leave a staging file";
    EXPECT_EQ(ReadFileBytes(good), ImageOf(body));
}

// The port given does not exist either, so the status shows which check came first: 65 for the
// image and not 69 for the port.
TEST(SkyliftProgram, UpdateRefusesImagesBeforeTouchingAnyPort) {
    TestFiles files;
    const std::string bad = files.dir.Write("bad.bin", RandomBody(100, 2) + "oops");
    const ProgramResult refused = Skylift({"update", bad, "--port", "/dev/null-no-such-port",
                                           "--agent", files.agent, "--scatter", files.scatter});
    EXPECT_EQ(refused.exitCode, 65);
    EXPECT_TRUE(Contains(refused.err, "The firmware file content is wrong")) << refused.err;
    // The second call of RandomBody yields the bytes written above, so this compares the file with
    // its original content.
    EXPECT_EQ(ReadFileBytes(bad), RandomBody(100, 2) + "oops");

    // The missing image wins in the same way over a port name that is entered nowhere in this
    // command.
    const ProgramResult missing =
        Skylift({"update", (files.dir.path() / "none.bin").string(), "--port", "COM3", "--agent",
                 files.agent, "--scatter", files.scatter});
    EXPECT_EQ(missing.exitCode, 66);
    EXPECT_TRUE(Contains(missing.err, "none.bin")) << missing.err;
}

// A mistyped name is said as such, before any port is searched or any child started.
TEST(SkyliftProgram, AnImageThatCannotBeOpenedEndsBeforeAnyPortIsSearched) {
    TestFiles files;
    const std::string none = (files.dir.path() / "nonexist.bin").string();
    const std::vector<std::string> tools = {"--agent",     files.agent,  "--scatter",
                                            files.scatter, "--settings", files.settings};
    // The arguments under test and the path that the message must show, which is the missing file
    // or, in one case, a folder.
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;
    };
    // The ways to name a port, none, one, all or two, take different routes through an update. The
    // image has to be opened ahead of each of them, and check must use the same words.
    const Case cases[] = {
        {{"update", none}, none},
        {{"update", none, "--port", "COM3"}, none},
        {{"update", none, "--all"}, none},
        {{"update", none, "--port", "COM3", "--port", "COM4"}, none},
        {{"update", files.dir.path().string()}, files.dir.path().string()},
        {{"check", none}, none},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // check takes only the image, so the options for the tools are added to the update
        // commands alone.
        if (arguments.front() == "update")
            arguments.insert(arguments.end(), tools.begin(), tools.end());
        const ProgramResult result = Skylift(arguments);
        SCOPED_TRACE(result.err);
        EXPECT_EQ(result.exitCode, 66) << result.out;
        // A folder exists, so its reason differs from that of a missing file although the status
        // is the same.
        const std::string reason = c.shown == none ? "No such file or directory" : "Is a directory";
        EXPECT_TRUE(Contains(result.err, "skylift: cannot open " + c.shown + ": " + reason));
        // Words from later stages: the port search, the verdict on the content, the start of an
        // update and the port table. One of them in either stream would mean that the program went
        // on.
        for (const char* later : {"no logger", "firmware file content", "Port COM", "PORT  "})
            EXPECT_FALSE(Contains(result.err + result.out, later)) << later;
    }
}

// The general message is kept word for word, and the cause follows on an indented line, so the
// expected text spans the line break.
TEST(SkyliftProgram, APortThatCannotBeOpenedEndsWithItsMessage) {
    TestFiles files;
    const ProgramResult result =
        Skylift(files.UpdateArguments((files.dir.path() / "no-such-port").string()));
    EXPECT_EQ(result.exitCode, 69) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, kPortFailed)) << result.out;
    // And why, under it.
    EXPECT_TRUE(Contains(result.out, std::string(kPortFailed) + "\n  cannot open " +
                                         (files.dir.path() / "no-such-port").string() +
                                         ": no such device."))
        << result.out;

    // A COM name without an entry is a mistake in the command (64). A device path that does not
    // open is a port that is not available (69).
    EXPECT_EQ(Skylift(files.UpdateArguments("COM23")).exitCode, 64);
}

// Without a port to choose, the program must show what there is and how to name one, so the user
// does not need a second command.
TEST(SkyliftProgram, WithoutAPortAndNoLoggerItListsThePorts) {
    if (!fs::is_directory("/sys/class/tty"))
        GTEST_SKIP() << "no /sys/class/tty here (a container or a chroot): no ports to list";
    TestFiles files;
    const ProgramResult result =
        Skylift({"update", files.image, "--agent", files.agent, "--scatter", files.scatter,
                 "--settings", files.settings});
    EXPECT_EQ(result.exitCode, 69);
    EXPECT_TRUE(Contains(result.err, "--port")) << result.err;
    EXPECT_TRUE(Contains(result.err, "PORT  DEVICE PATH")) << result.err;
}

// The places an installed program's agent and scatter file are looked for, seen
// in the trace of an update that then stops at a port that is not there.
TEST(SkyliftProgram, TheAgentAndScatterFileAreFoundWhereAPackageInstallsThem) {
    // Three data folders: the agent is put only in the first one searched and the scatter file
    // only in the last, so the search has to be made for each file by itself and has to go on past
    // folders without it.
    TestFiles files;
    const fs::path home = files.dir.path() / "home-share";
    const fs::path first = files.dir.path() / "local-share";
    const fs::path second = files.dir.path() / "share";
    for (const fs::path& folder : {home, first, second}) fs::create_directories(folder / "skylift");
    fs::copy_file(files.agent, home / "skylift" / "DA_MT3329_SIM.bin");
    fs::copy_file(files.scatter, second / "skylift" / "scat.txt");
    const std::vector<std::string> environment = {
        "XDG_DATA_HOME=" + home.string(),
        "XDG_DATA_DIRS=" + first.string() + ":" + second.string()};
    // The port "gone" does not exist. The run gets past the search for the files, which -v
    // reports, and then stops without needing a logger.
    const std::vector<std::string> update = {
        "-v",         "update",      files.image, "--port", (files.dir.path() / "gone").string(),
        "--settings", files.settings};

    const ProgramResult found = Skylift(update, 30, environment);
    EXPECT_EQ(found.exitCode, 69) << found.out << found.err;
    EXPECT_TRUE(
        Contains(found.err, "download agent: " + (home / "skylift" / "DA_MT3329_SIM.bin").string()))
        << found.err;
    EXPECT_TRUE(Contains(found.err, "scatter file: " + (second / "skylift" / "scat.txt").string()))
        << found.err;
    EXPECT_TRUE(Contains(found.out, "no such device. The logger was unplugged")) << found.out;

    // Beside the program comes first (the Windows layout).
    const fs::path bin = files.dir.path() / "bin";
    // A copy of the program in a folder of its own, because that folder is part of the search and
    // the build folder should not be filled with test files.
    fs::create_directories(bin);
    fs::copy_file(SKYLIFT_CLI_PATH, bin / "skylift");
    fs::copy_file(files.scatter, bin / "scat.txt");
    const ProgramResult beside = RunProgram((bin / "skylift").string(), update, 30, environment);
    EXPECT_EQ(beside.exitCode, 69) << beside.out << beside.err;
    // A scatter file now lies both beside the program and in the last data folder, and the one
    // beside the program must win.
    EXPECT_TRUE(Contains(beside.err, "scatter file: " + (bin / "scat.txt").string())) << beside.err;
    // There is no agent beside the copy, so for the agent the search still reaches the user's data
    // folder.
    EXPECT_TRUE(Contains(beside.err, "download agent: " + home.string())) << beside.err;

    // Named files still win.
    std::vector<std::string> named = update;
    // Appended to the same command, so the files that the search would find are still in place and
    // must lose to the named ones.
    named.insert(named.end(), {"--agent", files.agent, "--scatter", files.scatter});
    const ProgramResult chosen = Skylift(named, 30, environment);
    EXPECT_TRUE(Contains(chosen.err, "download agent: " + files.agent)) << chosen.err;
    EXPECT_TRUE(Contains(chosen.err, "scatter file: " + files.scatter)) << chosen.err;

    // Nowhere: the places looked at, and nothing touched.
    fs::remove(home / "skylift" / "DA_MT3329_SIM.bin");
    const ProgramResult missing = Skylift(update, 30, environment);
    EXPECT_EQ(missing.exitCode, 66) << missing.out << missing.err;
    // The message has to list the folders in the order searched: the program's own, the user's,
    // then the two shared ones. It names them twice, once as looked at and once as places to put
    // the file.
    const std::string programFolder = fs::path(SKYLIFT_CLI_PATH).parent_path().string();
    EXPECT_TRUE(Contains(
        missing.err, "no download agent (DA_MT3329_*.bin) found; looked in " + programFolder +
                         ", " + (home / "skylift").string() + ", " + (first / "skylift").string() +
                         " and " + (second / "skylift").string() + ". Put it in " + programFolder +
                         ", " + (home / "skylift").string() + ", " + (first / "skylift").string() +
                         " or " + (second / "skylift").string() + ", or name it with --agent."))
        << missing.err;
    EXPECT_FALSE(Contains(missing.out, "Port COM")) << missing.out;
}

// One port answers and one is silent. The star must mark the one that answered, since a simulated
// port has no driver name to be recognised by.
TEST(SkyliftProgram, PortsListsAPortOfTheTable) {
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet"});
    PtyPair silent;
    const ProgramResult result =
        Skylift({"ports", "--map", "COM9=" + sim.DevicePath(), "--map", "COM8=" + silent.name()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "COM9")) << result.out;
    EXPECT_TRUE(Contains(result.out, sim.DevicePath())) << result.out;
    // No driver names the simulator's port: it is the one that answered.
    EXPECT_TRUE(Contains(result.out, "*  COM9")) << result.out;
    EXPECT_TRUE(Contains(result.out, "* chosen automatically: COM9, the one port that answered"))
        << result.out;
    EXPECT_FALSE(Contains(result.out, "*  COM8")) << result.out;
}

// A container or a chroot may have no /sys, where libserialport lists nothing:
// the ports entered by SKYLIFT_PORTS, --map and --port still count. /sys is
// hidden in a mount namespace of the program's own.
TEST(SkyliftProgram, WithoutSysTheEnteredPortsStillWork) {
    const std::string unshare = "/usr/bin/unshare";
    // The shell takes the program's path as $0 and its arguments as $@, so exec starts it with the
    // words unchanged and its exit status is the one seen outside. The test in the middle ends the
    // command if /sys is still there, so a mount that hid nothing cannot pass.
    const std::string hideSys =
        "mount -t tmpfs none /sys && test ! -e /sys/class && exec \"$0\" \"$@\"";
    // Runs the program in a mount namespace of its own, so /sys disappears for that process alone.
    // The simulator stays outside and its terminal remains reachable, because /dev is not touched.
    auto withoutSys = [&](const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
        std::vector<std::string> command = {"--mount", "--", "sh", "-c", hideSys, SKYLIFT_CLI_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // An empty table unless the case enters one: later entries win.
        std::vector<std::string> env = {"SKYLIFT_PORTS="};
        env.insert(env.end(), environment.begin(), environment.end());
        return RunProgram(unshare, command, 30, env);
    };
    // The same mount is tried once beforehand. If it is not permitted, the test is skipped instead
    // of failing for a reason that is not the program's.
    if (RunProgram(unshare, {"--mount", "--", "sh", "-c", "mount -t tmpfs none /sys"}, 10)
            .exitCode != 0)
        GTEST_SKIP() << "no mount namespace for this user";
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--address", "0A1B2C3D4E5F"});
    TempDir settings;

    // The three ways to enter a port, each alone, with the text that shows the port was really
    // used.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"SKYLIFT_PORTS", {"ports"}, {"SKYLIFT_PORTS=COM7=" + sim.DevicePath()}, "*  COM7"},
        {"--map", {"ports", "--map", "COM9=" + sim.DevicePath()}, {}, "*  COM9"},
        {"--port",
         {"address", "--port", sim.DevicePath(), "--settings", settings.path().string()},
         {},
         "logger:      0A:1B:2C:3D:4E:5F"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = withoutSys(c.arguments, c.environment);
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out << result.err;
        EXPECT_TRUE(Contains(result.out, c.expected)) << c.what << ": " << result.out;
    }
}

// The port is found by asking: both entries get the test packet and only the simulator replies.
// The silent one is entered first, so taking the first entry would fail.
TEST(SkyliftProgram, WithoutAPortTheOneThatAnswersTheTestPacketIsUpdated) {
    TestFiles files;
    const std::string flash = (files.dir.path() / "flash.bin").string();
    SimProcess sim(SKYLIFT_SIM_PATH,
                   {"--flash-file", flash, "--log", (files.dir.path() / "sim.log").string()});
    PtyPair silent;
    ASSERT_FALSE(silent.name().empty()) << "openpty failed";

    const ProgramResult result = Skylift(
        {"update", files.image, "--agent", files.agent, "--scatter", files.scatter, "--settings",
         files.settings, "--map", "COM20=" + silent.name(), "--map", "COM21=" + sim.DevicePath()},
        kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "Port COM21 (" + sim.DevicePath() + ")")) << result.out;
    EXPECT_TRUE(Contains(result.out, kSuccess)) << result.out;

    // The simulator is stopped before its files are read, so they no longer change under the test.
    sim.Stop();
    const auto image = ReadFileBytes(files.image);
    const auto flashed = ReadFileBytes(flash);
    ASSERT_TRUE(image && flashed);
    // The four trailing bytes are the image's checksum. They are for checking the file and are not
    // expected in the flash.
    const std::string body = image->substr(0, image->size() - 4);
    // The flash file may be larger than the image, so only its beginning is compared. The size is
    // asserted first, so that the piece really has the body's length.
    ASSERT_GE(flashed->size(), body.size());
    EXPECT_EQ(flashed->substr(0, body.size()), body);
    const auto log = ReadFileBytes((files.dir.path() / "sim.log").string());
    ASSERT_TRUE(log);
    // The digits after the star are the exclusive-or of the characters between $ and *: "PMTK"
    // gives 02 and the three zeros add 30, which makes 32.
    EXPECT_TRUE(Contains(*log, "$PMTK000*32")) << "the logger was found by its answer";
}

TEST(SkyliftProgram, WhenNoEnteredPortAnswersItSaysSoAndWhich) {
    TestFiles files;
    // Two open terminals on which nothing replies. They can be opened without trouble, so the only
    // fault to report is the missing answer.
    PtyPair first, second;
    ASSERT_FALSE(first.name().empty() || second.name().empty()) << "openpty failed";
    // Entered through the environment this time.
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH,
                   {"update", files.image, "--agent", files.agent, "--scatter", files.scatter,
                    "--settings", files.settings},
                   30, {"SKYLIFT_PORTS=COM20=" + first.name() + ";COM21=" + second.name()});
    EXPECT_EQ(result.exitCode, 69) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "no logger found on any port; name it with --port"))
        << result.err;
    for (const std::string port : {"COM20", "COM21"}) {
        // The blanks around the name are those of a table row, so the name inside a sentence
        // elsewhere in the message is not taken for it.
        const std::size_t row = result.err.find(" " + port + "  ");
        ASSERT_NE(row, std::string::npos) << port << "\n" << result.err;
        // Cut at the end of the row, so that the "no" looked for is the last column of this very
        // port.
        const std::string line = result.err.substr(row, result.err.find('\n', row) - row);
        EXPECT_TRUE(line.ends_with("  no")) << line;
    }
    EXPECT_TRUE(Contains(result.err, "entries answered the test packet")) << result.err;
    EXPECT_FALSE(Contains(result.err, "driver text")) << "the Windows driver is not Linux's";
    EXPECT_TRUE(Contains(result.err, "plug the logger in")) << result.err;
    EXPECT_TRUE(Contains(result.err, "skylift ports")) << result.err;
    EXPECT_FALSE(Contains(result.out, "Port COM")) << "no update was started";
}

// Two loggers that both answer. Guessing could flash the wrong one, so the program must stop and
// name both with their paths.
TEST(SkyliftProgram, SeveralAnsweringPortsAreNamedAndNoneIsUpdated) {
    TestFiles files;
    SimProcess one(SKYLIFT_SIM_PATH, {"--quiet"});
    SimProcess two(SKYLIFT_SIM_PATH, {"--quiet"});
    const ProgramResult result =
        Skylift({"update", files.image, "--agent", files.agent, "--scatter", files.scatter,
                 "--settings", files.settings, "--map", "COM20=" + one.DevicePath(), "--map",
                 "COM21=" + two.DevicePath()});
    EXPECT_EQ(result.exitCode, 69) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "several ports answered as the logger: COM20 (" +
                                         one.DevicePath() + ") COM21 (" + two.DevicePath() +
                                         "); name the logger's with --port."))
        << result.err;
    EXPECT_FALSE(Contains(result.out, "Port COM")) << "no update was started";
}

// The full path of a good update, seen from three sides: the messages for the user, the trace, and
// the bytes that ended up in the flash.
TEST(SkyliftProgram, AWholeUpdateSucceedsWithProgressAndATrace) {
    TestFiles files;
    const std::string flash = (files.dir.path() / "flash.bin").string();
    SimProcess sim(SKYLIFT_SIM_PATH, {"--flash-file", flash, "--address", "0A1B2C3D4E5F"});
    std::vector<std::string> arguments = files.UpdateArguments(sim.DevicePath());
    // The trace is asked for here so that its place can be checked: sentences belong on stderr,
    // and stdout must stay free of them for a script that reads it.
    arguments.push_back("-v");

    const ProgramResult result = Skylift(arguments, kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, kSuccess)) << result.out;
    EXPECT_TRUE(Contains(result.out, "Download and Update Firmware...")) << result.out;
    EXPECT_TRUE(Contains(result.out, "100%")) << result.out;
    // The trace goes to stderr only, with timestamps.
    EXPECT_TRUE(Contains(result.err, "$PMTK492*3D")) << result.err;
    // The twelve digits given to the simulator are sent as two groups of six. The checksum 3C
    // covers the sentence with both commas.
    EXPECT_TRUE(Contains(result.err, "$PMTK392,0A1B2C,3D4E5F*3C")) << result.err;
    EXPECT_FALSE(Contains(result.out, "$PMTK")) << result.out;
    // Where the address came from and that it came back; the restarted firmware.
    EXPECT_TRUE(Contains(result.out, "Bluetooth address 0A:1B:2C:3D:4E:5F, read from the logger"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "the logger acknowledged it")) << result.out;
    EXPECT_TRUE(Contains(result.out, "0A:1B:2C:3D:4E:5F read back after the restart"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "Logger restarted: firmware AXN_1.30_SIM_0001")) << result.out;

    sim.Stop();
    const auto image = ReadFileBytes(files.image);
    const auto flashed = ReadFileBytes(flash);
    ASSERT_TRUE(image && flashed);
    const std::string body = image->substr(0, image->size() - 4);
    ASSERT_GE(flashed->size(), body.size());
    EXPECT_EQ(flashed->substr(0, body.size()), body);
    // The program flashes from a working copy beside the image, and after a success that copy must
    // be gone.
    EXPECT_FALSE(fs::exists(files.dir.path() / "Telvora_FW_Temp.bin"));
}

TEST(SkyliftProgram, AStartUpNoticeAcknowledgesTheWriteAndTheReadBackJudges) {
    // The logger answers the address write with "$PMTK010,001" alone, as one
    // that restarts to take its new address: acknowledged, and read back.
    TestFiles files;
    SimProcess sim(SKYLIFT_SIM_PATH, {"--ack-with-start-up-notice", "--address", "0A1B2C3D4E5F"});
    // Success needs both parts: the notice counts as the acknowledgement, and the address read
    // back afterwards proves that the write took.
    const ProgramResult result = Skylift(files.UpdateArguments(sim.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "written back; the logger acknowledged it")) << result.out;
    EXPECT_TRUE(Contains(result.out, "0A:1B:2C:3D:4E:5F read back after the restart"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, kSuccess)) << result.out;
    EXPECT_FALSE(Contains(result.out, kAddressNotRestored)) << result.out;
}

TEST(SkyliftProgram, AnAddressWriteThatDidNotTakeIsNoSuccess) {
    // Acknowledged, but the logger reports six 0xFF bytes after the restart, and
    // again after the second write: the owner hears how to restore it.
    TestFiles files;
    // Two lost writes, because an update tries the write a second time when the address read back
    // is wrong. Both attempts have to fail for this outcome.
    SimProcess sim(SKYLIFT_SIM_PATH, {"--lost-writes", "2", "--address", "0A1B2C3D4E5F"});
    const ProgramResult result = Skylift(files.UpdateArguments(sim.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    // The flash did succeed, but a script that looks for the success text must not find it while
    // the address is wrong.
    EXPECT_FALSE(Contains(result.out, kSuccess)) << result.out;
    EXPECT_TRUE(Contains(result.out, kAddressNotRestored)) << result.out;
    // Every reply as it came, and the command that writes the address.
    EXPECT_TRUE(Contains(result.err,
                         "reported FF:FF:FF:FF:FF:FF, then FF:FF:FF:FF:FF:FF as its Bluetooth "
                         "address, though 0A:1B:2C:3D:4E:5F was written twice"))
        << result.err;
    // The suggested command contains the port and the settings folder of this run, so it can be
    // used as it stands.
    EXPECT_TRUE(Contains(result.err, "skylift address --set 0A1B2C3D4E5F --port " +
                                         sim.DevicePath() + " --settings " + files.settings))
        << result.err;
    // A lost address does not keep the logger from being restarted with its new firmware.
    EXPECT_TRUE(Contains(result.out, "Logger restarted: firmware AXN_1.30_SIM_0001")) << result.out;
}

// One logger and one settings folder through a whole life of the stored copy: none at first, made
// by --set, shown, and then accepted by --restore.
TEST(SkyliftProgram, AddressReadsWritesAndRestoresWithAcknowledgement) {
    TestFiles files;
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--address", "0A1B2C3D4E5F"});
    const std::vector<std::string> where = {"--port", sim.DevicePath(), "--settings",
                                            files.settings};
    // extra is taken by value and added last, so an empty list is simply the command that reads
    // the address.
    auto address = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"address"};
        arguments.insert(arguments.end(), where.begin(), where.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Skylift(arguments);
    };

    const ProgramResult read = address({});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(Contains(read.out, "logger:      0A:1B:2C:3D:4E:5F")) << read.out;
    EXPECT_TRUE(Contains(read.out, "stored copy: none")) << read.out;

    // The plain read before this has stored nothing, so there is no copy to restore and the status
    // is that of missing input.
    EXPECT_EQ(address({"--restore"}).exitCode, 66) << "nothing stored yet";
    // --set wants exactly twelve hexadecimal digits. Refused are the address of nothing but FF,
    // one with ten digits, one with a G and one with colons, the form in which the program itself
    // prints addresses.
    for (const char* refused : {"FFFFFFFFFFFF", "0A1B2C3D4E", "0A1B2C3D4E5G", "0A:1B:2C:3D:4E:5F"})
        EXPECT_EQ(address({"--set", refused}).exitCode, 64) << refused;

    const ProgramResult set = address({"--set", "112233445566"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_TRUE(Contains(set.out, "Written; the logger acknowledged it.")) << set.out;
    EXPECT_TRUE(Contains(set.out,
                         "Read back from the logger as 11:22:33:44:55:66: the address "
                         "took."))
        << set.out;
    // After one --set the logger and the stored copy must agree. A copy left out of date would
    // later restore the wrong address.
    const ProgramResult after = address({});
    EXPECT_TRUE(Contains(after.out, "logger:      11:22:33:44:55:66")) << after.out;
    EXPECT_TRUE(Contains(after.out, "stored copy: 11:22:33:44:55:66")) << after.out;
    EXPECT_EQ(address({"--restore"}).exitCode, 0);
}

// address --set says the address took only when the logger tells it back.
TEST(SkyliftProgram, AddressSetIsJudgedByTheReadBack) {
    // The simulator options are the input. The text lists may be empty, where a case has nothing
    // to say on that stream.
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        int exitCode;
        std::vector<std::string> out, err;
    };
    // The read-back outranks the acknowledgement. A right address read back is success even
    // without an acknowledgement, and a wrong one is failure even with it. When nothing can be
    // read back the acknowledgement decides: with it the status is 0 and the text says so, without
    // it the status is 75.
    const Case cases[] = {
        {"not acknowledged, read back",
         {"--no-ack"},
         0,
         {"the logger did not acknowledge it", "Read back from the logger as 0A:1B:2C:3D:4E:5F"},
         {}},
        {"acknowledged, another address read back",
         {"--lost-writes", "1", "--address", "112233445566"},
         75,
         {"the logger acknowledged it"},
         {"read back from the logger as FF:FF:FF:FF:FF:FF, then FF:FF:FF:FF:FF:FF, not "
          "0A:1B:2C:3D:4E:5F",
          "skylift address --set 0A1B2C3D4E5F --port "}},
        {"acknowledged, the logger tells no address",
         {"--no-answer"},
         0,
         {"Not read back: the logger did not answer the address query; the write of "
          "0A:1B:2C:3D:4E:5F was acknowledged."},
         {}},
        {"neither acknowledged nor read back",
         {"--no-answer", "--no-ack"},
         75,
         {},
         {"did not acknowledge the write, so whether 0A:1B:2C:3D:4E:5F took is not known"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFiles files;
        std::vector<std::string> options = {"--quiet"};
        options.insert(options.end(), c.sim.begin(), c.sim.end());
        SimProcess sim(SKYLIFT_SIM_PATH, options);
        // The limit of 60 s leaves room for the cases in which the program has to wait for a reply
        // that never comes.
        const ProgramResult result = Skylift({"address", "--port", sim.DevicePath(), "--settings",
                                              files.settings, "--set", "0A1B2C3D4E5F"},
                                             60);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        for (const std::string& part : c.out) EXPECT_TRUE(Contains(result.out, part)) << result.out;
        for (const std::string& part : c.err) EXPECT_TRUE(Contains(result.err, part)) << result.err;
        // The claim that the address took is reserved for success, so it must not slip into the
        // output of a failed case.
        if (c.exitCode != 0) {
            EXPECT_FALSE(Contains(result.out, "the address took")) << result.out;
        }
    }
}

// The fault strikes at the check of the agent's report, before the old firmware is erased. That is
// why the message may say that it still runs.
TEST(SkyliftProgram, AFailedFlashExitsWithTheProtocolCode) {
    TestFiles files;
    SimProcess sim(SKYLIFT_SIM_PATH, {"--fault", "flash-id-ff"});
    const ProgramResult result = Skylift(files.UpdateArguments(sim.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 76) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, kFailed)) << result.out;
    // Both texts could be printed by mistake in one run, so the absence of the other one is
    // checked too.
    EXPECT_FALSE(Contains(result.out, kSuccess));
    // The engine's own reason, the step, and the logger's state.
    EXPECT_TRUE(Contains(result.err, "during the agent report check")) << result.err;
    EXPECT_TRUE(Contains(result.err, "still runs its old firmware")) << result.err;
}

// The counterpart of the test above: here the connection goes after the erase, while the image is
// being written. The status is the same, but the advice must be the opposite, because the logger
// cannot run until it is updated again.
TEST(SkyliftProgram, AFlashCutAfterTheEraseSaysTheLoggerHoldsNoFirmware) {
    TestFiles files;
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--fault", "vanish-packet=3"});
    const ProgramResult result = Skylift(files.UpdateArguments(sim.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 76) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "during the image write")) << result.err;
    // The total is the body of the test image, 5000 bytes. How much had been written before the
    // cut is left open.
    EXPECT_TRUE(Contains(result.err, "of 5000 image bytes")) << result.err;
    EXPECT_TRUE(Contains(result.err, "holds no complete firmware: run the update again"))
        << result.err;
}

TEST(SkyliftProgram, AnImageLargerThanTheLoggersFlashIsRefusedAsAnImage) {
    // A retry cannot help: another image is needed, so it is an image refusal.
    TestFiles files;
    // The flash has 65536 bytes and the image body 70000, so it is 4464 bytes too large. The image
    // is otherwise valid, with a matching checksum, and passes the checks made before the logger
    // is asked.
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--flash-size", "65536"});
    std::vector<std::string> arguments = files.UpdateArguments(sim.DevicePath());
    // Index 1 is the place of the image in the argument list, so the port, the tools and the
    // settings stay as they are.
    arguments[1] = files.dir.Write("large.bin", ImageOf(RandomBody(70000, 6)));
    const ProgramResult result = Skylift(arguments, kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 65) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "image does not fit into the flash")) << result.err;
    EXPECT_TRUE(Contains(result.err, "still runs its old firmware")) << result.err;
}

TEST(SkyliftProgram, ImagesThatCannotBeStagedSayWhy) {
    TestFiles files;
    // COM3 is not entered anywhere. That does not matter, since these images have to be refused
    // before a port is needed.
    const std::vector<std::string> where = {"--port",    "COM3",      "--agent",
                                            files.agent, "--scatter", files.scatter};
    auto update = [&](const std::string& image) {
        std::vector<std::string> arguments = {"update", image};
        arguments.insert(arguments.end(), where.begin(), where.end());
        return Skylift(arguments);
    };
    // An image named like the working copy: the copy cannot be made beside it.
    const std::string sameName =
        files.dir.Write("named/Telvora_FW_Temp.bin", ImageOf(RandomBody(500, 1)));
    const ProgramResult named = update(sameName);
    EXPECT_EQ(named.exitCode, 73) << named.err;
    EXPECT_TRUE(Contains(named.err, "rename the image")) << named.err;
    // The content of this image is fine, and the refusal must not talk about the checksum, which
    // would only hide the real cause.
    EXPECT_FALSE(Contains(named.err, "CRC-32 trailer matches")) << named.err;

    // Four bytes are nothing but a trailer: 4 - 4 = 0 bytes are left to flash. Such a file must be
    // refused for that reason, whatever its checksum says.
    const std::string empty = files.dir.Write("empty.bin", std::string(4, '\0'));
    const ProgramResult check = Skylift({"check", empty});
    const ProgramResult refused = update(empty);
    EXPECT_EQ(check.exitCode, 65);
    EXPECT_EQ(refused.exitCode, 65) << "check and update agree";
    EXPECT_TRUE(Contains(refused.err, "no firmware to flash")) << refused.err;
}

// Two loggers and one settings store: B does not tell its address after A was
// updated. Even with --address-from-copy it must never be given A's.
TEST(SkyliftProgram, ASilentLoggerNeverGetsTheAddressOfAnotherLogger) {
    TestFiles files;
    // The bridge keeps its USB location through the flash: the same logger.
    SimProcess a(SKYLIFT_SIM_PATH, {"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial", "SIM-A",
                                    "--usb-address", "1.5"});
    // This update puts A's address into the shared settings, which is the temptation that the rest
    // of the test is about. It has to succeed, or B's run would prove nothing.
    const ProgramResult first = Skylift(files.UpdateArguments(a.DevicePath()), kUpdateSeconds);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;

    const std::string log = (files.dir.path() / "b.log").string();
    // B really has an address but does not tell it, so the program cannot know that the stored one
    // is wrong. It only sees another bridge serial number.
    SimProcess b(SKYLIFT_SIM_PATH, {"--quiet", "--no-answer", "--address", "112233445566",
                                    "--usb-serial", "SIM-B", "--log", log});
    std::vector<std::string> arguments = files.UpdateArguments(b.DevicePath());
    // The option allows the use of a stored copy. It must still not reach a logger whose bridge is
    // known to be a different one.
    arguments.push_back("--address-from-copy");
    const ProgramResult second = Skylift(arguments, kUpdateSeconds);
    EXPECT_EQ(second.exitCode, 75) << second.out << second.err;
    EXPECT_TRUE(Contains(second.out, kAddressNotRestored)) << second.out;
    EXPECT_FALSE(Contains(second.out, kSuccess)) << second.out;
    // What it knows, and how to write the right one.
    EXPECT_TRUE(Contains(second.err, "0A:1B:2C:3D:4E:5F  last seen")) << second.err;
    EXPECT_TRUE(Contains(second.err, "USB serial SIM-A")) << second.err;
    EXPECT_TRUE(Contains(second.err, "skylift address --set ADDRESS --port " + b.DevicePath()))
        << second.err;
    b.Stop();
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    // Messages could be right while the wrong address had been sent. The simulator's record
    // settles it: no address write reached B at all.
    EXPECT_FALSE(Contains(*sent, "PMTK392")) << *sent;

    // A's record must come through B's failed update unchanged, with its address, bridge and
    // firmware.
    const ProgramResult list = Skylift({"address", "--list", "--settings", files.settings});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "0A:1B:2C:3D:4E:5F")) << list.out;
    EXPECT_TRUE(Contains(list.out, "SIM-A")) << list.out;
    EXPECT_TRUE(Contains(list.out, "AXN_1.30_SIM_0001")) << list.out;
}

// B told its address once (here through address --set); A was updated since.
// Silent later on its own bridge, B gets its own address back.
TEST(SkyliftProgram, ASilentLoggerOnItsOwnBridgeGetsItsOwnAddress) {
    TestFiles files;
    const std::string log = (files.dir.path() / "b.log").string();
    SimProcess b(SKYLIFT_SIM_PATH,
                 {"--quiet", "--no-answer", "--usb-serial", "SIM-B", "--log", log});
    // A is the logger that answers and B the silent one. They differ in their bridge serial
    // numbers, which is what the memory goes by.
    SimProcess a(SKYLIFT_SIM_PATH,
                 {"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial", "SIM-A"});
    const auto address = files.AddressCommand();
    // The order matters: B's address is stored first and A's after it, so the latest copy is A's.
    // A program that simply took the latest would give B the wrong one.
    ASSERT_EQ(address(b, {"--set", "112233445566"}).exitCode, 0);
    ASSERT_EQ(address(a, {"--set", "0A1B2C3D4E5F"}).exitCode, 0);

    const ProgramResult update = Skylift(files.UpdateArguments(b.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
    EXPECT_TRUE(Contains(update.out,
                         "Bluetooth address 11:22:33:44:55:66, remembered for this logger's USB "
                         "serial number SIM-B"))
        << update.out;
    b.Stop();
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    // No option was needed for this write, because a record under the bridge's own serial number
    // is certain enough by itself.
    EXPECT_TRUE(Contains(*sent, "$PMTK392,112233,445566*")) << *sent;
    EXPECT_FALSE(Contains(*sent, "$PMTK392,0A1B2C")) << *sent;

    // Forgotten, it is no longer offered.
    const std::vector<std::string> store = {"--settings", files.settings};
    // Commands on the memory alone: without a port they need no logger, and the settings are added
    // at the end.
    auto memory = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "address");
        arguments.insert(arguments.end(), store.begin(), store.end());
        return Skylift(arguments);
    };
    // --forget takes an address with colons, as --list prints it, as well as plain digits. The
    // second call names the same address in the other form and finds nothing left, and half an
    // address is wrong usage.
    EXPECT_EQ(memory({"--forget", "11:22:33:44:55:66"}).exitCode, 0);
    EXPECT_EQ(memory({"--forget", "112233445566"}).exitCode, 66) << "already forgotten";
    EXPECT_EQ(memory({"--forget", "11:22:33"}).exitCode, 64);
    const ProgramResult list = memory({"--list"});
    EXPECT_FALSE(Contains(list.out, "11:22:33:44:55:66")) << list.out;
    // Forgetting one logger must leave the other one's record in place.
    EXPECT_TRUE(Contains(list.out, "0A:1B:2C:3D:4E:5F")) << list.out;
}

// The flashed logger unplugged after the flash and another plugged in under
// its port name: the other is sent neither the address nor the restart.
TEST(SkyliftProgram, ALoggerPluggedInUnderTheFlashedOnesPortNameIsSentNothing) {
    TestFiles files;
    const std::string log = (files.dir.path() / "sim.log").string();
    // One simulator plays both loggers: after the flash its bridge reports SIM-B under the same
    // port name. Its log therefore shows what the second logger was sent as well.
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial",
                                      "SIM-A", "--swap-after-flash", "SIM-B", "--log", log});
    const ProgramResult result = Skylift(files.UpdateArguments(sim.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    // The flash itself was good, so the result is the one for an address that was not restored,
    // not that of a failed download.
    EXPECT_TRUE(Contains(result.out, kAddressNotRestored)) << result.out;
    EXPECT_FALSE(Contains(result.out, kSuccess)) << result.out;
    EXPECT_TRUE(Contains(result.err,
                         "the port now leads to the USB bridge with serial number SIM-B, not the "
                         "one with serial number SIM-A that the address was read through"))
        << result.err;
    // The address is known here, so the command contains it. The user can run it once the right
    // logger is plugged in again.
    EXPECT_TRUE(
        Contains(result.err, "skylift address --set 0A1B2C3D4E5F --port " + sim.DevicePath()))
        << result.err;
    // The restart was left out on purpose. Reporting it as a command that got lost would send the
    // user after the wrong problem.
    EXPECT_FALSE(Contains(result.err, "restart command did not reach")) << result.err;
    sim.Stop();
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    // Neither the address write nor the restart may appear anywhere in the log, which covers the
    // time before and after the swap.
    EXPECT_FALSE(Contains(*sent, "PMTK392")) << *sent;
    EXPECT_FALSE(Contains(*sent, "PTVR837")) << *sent;

    // The flashed logger's address stays remembered for its own bridge.
    const ProgramResult list = Skylift({"address", "--list", "--settings", files.settings});
    EXPECT_TRUE(Contains(list.out, "0A:1B:2C:3D:4E:5F")) << list.out;
    EXPECT_TRUE(Contains(list.out, "SIM-A")) << list.out;
}

// The same serial number, the bridge plugged in again after the flash (a new
// USB device address): it may be another logger, so it is sent nothing.
TEST(SkyliftProgram, ABridgeWithANewUsbAddressAfterTheFlashIsSentNothing) {
    TestFiles files;
    const std::string log = (files.dir.path() / "sim.log").string();
    // The serial number stays the same and only the USB address changes, from 1.5 to 1.9, so a
    // comparison of serial numbers alone would find nothing wrong.
    SimProcess sim(SKYLIFT_SIM_PATH,
                   {"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial", "SIM-A",
                    "--usb-address", "1.5", "--replug-after-flash", "1.9", "--log", log});
    const ProgramResult result = Skylift(files.UpdateArguments(sim.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    // The two values are shown as bus and device: 1.9 is bus 1, device 9, and 1.5 is bus 1, device
    // 5.
    EXPECT_TRUE(Contains(result.err,
                         "the port's USB bridge now shows the USB location bus 1, device 9, not "
                         "bus 1, device 5"))
        << result.err;
    EXPECT_TRUE(
        Contains(result.err, "skylift address --set 0A1B2C3D4E5F --port " + sim.DevicePath()))
        << result.err;
    sim.Stop();
    // The message could be printed after the write had already gone out, so the simulator's log is
    // read as well.
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(Contains(*sent, "PMTK392")) << *sent;
}

// Bridges that leave the maker's serial number "0001": one logger's address is
// never carried to another by it, one after the other, and once the memory has
// met two loggers under it, not even with --address-from-copy.
TEST(SkyliftProgram, APlaceholderSerialNumberCarriesNoAddressToAnotherLogger) {
    TestFiles files;
    const std::string log = (files.dir.path() / "b.log").string();
    // Both bridges report 0001, so for the program A and B look like the same bridge, and only one
    // of the two loggers tells its address.
    SimProcess a(SKYLIFT_SIM_PATH,
                 {"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial", "0001"});
    SimProcess b(SKYLIFT_SIM_PATH,
                 {"--quiet", "--no-answer", "--usb-serial", "0001", "--log", log});
    auto address = [&](const SimProcess& sim, std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"address", "--port", sim.DevicePath(), "--settings",
                                              files.settings};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Skylift(arguments, 60);
    };
    // Reads the file at each call, since it is consulted at several stages of the test while B is
    // still running.
    auto sentToB = [&] { return ReadFileBytes(log).value_or(std::string()); };
    ASSERT_EQ(address(a, {"--set", "0A1B2C3D4E5F"}).exitCode, 0);

    // At this point the memory knows one logger under 0001. Even so, the match must not count as
    // certain, and B's update ends without an address and not with A's.
    const ProgramResult update = Skylift(files.UpdateArguments(b.DevicePath()), kUpdateSeconds);
    EXPECT_EQ(update.exitCode, 75) << update.out << update.err;
    EXPECT_FALSE(Contains(update.out, kSuccess)) << update.out;
    EXPECT_FALSE(Contains(update.out, "remembered for this logger's")) << update.out;
    EXPECT_TRUE(Contains(update.err, "0A:1B:2C:3D:4E:5F  last seen")) << update.err;
    EXPECT_TRUE(Contains(update.err, "skylift address --set ADDRESS --port " + b.DevicePath()))
        << update.err;
    EXPECT_FALSE(Contains(sentToB(), "PMTK392")) << sentToB();

    // B's own address written once: "0001" has met two loggers, shared for good.
    ASSERT_EQ(address(b, {"--set", "112233445566"}).exitCode, 0);
    ASSERT_EQ(address(a, {"--set", "0A1B2C3D4E5F"}).exitCode, 0);
    const ProgramResult list = Skylift({"address", "--list", "--settings", files.settings});
    // The mark stays with the serial number, which from then on identifies no single logger.
    EXPECT_TRUE(Contains(list.out, "0001 (shared)")) << list.out;
    // The option is given and still refused. With two candidates under one number, permission to
    // use a copy does not say which copy is right.
    const ProgramResult refused = address(b, {"--restore", "--address-from-copy"});
    EXPECT_EQ(refused.exitCode, 66) << refused.out << refused.err;
    // Searches for A's address only, because B's own was legitimately written to it a few lines
    // earlier.
    EXPECT_FALSE(Contains(sentToB(), "$PMTK392,0A1B2C")) << sentToB();
}

// A stored copy edited by hand into something that is no address is no copy:
// nothing is written from it.
TEST(SkyliftProgram, AStoredCopyThatIsNoAddressIsNeverWritten) {
    // One value is too short. The other has the right shape but its digits are not hexadecimal, so
    // a check of the length alone would let it through.
    for (const char* stored : {"5F:4E", "ZZ:ZZ:ZZ:ZZ:ZZ:01"}) {
        SCOPED_TRACE(stored);
        TestFiles files;
        {
            // The inner braces end the registry object before the program is started on the same
            // settings.
            LinuxRegistry registry(files.settings);
            // Writes past the program's own checks, through the class that the program's settings
            // go through, because --set would refuse such a value.
            CTool(registry, std::string(StringTableText(IDS_REGISTRY_KEY)))
                .WriteRegString(kHkeyCurrentUser, "K204BTMacAddress", stored);
        }
        const std::string log = (files.dir.path() / "sim.log").string();
        SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--no-answer", "--log", log});
        const std::vector<std::string> where = {"address", "--port", sim.DevicePath(), "--settings",
                                                files.settings};
        const ProgramResult shown = Skylift(where, 60);
        // The owner is told that something is stored but is no address, which is different from a
        // store that is simply empty.
        EXPECT_TRUE(Contains(shown.out, "stored copy: none (what is stored there is no address)"))
            << shown.out;
        std::vector<std::string> restore = where;
        // With the option that allows a copy of uncertain origin, so the bad value is the only
        // thing left to prevent the write.
        restore.insert(restore.end(), {"--restore", "--address-from-copy"});
        const ProgramResult restored = Skylift(restore, 60);
        EXPECT_EQ(restored.exitCode, 66) << restored.out << restored.err;
        sim.Stop();
        EXPECT_FALSE(Contains(ReadFileBytes(log).value_or(""), "PMTK392"));
    }
}

// The agent and scatter file are read as the flash engine reads them before
// the logger is asked anything.
TEST(SkyliftProgram, AnUnusableScatterFileIsRefusedBeforeTheLoggerIsTouched) {
    // An empty file, a line whose address is no number, and a file with a comment alone: three
    // ways to have no usable entry although the file can be opened.
    for (const char* scatter : {"", "ROM zero\n", "# only a comment\n"}) {
        SCOPED_TRACE(scatter);
        TestFiles files;
        // The temporary stream is closed at the end of the statement, so the new content is on
        // disk before the program reads it.
        std::ofstream(files.scatter, std::ios::binary | std::ios::trunc) << scatter;
        const std::string log = (files.dir.path() / "sim.log").string();
        SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log", log});
        const ProgramResult result = Skylift(files.UpdateArguments(sim.DevicePath()));
        EXPECT_EQ(result.exitCode, 66) << result.out << result.err;
        // The message begins with the path of the file at fault, since the agent and the scatter
        // file are checked together.
        EXPECT_TRUE(Contains(result.err, files.scatter + ": ")) << result.err;
        sim.Stop();
        // Not one sentence, not even a query, may have been sent. A log that was never created
        // counts as nothing sent.
        EXPECT_EQ(ReadFileBytes(log).value_or(std::string()), "");
    }
}

// address --restore writes only an address certain to be this logger's, and
// never over one the logger tells.
TEST(SkyliftProgram, RestoreNeverGivesOneLoggerTheAddressOfAnother) {
    TestFiles files;
    const std::string log = (files.dir.path() / "b.log").string();
    SimProcess a(SKYLIFT_SIM_PATH,
                 {"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial", "SIM-A"});
    SimProcess b(SKYLIFT_SIM_PATH,
                 {"--quiet", "--no-answer", "--usb-serial", "SIM-B", "--log", log});
    // The three stand for the three situations: A tells its address, B is silent on a known
    // bridge, and C is silent on a bridge without a serial number.
    SimProcess c(SKYLIFT_SIM_PATH, {"--quiet", "--no-answer"});
    const auto address = files.AddressCommand();
    auto sentToB = [&] { return ReadFileBytes(log).value_or(std::string()); };

    ASSERT_EQ(address(a, {"--set", "0A1B2C3D4E5F"}).exitCode, 0);
    // A tells its address, so there is nothing to repair and the status is 0. The stored copy must
    // not be written over an address that the logger reports itself.
    const ProgramResult own = address(a, {"--restore"});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_TRUE(Contains(own.out, "tells its own Bluetooth address 0A:1B:2C:3D:4E:5F; nothing to"))
        << own.out;

    // B's bridge is not A's: A's address is certainly not B's, even when allowed.
    for (const std::vector<std::string>& restore :
         {std::vector<std::string>{"--restore"},
          std::vector<std::string>{"--restore", "--address-from-copy"}}) {
        const ProgramResult refused = address(b, restore);
        EXPECT_EQ(refused.exitCode, 66) << refused.out << refused.err;
        EXPECT_TRUE(Contains(refused.err, "nothing was written")) << refused.err;
        EXPECT_TRUE(Contains(refused.err, "0A:1B:2C:3D:4E:5F  last seen")) << refused.err;
        EXPECT_TRUE(Contains(refused.err, "skylift address --set ADDRESS --port " + b.DevicePath()))
            << refused.err;
    }
    // Checked before B gets its own address below, so at this stage any address write at all would
    // be a mistake.
    EXPECT_FALSE(Contains(sentToB(), "PMTK392")) << sentToB();

    // A bridge without a serial number may be anyone's: written only when allowed.
    EXPECT_EQ(address(c, {"--restore"}).exitCode, 66);
    // Nothing rules out that the copy is C's, and the user takes the decision by giving the
    // option. C never tells an address, so success here rests on the acknowledgement.
    const ProgramResult allowed = address(c, {"--restore", "--address-from-copy"});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
    EXPECT_TRUE(Contains(allowed.out, "the write of 0A:1B:2C:3D:4E:5F was acknowledged"))
        << allowed.out;

    // Once B's own address is known by its bridge, B gets it back.
    ASSERT_EQ(address(b, {"--set", "112233445566"}).exitCode, 0);
    // B has its own record now, so the plain command is enough.
    const ProgramResult restored = address(b, {"--restore"});
    EXPECT_EQ(restored.exitCode, 0) << restored.out << restored.err;
    EXPECT_TRUE(Contains(restored.out, "the write of 11:22:33:44:55:66 was acknowledged"))
        << restored.out;
    // By now a write to B is expected, so only A's address is searched for, over the whole of B's
    // log.
    EXPECT_FALSE(Contains(sentToB(), "$PMTK392,0A1B2C")) << sentToB();
    // On its own the option would permit a write that nobody asked for, so it counts as wrong
    // usage.
    EXPECT_EQ(Skylift({"address", "--address-from-copy", "--settings", files.settings}).exitCode,
              64)
        << "only with --restore";
}

}  // namespace
}  // namespace skylift::test
