// `skylift save-log` and `skylift update --save-log` against skylift-sim over a
// pseudo-terminal, at the emulated line's speed (a sector of the log takes about
// 12 s at 115200 bit/s, 35 s at 38400), and the saved file through the real
// GPSBabel.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "integration/cli/gpsbabel_times.h"
#include "integration/cli/used_log.h"
#include "sim_test_files.h"
#include "skylift_program.h"
#include "support/file_utils.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/text_utils.h"
#include "track_log_memory.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

// Runs the skylift program as a child process and judges it from outside: by its exit status, its
// two output streams, the files left in the target folder and the sentences the simulated logger
// wrote to its own log. Expected file contents are computed from the same point count that the
// simulator is started with, so a saved file can be compared byte for byte. A typical test makes a
// temporary folder, starts a simulator, runs one or more commands on its port and then reads the
// folder and the received sentences. The received log grows from run to run, so the order of steps
// is checked by positions in it.
constexpr int kOneSectorSeconds = 120;
// Time limit for a whole update, with or without a save before it. Both limits are there to end a
// hung run, not to measure speed: a sector needs about 35 s at 38400 bit/s, so 120 s is more than
// three times that. Reads of several sectors multiply the one-sector limit instead.
constexpr int kUpdateAndSaveSeconds = 300;
// 65536 bytes, the unit in which an incremental save keeps or rereads an earlier file. The
// damaged-sector case and SavedMemory both count in it.
constexpr std::uint32_t kSector = 0x10000;

// Names only, without the path and without going into subfolders, so a test can compare the whole
// content of a folder with a short list. The folder must exist, since directory_iterator throws
// otherwise.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order in which a directory is listed is unspecified. Comparisons with a fixed list, and
    // the use of files[0] in the incremental test, depend on this sort.
    std::sort(names.begin(), names.end());
    return names;
}

// Sentences the simulated logger received (its --log file, one a line).
std::string Received(const fs::path& log) { return ReadFileBytes(log).value_or(""); }

// One track point as read back from the converter's GPX text. The time stays a string because it
// is compared as text; it is empty when the point has no time element.
struct GpxPoint {
    double latitude, longitude;
    std::string time;
};

// Finds the value between the quotes after name=". For "lat" in <trkpt lat="12.5" the match is at
// 7, the value starts at 7 + 3 + 2 = 12 and the closing quote is at 16, which gives "12.5". A
// missing attribute gives an empty string, on which the caller's std::stod throws, so the test
// fails instead of comparing a made-up zero.
std::string Attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(name + "=\"");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 2;
    return element.substr(start, element.find('"', start) - start);
}

// A text scan that is enough for GPX as the converter writes it, not an XML parser. Closing tags
// are not taken for points, because their slash keeps them from matching the search text.
std::vector<GpxPoint> TrackPointsOf(const std::string& gpx) {
    std::vector<GpxPoint> points;
    for (std::size_t at = gpx.find("<trkpt"); at != std::string::npos;
         at = gpx.find("<trkpt", at + 1)) {
        // The element stops before its closing tag, so the search for a time below cannot run on
        // into the next point and borrow its time.
        const std::size_t end = gpx.find("</trkpt>", at);
        const std::string element = gpx.substr(at, end - at);
        const std::size_t time = element.find("<time>");
        // The 6 is the length of "<time>", used once to step over the tag and once to shorten the
        // piece up to the closing tag.
        GpxPoint point{std::stod(Attribute(element, "lat")), std::stod(Attribute(element, "lon")),
                       time == std::string::npos
                           ? std::string()
                           : element.substr(time + 6, element.find("</time>") - time - 6)};
        points.push_back(point);
    }
    return points;
}

// Checks the saved file in two independent ways: its bytes against the expected memory, then its
// meaning through a converter that knows nothing of skylift. The second would catch a layout that
// the simulator and the test both had wrong.
TEST(SaveLog, TheSavedLogConvertsWithGpsBabelToTheSimulatorsTrack) {
    if (!fs::exists("/usr/bin/gpsbabel")) {
        GTEST_SKIP() << "gpsbabel is not installed (scripts/setup --test installs it)";
    }
    // Two sectors, so the converter must find the second one past the first's end.
    constexpr std::uint32_t kPoints = 2000;
    TempDir dir;
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", std::to_string(kPoints)});
    // The space in the name is deliberate: the conversion command that the program prints must
    // still work when it is pasted into a shell, so the quotes around both names are part of the
    // expected text below.
    const std::string file = (dir.path() / "track log.bin").string();
    // Two sectors, so twice the one-sector limit: 2 * 120 = 240 s.
    const ProgramResult saved =
        Skylift({"save-log", file, "--port", sim.DevicePath()}, 2 * kOneSectorSeconds);
    ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
    // The size is taken from the expected bytes and not written as a number, so it follows the
    // simulator's log layout if that changes.
    EXPECT_TRUE(Contains(saved.out, std::to_string(UsedLog(kPoints).size()) + " bytes, 2 sectors"))
        << saved.out;
    EXPECT_TRUE(Contains(saved.out, "at 115200 bit/s")) << saved.out;
    EXPECT_TRUE(Contains(saved.out, "KB/s")) << saved.out;
    const std::string gpx = (dir.path() / "track log.gpx").string();
    EXPECT_TRUE(
        Contains(saved.out, "gpsbabel -t -w -i mtk-bin -f '" + file + "' -o gpx -F '" + gpx + "'"))
        << saved.out;
    // ReadFileBytes gives an optional. An unreadable file compares unequal to any string, so no
    // separate check that the file exists is needed.
    EXPECT_EQ(ReadFileBytes(file), UsedLog(kPoints));

    const ProgramResult converted = RunProgram(
        "/usr/bin/gpsbabel", {"-t", "-w", "-i", "mtk-bin", "-f", file, "-o", "gpx", "-F", gpx}, 60);
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    // An unreadable GPX file becomes an empty text and so zero points, which the size check below
    // reports as 0 against 2000.
    const std::vector<GpxPoint> points = TrackPointsOf(ReadFileBytes(gpx).value_or(""));
    const std::vector<sim::TrackPoint> track = sim::GenerateTrack(kPoints);
    // An assertion and not an expectation, because the indexes in the loop are valid only when
    // both lists have the same length.
    ASSERT_EQ(points.size(), track.size());
    // The first point, the last one and two neighbours far inside the track. With equal counts, a
    // record lost in one place and doubled in another would shift the points between them.
    for (std::size_t i : {std::size_t{0}, std::size_t{1710}, std::size_t{1711}, track.size() - 1}) {
        SCOPED_TRACE(i);
        // 1e-8 degrees is about a millimetre on the ground. That allows for the rounding of
        // decimal text but not for a neighbouring point.
        EXPECT_NEAR(points[i].latitude, track[i].latitude, 1e-8);
        EXPECT_NEAR(points[i].longitude, track[i].longitude, 1e-8);
        EXPECT_EQ(points[i].time, TrackPointTime(track[i].time));
    }
}

// Two runs on one simulator. The first must stop at the existing file without a word to the
// logger, so that the three faults are still unused when the forced second run begins to read.
TEST(SaveLog, RecoversFromSpoiltAnswersAndReplacesAFileOnlyWithForce) {
    TempDir dir;
    const fs::path log = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH,
                   {"--log-points", "900", "--log", log.string(), "--log-fault", "drop=3",
                    "--log-fault", "bad-checksum=9", "--log-fault", "wrong-address=15"});
    // The old content serves twice: it must survive the refused run unchanged and be gone after
    // the forced one.
    const std::string file = dir.Write("log.bin", "an older copy");

    const ProgramResult refused = Skylift({"save-log", file, "--port", sim.DevicePath()});
    EXPECT_EQ(refused.exitCode, 73) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--force")) << refused.err;
    EXPECT_EQ(ReadFileBytes(file), "an older copy");
    // Checked before the second run, because the received log is never emptied and would hold read
    // commands from then on.
    EXPECT_FALSE(Contains(Received(log), "PMTK182")) << "the logger was asked before the check";

    const ProgramResult saved =
        Skylift({"save-log", file, "--port", sim.DevicePath(), "--force"}, kOneSectorSeconds);
    ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
    EXPECT_EQ(ReadFileBytes(file), UsedLog(900));
    // Exactly the two known names: whatever the program writes to while it reads must be gone or
    // renamed once the save has ended.
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"log.bin", "received.txt"}));
    const std::string received = Received(log);
    // Logging was on: stopped for the read, on again after it; never an erase.
    EXPECT_TRUE(Contains(received, "$PMTK182,5*")) << received.substr(0, 400);
    EXPECT_TRUE(Contains(received, "$PMTK182,4*"));
    EXPECT_FALSE(Contains(received, "$PMTK182,6"));
    // The spoilt answers were asked for again from their own addresses.
    for (const char* again : {"$PMTK182,7,00001800,00000800", "$PMTK182,7,00004000,00000800",
                              "$PMTK182,7,00006800,00000800"}) {
        // The addresses follow from the fault numbers when each repeat uses up one answer. Blocks
        // are 0x800 bytes, so answer 3 is block 3 at 0x1800. Its repeat moves the count by one and
        // answer 9 falls on block 8 at 0x4000; after the second repeat answer 15 falls on block 13
        // at 0x6800.
        const std::size_t first = received.find(again);
        ASSERT_NE(first, std::string::npos) << again;
        // Searching from first + 1 skips the request already found, so this passes only when the
        // same address was asked for a second time.
        EXPECT_NE(received.find(again, first + 1), std::string::npos) << again;
    }
}

TEST(SaveLog, AFailedReadLeavesNoFileAndSaysWhy) {
    // The simulator's fault options, with the exit status and the words they must lead to. The
    // statuses are equal, so the text is what tells the three failures apart.
    struct Case {
        std::vector<std::string> simOptions;
        int exitCode;
        const char* reason;
    };
    const Case cases[] = {
        {{"--log-fault", "bad-checksum=4+"}, 74, "wrong checksum, also after 3 retries"},
        {{"--log-fault", "unsupported"}, 74, "log cannot be read"},
        {{"--log-fault", "vanish=5"}, 74, "the port was lost"},
    };
    // A new folder and a new simulator in each round, because a vanished port or a lasting fault
    // must not reach the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TempDir dir;
        std::vector<std::string> options = {"--quiet", "--log-points", "300"};
        options.insert(options.end(), c.simOptions.begin(), c.simOptions.end());
        SimProcess sim(SKYLIFT_SIM_PATH, options);
        const std::string file = (dir.path() / "log.bin").string();
        const ProgramResult result = Skylift({"save-log", file, "--port", sim.DevicePath()}, 60);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, c.reason)) << result.err;
        // The folder was empty at the start, so this also rules out a half-written file under some
        // other name.
        EXPECT_TRUE(FilesIn(dir.path()).empty());
    }
}

// Three ways to fail without a logger. The statuses separate a port or logger that is not there
// (69) from a target that cannot be written (73).
TEST(SaveLog, NoLoggerOrNoPortIsUnavailable) {
    TempDir dir;
    const std::string file = (dir.path() / "log.bin").string();
    EXPECT_EQ(Skylift({"save-log", file, "--port", (dir.path() / "no-port").string()}).exitCode,
              69);

    // A line on which nothing answers.
    int master = -1, slave = -1;
    char name[256] = {};
    // Both ends stay open in the test and nobody writes to the master end. The program therefore
    // sees an open line that stays silent, which is another case than a port that cannot be
    // opened.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const ProgramResult silent = Skylift({"save-log", file, "--port", name}, 60);
    EXPECT_EQ(silent.exitCode, 69) << silent.out << silent.err;
    EXPECT_TRUE(Contains(silent.err, "no logger answers")) << silent.err;
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    // The line is still silent here, yet the status is 73 and not 69: the target folder is judged
    // before the program gives up on the logger.
    EXPECT_EQ(Skylift({"save-log", (dir.path() / "no-folder" / "log.bin").string(), "--port", name})
                  .exitCode,
              73);
    // Closed only now: a freed terminal's name may at once be another test's logger.
    ::close(master);
    ::close(slave);
}

// At 115200 bit/s the log of 3000 points, more than one sector, needs well over 12 s. An interrupt
// after 5 s therefore falls into the middle of the read, and the program has to tidy up on both
// sides: the file and the logger.
TEST(SaveLog, AnInterruptedFastReadLeavesNoFileAndTheLoggerAt38400WithLoggingOn) {
    TempDir dir;
    const fs::path log = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "3000", "--log", log.string()});
    const std::string file = (dir.path() / "log.bin").string();
    // By default timeout reports a status of its own when the time is up. With --preserve-status
    // it passes on that of the program, 128 + 2 = 130 for an interrupt.
    const ProgramResult result =
        RunProgram("/usr/bin/timeout",
                   {"--preserve-status", "-s", "INT", "5", SKYLIFT_CLI_PATH, "save-log", file,
                    "--port", sim.DevicePath()},
                   60);
    EXPECT_EQ(result.exitCode, 130) << result.out << result.err;
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"received.txt"});
    const std::string received = Received(log);
    // Without this check a slow start could let the test pass although no read was ever under way.
    EXPECT_TRUE(Contains(received, "$PMTK182,7,")) << "interrupted before the read began";
    EXPECT_TRUE(Contains(received, "$PMTK182,4*")) << "logging was left off";
    // The speed command must come before the first memory read, or the read would not have been
    // the fast one this test is about.
    const std::size_t fast = received.find("$PMTK251,115200*");
    ASSERT_NE(fast, std::string::npos) << "the read did not switch";
    EXPECT_LT(fast, received.find("$PMTK182,7,"));
    EXPECT_LT(received.rfind("$PMTK182,7,"), received.find("$PMTK251,38400*"))
        << "not set back after the read";
    // The logger answers at 38400 again: a read there finds it at once.
    const ProgramResult again =
        Skylift({"save-log", file, "--port", sim.DevicePath(), "--log-speed", "38400", "-v"},
                kOneSectorSeconds * 2);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    // With -v the trace goes to stderr, and a logger found at a speed left over from an earlier
    // run is reported there. Silence about it shows that the speed had been set back.
    EXPECT_FALSE(Contains(again.err, "interrupted run")) << again.err;
}

// Ctrl-C reaches the whole pipeline, so the program must finish its tidying even when tee, the
// reader of its output, may already be gone.
TEST(SaveLog, CtrlCToAPipelineWithTeeLeavesNoFileAndLoggingOn) {
    TempDir dir;
    const fs::path log = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "300", "--log", log.string()});
    // A folder for the saved file alone: the received log and the run's own log lie outside it, so
    // it must be entirely empty at the end.
    const fs::path output = dir.path() / "out";
    fs::create_directory(output);
    // The signal is tied to the progress text "0%  " and not to a delay, so it comes once the read
    // has begun, however slow the machine is.
    const ProgramResult result = RunProgramThroughTee(
        SKYLIFT_CLI_PATH, {"save-log", (output / "log.bin").string(), "--port", sim.DevicePath()},
        60, {"SKYLIFT_PORTS="}, {"0%  ", SIGINT}, (dir.path() / "run.log").string());
    EXPECT_EQ(result.exitCode, 130) << result.out << result.err;
    EXPECT_TRUE(FilesIn(output).empty());
    EXPECT_TRUE(Contains(Received(log), "$PMTK182,4*")) << "logging was left off";
}

// A small file system of its own, where the test may mount one (as root).
class SmallFileSystem {
  public:
    // Makes the mount point and tries to mount a tmpfs of the given size on it. The parent folder
    // must already exist. A refused mount is no error here: it is remembered, and the test asks
    // Mounted() and skips.
    SmallFileSystem(const fs::path& where, const char* size) : m_where(where) {
        fs::create_directory(where);
        const std::string options = std::string("size=") + size;
        m_mounted = RunProgram("/usr/bin/mount",
                               {"-t", "tmpfs", "-o", options, "tmpfs", where.string()}, 10)
                        .exitCode == 0;
    }
    // Unmounts only what was mounted. The object has to be declared after the TempDir that holds
    // its folder: locals are destroyed in reverse order, so the file system is gone before the
    // folder is removed.
    ~SmallFileSystem() {
        if (m_mounted) RunProgram("/usr/bin/umount", {m_where.string()}, 10);
    }
    bool Mounted() const { return m_mounted; }

  private:
    fs::path m_where;
    bool m_mounted = false;
};

// The size of the log is known from its write address, so lack of room can be told before minutes
// are spent on reading. Two causes are tried, a limit on the file size and a full disk.
TEST(SaveLog, NoRoomForTheLogIsKnownBeforeTheRead) {
    TempDir dir;
    const fs::path log = dir.path() / "received.txt";
    // A log of more than 32 KiB up to its write address.
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "4000", "--log", log.string()});
    // Shared by both causes. It captures the received log's path by reference and reads the file
    // anew on each call, so the ban on memory reads covers the runs made so far.
    const auto expectRefusedAtOnce = [&](const ProgramResult& result, const fs::path& folder) {
        EXPECT_EQ(result.exitCode, 73) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, "the log needs")) << result.err;
        EXPECT_TRUE(FilesIn(folder).empty());
        const std::string received = Received(log);
        // Not one memory read: the log is known too big before.
        EXPECT_FALSE(Contains(received, "$PMTK182,7,")) << received;
        EXPECT_TRUE(Contains(received, "$PMTK182,4*")) << "logging was left off";
    };

    // A file-size limit: SIGXFSZ is ignored, the reservation fails.
    const fs::path limited = dir.path() / "limited";
    fs::create_directory(limited);
    // prlimit sets the limit of 32768 bytes, 32 KiB, and then starts the program, so neither the
    // test nor the simulator is limited. The empty SKYLIFT_PORTS keeps port entries of the
    // surrounding environment out of the run.
    expectRefusedAtOnce(RunProgram("/usr/bin/prlimit",
                                   {"--fsize=32768", SKYLIFT_CLI_PATH, "save-log",
                                    (limited / "log.bin").string(), "--port", sim.DevicePath()},
                                   60, {"SKYLIFT_PORTS="}),
                        limited);

    // A full disk.
    const SmallFileSystem small(dir.path() / "small", "32k");
    // The skip comes only here, so the file-size half has been checked even for a user who may not
    // mount.
    if (!small.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
    expectRefusedAtOnce(Skylift({"save-log", (dir.path() / "small" / "log.bin").string(), "--port",
                                 sim.DevicePath()},
                                60),
                        dir.path() / "small");
}

// In quiet mode the one line about the result stays on stdout, while progress and speed are
// dropped and stderr is empty. A script can rely on that.
TEST(SaveLog, QuietSaysOnlyWhatWasSaved) {
    TempDir dir;
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "300"});
    const std::string file = (dir.path() / "tracks.bin").string();
    const ProgramResult result =
        Skylift({"save-log", file, "-q", "--port", sim.DevicePath()}, kOneSectorSeconds);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(Contains(result.out, "Saved the track log to " + file)) << result.out;
    for (const char* progress : {"Reading the track log", "%", "bit/s"})
        EXPECT_FALSE(Contains(result.out, progress)) << progress << " in:\n" << result.out;
    EXPECT_TRUE(result.err.empty()) << result.err;
}

// With --force the target is replaced, and for a pipe, a link or a device that would destroy
// something that is not an old log. Run as root, even /dev/null could be lost.
TEST(SaveLog, ForceReplacesOnlyAPlainFile) {
    TempDir dir;
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "300"});
    const fs::path fifo = dir.path() / "pipe";
    // Nobody reads from this pipe, and opening such a pipe for writing normally waits for a
    // reader. The program has to look at the kind of the target first, or this case would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const fs::path link = dir.path() / "link-to-pipe";
    fs::create_symlink(fifo, link);
    fs::create_directory(dir.path() / "folder");
    for (const auto& [target, reason] :
         std::vector<std::pair<fs::path, std::string>>{{fifo, "is a named pipe"},
                                                       {link, "a link to a named pipe"},
                                                       {dir.path() / "folder", "folder"},
                                                       {"/dev/null", "character device"}}) {
        SCOPED_TRACE(target.string());
        const ProgramResult result =
            Skylift({"save-log", target.string(), "--force", "--port", sim.DevicePath()});
        EXPECT_EQ(result.exitCode, 73) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, reason)) << result.err;
    }
    // symlink_status looks at the entry itself and does not follow a link, so a link replaced by a
    // file, or by its own target, would be noticed.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// One simulator lives through three runs: an update refused because its save failed, an update
// with a good save, and a later save. Each depends on the state the run before it left in the
// logger.
TEST(SaveLog, UpdateSavesTheLogFirstAndTheSavedFileIsTheOnlyCopyLeft) {
    TempDir dir;
    ASSERT_TRUE(WriteSimTestFiles(dir.path(), "5000"));
    const std::string agent = (dir.path() / "DA_MT3329_SIM.bin").string();
    const std::string scatter = (dir.path() / "scat.txt").string();
    const std::string image = (dir.path() / "test-image.bin").string();
    const fs::path received = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH, {"--log-points", "600", "--log", received.string()});
    // Only the target of the save differs between the two updates, so the missing folder is the
    // one reason for the first to fail.
    const auto update = [&](const std::string& saveLog) {
        return Skylift(
            {"update", image, "--port", sim.DevicePath(), "--agent", agent, "--scatter", scatter,
             "--settings", (dir.path() / "settings").string(), "--save-log", saveLog},
            kUpdateAndSaveSeconds);
    };

    // A save that fails stops the update before it touches the logger's firmware.
    const ProgramResult refused = update((dir.path() / "no-folder" / "log.bin").string());
    EXPECT_EQ(refused.exitCode, 73) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.err, "the update did not start")) << refused.err;
    // PMTK492 is the address query an update makes. Its absence here is also what makes the order
    // check further down meaningful, since the first one found there belongs to the second update.
    EXPECT_FALSE(Contains(Received(received), "PMTK492"));

    const std::string file = (dir.path() / "before-update.bin").string();
    const ProgramResult updated = update(file);
    ASSERT_EQ(updated.exitCode, 0) << updated.out << updated.err;
    EXPECT_TRUE(Contains(updated.out, "Download and Update Successfully")) << updated.out;
    EXPECT_EQ(ReadFileBytes(file), UsedLog(600));
    const std::string log = Received(received);
    EXPECT_LT(log.find("$PMTK182,7,"), log.find("$PMTK492")) << "the log was not saved first";

    // The update wiped the logger's log: the saved file is all that is left of it.
    const std::string after = (dir.path() / "after-update.bin").string();
    const ProgramResult again =
        Skylift({"save-log", after, "--port", sim.DevicePath()}, kOneSectorSeconds);
    // An empty log is a successful save of zero bytes and no error. The file must exist: a missing
    // one would give an empty optional, which is not equal to an empty string.
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    // The log is empty: nothing up to its write address.
    EXPECT_EQ(ReadFileBytes(after), std::string());
}

TEST(SaveLog, ALineThatDoesNotCarryTheFasterSpeedIsReadAt38400AndTheFileIsExact) {
    // Two different failures with the same outcome: a logger that does not support the speed
    // command, and a line that spoils what is sent above 38400 bit/s.
    const std::vector<std::string> cases[] = {{"--speed-unsupported"},
                                              {"--garble-above-38400", "1"}};
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.front());
        TempDir dir;
        std::vector<std::string> options = {"--quiet", "--log-points", "400"};
        options.insert(options.end(), fault.begin(), fault.end());
        SimProcess sim(SKYLIFT_SIM_PATH, options);
        const std::string file = (dir.path() / "log.bin").string();
        // The fallback reads at 38400 bit/s, about 35 s for a full sector, so the one-sector limit
        // still covers the failed attempt and the read after it.
        const ProgramResult saved =
            Skylift({"save-log", file, "--port", sim.DevicePath()}, kOneSectorSeconds);
        ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
        EXPECT_EQ(ReadFileBytes(file), UsedLog(400));
        EXPECT_TRUE(Contains(saved.out, "115200 bit/s did not work on this line")) << saved.out;
        EXPECT_TRUE(Contains(saved.out, "at 38400 bit/s")) << saved.out;
    }
}

// The state a killed read can leave behind: the logger talks at 115200 while the program expects
// 38400. An ordinary update without a save has to find and mend it by itself.
TEST(SaveLog, ALoggerStuckAt115200IsFoundAndSetBackByUpdate) {
    TempDir dir;
    ASSERT_TRUE(WriteSimTestFiles(dir.path(), "5000"));
    const fs::path received = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH, {"--stuck-at", "115200", "--log", received.string()});
    const ProgramResult updated =
        Skylift({"update", (dir.path() / "test-image.bin").string(), "--port", sim.DevicePath(),
                 "--agent", (dir.path() / "DA_MT3329_SIM.bin").string(), "--scatter",
                 (dir.path() / "scat.txt").string(), "--settings",
                 (dir.path() / "settings").string(), "-v"},
                kUpdateAndSaveSeconds);
    ASSERT_EQ(updated.exitCode, 0) << updated.out << updated.err;
    EXPECT_TRUE(Contains(updated.out, "Download and Update Successfully")) << updated.out;
    EXPECT_TRUE(Contains(updated.err, "left there by an interrupted run")) << updated.err;
    const std::string log = Received(received);
    const std::size_t setBack = log.find("$PMTK251,38400*");
    ASSERT_NE(setBack, std::string::npos);
    // Set back before the address was read and before the boot ROM was asked for.
    EXPECT_LT(setBack, log.rfind("$PMTK492"));
    EXPECT_LT(setBack, log.find("$PMTK180"));
}

// The memory of a simulated logger of these options, as a save must hold it: the
// whole flash once an overwriting log has wrapped, else up to its write address.
std::string SavedMemory(const sim::TrackLogShape& shape) {
    const sim::TrackLogMemory memory(shape);
    // Wrapped means more points than the whole memory has room for. With a memory of 0x20000 bytes
    // that is 0x20000 / 0x10000 = 2 sectors, and the 4000 points of the wrapped case are more than
    // two sectors hold. Without overwriting the log cannot wrap, whatever the count.
    const bool wrapped = shape.overwrite && shape.points > sim::TrackLogMemory::kRecordsPerSector *
                                                               (memory.Size() / kSector);
    // Rounds an odd end up to the next even address: 0x1235 becomes 0x1236, and 0x1236 stays as it
    // is.
    const std::uint32_t end = wrapped ? memory.Size() : (memory.WriteAddress() + 1) & ~1u;
    return std::string(memory.Bytes().begin(), memory.Bytes().begin() + end);
}

// An earlier file may be replaced only when the new read contains all of it. The cases go through
// the ways in which that can fail, and in those the old file must remain, because it may be the
// last copy of its points.
TEST(SaveLog, AnIncrementalSaveReplacesOnlyAFileItHoldsAndElseWritesBesideIt) {
    if (!HaveGpsBabel()) GTEST_SKIP() << "gpsbabel is not installed (scripts/setup installs it)";
    constexpr std::uint32_t kEarlierPoints = 1800;  // one complete sector and part of the next
    struct Case {
        const char* name;
        sim::TrackLogShape logger;  // what the logger holds now
        std::string earlier;        // the earlier file
        bool continued;             // the new read holds all of it
        const char* says;
    };
    // Zero for the size means that the shape keeps its own default memory size, so only the
    // wrapped case has to name one.
    const auto shape = [](std::uint32_t points, std::uint32_t first = 0, std::uint32_t size = 0,
                          bool overwrite = false) {
        sim::TrackLogShape s;
        s.points = points;
        s.firstPoint = first;
        if (size != 0) s.memorySize = size;
        s.overwrite = overwrite;
        return s;
    };
    // Starts as the very log that the logger holds, so only the damage can make a difference.
    std::string damaged = UsedLog(3600);
    // Blanks 64 bytes at 0x14000, inside the second sector. The sector is read again, and the new
    // file then no longer contains these bytes of the earlier one, so it has to go beside it.
    std::fill(damaged.begin() + kSector + 0x4000, damaged.begin() + kSector + 0x4040, '\0');
    // Each case defeats a different test. 500 points end before the earlier 1800, which the write
    // address shows. 1900 points from another start end after them, so only the bytes give the
    // other logger away. Growth from 1800 to 3600 keeps the one complete sector, 64 KB, and reads
    // the partial one again.
    const Case cases[] = {
        {"grew", shape(3600), UsedLog(kEarlierPoints), true, "Kept 64 KB from the earlier file"},
        {"erased and refilled", shape(500, 9000), UsedLog(kEarlierPoints), false,
         "Read the whole log: the logger's write address"},
        {"wrapped past it", shape(4000, 0, 2 * kSector, true), UsedLog(kEarlierPoints), false,
         "Read the whole log: the log has wrapped around its memory"},
        {"another logger", shape(1900, 20000), UsedLog(kEarlierPoints), false,
         "Read the whole log: the logger holds other bytes"},
        {"a damaged sector", shape(3600), damaged, false,
         "Read 1 sector of the earlier file again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.Write("log.bin", c.earlier);
        // Taken before the run, so that afterwards the earlier file can be shown to convert to the
        // same times as well as to hold the same bytes.
        const std::vector<std::string> earlierTimes = GpsBabelTimes(file, false);
        std::vector<std::string> options = {"--quiet",
                                            "--log-points",
                                            std::to_string(c.logger.points),
                                            "--log-first-point",
                                            std::to_string(c.logger.firstPoint),
                                            "--log-size",
                                            std::to_string(c.logger.memorySize)};
        if (c.logger.overwrite) options.push_back("--log-overwrite");
        SimProcess sim(SKYLIFT_SIM_PATH, options);
        // 3600 points reach into a third sector, hence three times the one-sector limit.
        const ProgramResult saved = Skylift(
            {"save-log", file, "--port", sim.DevicePath(), "--incremental"}, 3 * kOneSectorSeconds);
        ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
        EXPECT_TRUE(Contains(saved.out, c.says)) << saved.out;
        const std::vector<std::string> files = FilesIn(dir.path());
        std::string written = file;
        if (c.continued) {
            EXPECT_EQ(files, std::vector<std::string>{"log.bin"});
        } else {
            // The earlier file as it was, and the new read beside it, named in the last line.
            ASSERT_EQ(files.size(), 2u);
            // Compared inside EXPECT_TRUE, so a failure does not print tens of kilobytes of binary
            // data.
            EXPECT_TRUE(ReadFileBytes(file) == c.earlier);
            EXPECT_EQ(GpsBabelTimes(file, false), earlierTimes);
            // The new file sorts first because '-' (0x2D) comes before '.' (0x2E), so files[0] is
            // the "log-" name and files[1] is log.bin.
            written = (dir.path() / files[0]).string();
            EXPECT_EQ(files[0].rfind("log-", 0), 0u) << files[0];
            // Starting at size - 2 skips the newline that ends the output and finds the one before
            // it. For "a\nb\n" the search starts at 2 and finds 1, which leaves "\nb\n".
            const std::string last = saved.out.substr(saved.out.rfind('\n', saved.out.size() - 2));
            EXPECT_TRUE(Contains(last, file) && Contains(last, written)) << last;
        }
        EXPECT_TRUE(ReadFileBytes(written) == SavedMemory(c.logger));
        // The converter must find exactly the points still in memory. For the wrapped log that
        // excludes the ones already overwritten.
        EXPECT_EQ(GpsBabelTimes(written), TimesOf(sim::TrackLogMemory(c.logger).PointsHeld()));
    }
}

// A killed program cannot tidy up, so the promise to turn logging on again has to be kept by a
// later command, from a note left on disk.
TEST(SaveLog, AReadKilledWithLoggingOffIsFollowedByACommandThatTurnsItBackOn) {
    TempDir dir;
    const fs::path log = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "3000", "--log", log.string()});
    // The three runs share this folder, which is how the note gets from one to the next. It is the
    // test's own, so the user's real state plays no part.
    const std::string state = "SKYLIFT_STATE_FOLDER=" + (dir.path() / "state").string();
    const std::string file = (dir.path() / "log.bin").string();
    // SIGKILL cannot be caught, unlike the interrupt in the earlier test, so nothing the program
    // does on its way out can help here.
    const ProgramResult killed = RunProgram(
        "/usr/bin/timeout",
        {"-s", "KILL", "5", SKYLIFT_CLI_PATH, "save-log", file, "--port", sim.DevicePath()}, 60,
        {"SKYLIFT_PORTS=", state});
    EXPECT_NE(killed.exitCode, 0);
    const std::string before = Received(log);
    ASSERT_TRUE(Contains(before, "$PMTK182,7,")) << "killed before the read began";
    // If logging were already on again, the rest of the test would prove nothing, so it stops
    // here.
    ASSERT_FALSE(Contains(before, "$PMTK182,4*")) << "logging was turned on before the kill";

    const ProgramResult next = RunProgram(SKYLIFT_CLI_PATH, {"address", "--port", sim.DevicePath()},
                                          60, {"SKYLIFT_PORTS=", state});
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_TRUE(Contains(next.out, "was left off by an interrupted track-log read")) << next.out;
    // Only what arrived after the kill is searched: the text from the earlier length onwards.
    EXPECT_TRUE(Contains(Received(log).substr(before.size()), "$PMTK182,4*"));
    // Told once: the note is gone with it.
    const ProgramResult third = RunProgram(
        SKYLIFT_CLI_PATH, {"address", "--port", sim.DevicePath()}, 60, {"SKYLIFT_PORTS=", state});
    EXPECT_FALSE(Contains(third.out, "left off")) << third.out;
}

}  // namespace
}  // namespace skylift::test
