// Several simulated loggers updated, or their logs saved, by one batch: each
// logger's own verdict in the table, the most serious one as the exit code,
// Ctrl-C passed on to every logger, and nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "integration/cli/gpsbabel_times.h"
#include "integration/cli/used_log.h"
#include "platform/linux/linux_registry.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "sim_test_files.h"
#include "support/file_utils.h"
#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/text_utils.h"
#include "tool/logger_memory_store.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

// The update's fixed waits (about 48 s) and a flash, for every logger at once.
constexpr int kBatchSeconds = 200;

// The table's row of a port: the line that begins with it after the header.
std::string RowOf(const std::string& out, const std::string& port) {
    // The last header counts, so the same letters in output printed before the table are passed
    // over.
    const std::size_t header = out.rfind("PORT ");
    if (header == std::string::npos) return {};
    for (std::size_t at = out.find('\n', header); at != std::string::npos;
         at = out.find('\n', at + 1)) {
        // The space after the port keeps a port ending in 1 from matching the row of one ending in
        // 10. After the final newline at + 1 equals the text's size, which compare accepts, and
        // the next find ends the loop.
        if (out.compare(at + 1, port.size() + 1, port + " ") == 0)
            return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }
    return {};
}

// The bench of one test: a temporary folder with the image and settings, and the simulated loggers
// with their flash files, where sims[i] and flashes[i] belong together. The folder is declared
// first and therefore destroyed last, after the simulators whose files lie in it.
struct Batch {
    TempDir dir;
    std::string image;
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::string> flashes;

    explicit Batch(const std::string& imageSize) {
        WriteSimTestFiles(dir.path(), imageSize);
        image = (dir.path() / "test-image.bin").string();
        fs::create_directory(dir.path() / "tmp");
    }
    // A simulated logger with its own address and bridge serial number unless
    // they are given, its own flash file, and any more options.
    const std::string& AddLogger(std::vector<std::string> options, std::string address = {},
                                 std::string serial = {}) {
        // The count gives each logger its defaults: the first gets address 0A1B2C3D4E51, serial
        // number SN1 and flash1.bin. One digit completes the twelve of an address, so the scheme
        // serves up to nine loggers. After sims.clear() the numbers, and with them the flash file
        // names, start again at 1.
        const std::string number = std::to_string(sims.size() + 1);
        if (address.empty()) address = "0A1B2C3D4E5" + number;
        if (serial.empty()) serial = "SN" + number;
        flashes.push_back((dir.path() / ("flash" + number + ".bin")).string());
        options.insert(options.end(), {"--quiet", "--flash-file", flashes.back(), "--address",
                                       address, "--usb-serial", serial});
        // Held by pointer, so a simulator stays where it is in memory when the vector grows.
        sims.push_back(std::make_unique<SimProcess>(SKYLIFT_SIM_PATH, options));
        return sims.back()->DevicePath();
    }
    // Names the ports in the order the loggers were added, so it must be called after the last
    // AddLogger. The JSON test of an update relies on that order when it matches objects to
    // simulators. The settings folder is the one RememberFirstLogger writes to.
    std::vector<std::string> UpdateArguments() const {
        std::vector<std::string> arguments{"update", image};
        for (const auto& sim : sims)
            arguments.insert(arguments.end(), {"--port", sim->DevicePath()});
        arguments.insert(arguments.end(), {"--agent", (dir.path() / "DA_MT3329_SIM.bin").string(),
                                           "--scatter", (dir.path() / "scat.txt").string(),
                                           "--settings", (dir.path() / "settings").string()});
        return arguments;
    }
    std::vector<std::string> Environment() const {
        // The program's temporary files go to a folder of their own, which lets
        // TemporaryCopiesGone find leftovers just by asking whether it is empty.
        return {"SKYLIFT_PORTS=", "TMPDIR=" + (dir.path() / "tmp").string()};
    }
    // Tells whether a logger's flash file begins with the image, leaving the image's last four
    // bytes out: of 5000 bytes the first 4996 are compared. A file that is unreadable or shorter
    // than that counts as not flashed. It stops the simulator before reading, so a test can call
    // it only when it no longer needs that logger.
    bool Flashed(std::size_t index) {
        sims[index]->Stop();
        const auto body = ReadFileBytes(image);
        const auto flashed = ReadFileBytes(flashes[index]);
        return body && flashed &&
               flashed->compare(0, body->size() - 4, *body, 0, body->size() - 4) == 0;
    }
    // The settings store remembers logger 51 with an older release, as an
    // earlier update here left it.
    void RememberFirstLogger(const std::string& release) const {
        LinuxRegistry registry(dir.path() / "settings");
        LoggerMemoryStore store(registry, std::string(StringTableText(IDS_REGISTRY_KEY)));
        // The bytes stand lowest first, so this is 0A:1B:2C:3D:4E:51, which together with SN1
        // matches the defaults of the first logger added. A failing ASSERT leaves only this
        // function; the test that called it goes on.
        ASSERT_TRUE(store.Remember({{0x51, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}, "SN1", release, 1}));
    }
    bool TemporaryCopiesGone() const { return fs::is_empty(dir.path() / "tmp"); }
};

// Bridges that all carry the maker's serial number "0001": the silent logger
// gets neither the address its sibling told seconds before nor any other, even
// with --address-from-copy.
TEST(Batch, ASiblingsAddressNeverGoesToALoggerBehindTheSameSerialNumber) {
    Batch batch("5000");
    const std::string log = (batch.dir.path() / "silent.log").string();
    // Only the serial number is shared. The addresses are the defaults, ending in 51 for the
    // telling logger and 52 for the silent one, so a 51 in the silent logger's row can only have
    // come from its sibling.
    const std::string telling = batch.AddLogger({}, {}, "0001");
    const std::string silent = batch.AddLogger({"--no-answer", "--log", log}, {}, "0001");
    std::vector<std::string> arguments = batch.UpdateArguments();
    arguments.push_back("--address-from-copy");
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH, arguments, kBatchSeconds, batch.Environment());

    // The telling logger's row is ok, so this code is the silent logger's: the most serious
    // verdict decides for the whole batch.
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    // The spaces around the word match it as a cell of its own, not as part of a longer word.
    EXPECT_TRUE(Contains(RowOf(result.out, telling), " ok ")) << result.out;
    EXPECT_FALSE(Contains(RowOf(result.out, silent), " ok ")) << result.out;
    EXPECT_FALSE(Contains(RowOf(result.out, silent), "0A:1B:2C:3D:4E:51")) << result.out;
    EXPECT_FALSE(Contains(result.out, "remembered for this logger's USB serial number"))
        << result.out;
    // Stopped first, so that the simulator adds nothing more to its log while it is read.
    batch.sims[1]->Stop();
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    // PMTK392 is the sentence that writes an address (AddressWriteBody). Its absence shows that
    // the logger was sent no address at all, wherever one might have been taken from.
    EXPECT_FALSE(Contains(*sent, "PMTK392")) << *sent;
    EXPECT_TRUE(batch.TemporaryCopiesGone());
}

// The fault sits on the middle logger of three, so a failure that spread to a neighbour would show
// before or after it in the list. Table, messages and flash files are then checked separately,
// since a row could say ok without the image being in place.
TEST(Batch, OneLoggerFailingMidFlashIsNamedAndTheOthersAreUpdated) {
    Batch batch("20000");
    const std::string first = batch.AddLogger({"--release-before-flash", "AXN_1.29"});
    const std::string failing = batch.AddLogger({"--fault", "vanish-packet=3"});
    const std::string third = batch.AddLogger({});
    // Three releases keep the sources apart: AXN_1.28 is only in the settings store, AXN_1.29 is
    // what the first logger tells before its flash, and AXN_1.30 is what it tells afterwards.
    // Whichever appears in the row shows where the program took it from.
    batch.RememberFirstLogger("AXN_1.28");
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH, batch.UpdateArguments(), kBatchSeconds, batch.Environment());

    EXPECT_EQ(result.exitCode, 76) << result.out << result.err;
    for (const std::string& port : {first, third}) {
        const std::string row = RowOf(result.out, port);
        SCOPED_TRACE(row);
        EXPECT_TRUE(Contains(row, " ok ")) << result.out;
        EXPECT_TRUE(Contains(row, "AXN_1.30")) << "the release after the update";
    }
    // Before the flash: the release each logger told, not the one last seen here.
    EXPECT_TRUE(Contains(RowOf(result.out, first), "0A:1B:2C:3D:4E:51  AXN_1.29 ")) << result.out;
    // The remembered release must not appear anywhere in the row, not even beside the right one.
    EXPECT_FALSE(Contains(RowOf(result.out, first), "AXN_1.28")) << result.out;
    EXPECT_TRUE(Contains(RowOf(result.out, third), "0A:1B:2C:3D:4E:53  AXN_1.30_SIM_0001 "))
        << result.out;
    EXPECT_TRUE(Contains(RowOf(result.out, failing), "flash failed")) << result.out;
    // Each line of a child carries its port, whole.
    EXPECT_TRUE(Contains(result.out, failing + ": Download fail,Please Again.")) << result.out;
    EXPECT_TRUE(Contains(result.out, first + ": Download and Update Successfully")) << result.out;
    EXPECT_TRUE(Contains(result.err, failing + ": skylift: the flash failed")) << result.err;
    EXPECT_TRUE(batch.Flashed(0));
    // The failing logger was added second, so it has index 1; its flash file must not hold the
    // whole image.
    EXPECT_FALSE(batch.Flashed(1));
    EXPECT_TRUE(batch.Flashed(2));
    EXPECT_TRUE(batch.TemporaryCopiesGone());
}

// The signal is tied to a line of the program's output, not to a delay, so the stop comes at the
// same stage however fast the machine is. Both loggers must then be reported as stopped, in the
// table and in their own messages, and their flash files must not hold the image.
TEST(Batch, CtrlCBeforeTheFlashesStopsEveryLoggerWithItsOldFirmware) {
    Batch batch("5000");
    batch.AddLogger({});
    batch.AddLogger({});
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH, batch.UpdateArguments(), kBatchSeconds, batch.Environment(),
                   {"Initialize Download...", SIGINT});
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
    EXPECT_EQ(result.exitCode, 130) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "loggers whose flash has not begun keep their firmware"));
    for (std::size_t index = 0; index < 2; ++index) {
        const std::string port = batch.sims[index]->DevicePath();
        EXPECT_TRUE(Contains(RowOf(result.out, port), "stopped before the flash")) << result.out;
        EXPECT_TRUE(Contains(result.err, port + ": skylift: stopped before the flash began"))
            << result.err;
        // Flashed stops the simulator, which does no harm here because the program has already
        // ended.
        EXPECT_FALSE(batch.Flashed(index));
    }
    EXPECT_TRUE(batch.TemporaryCopiesGone());
}

TEST(Batch, CtrlCDuringAFlashLetsItFinishAndEveryLoggerIsReportedHonestly) {
    // The image size is larger than in the other tests, which makes the flash last longer and
    // gives the signal time to arrive while it is under way.
    Batch batch("200000");
    batch.AddLogger({});
    batch.AddLogger({});
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH, batch.UpdateArguments(), kBatchSeconds, batch.Environment(),
                   {"Download and Update Firmware...", SIGINT});
    // An ASSERT, because the rows read below mean something only if the program ran to its end.
    ASSERT_NE(result.exitCode, -1) << "the batch waits for every logger and ends";
    int finished = 0;
    for (std::size_t index = 0; index < 2; ++index) {
        const std::string row = RowOf(result.out, batch.sims[index]->DevicePath());
        SCOPED_TRACE(row);
        // Where the stop found it: a flash under way finishes, one not begun never starts.
        const bool ok = Contains(row, " ok ");
        // The two loggers need not be at the same stage when the signal comes, so either outcome
        // is accepted for each, but no third one.
        EXPECT_TRUE(ok || Contains(row, "stopped before the flash")) << result.out;
        // Ties the report to the facts: a row says ok exactly when the image is in that logger's
        // flash file. A finished flash reported as stopped fails here just as a false success
        // does.
        EXPECT_EQ(batch.Flashed(index), ok);
        finished += ok ? 1 : 0;
    }
    EXPECT_GE(finished, 1) << "the logger whose image write was seen finishes";
    // With both flashes finished nothing was cut short and the code is 0; with one finished and
    // one stopped it is 130. Zero finished has already failed the check above.
    EXPECT_EQ(result.exitCode, finished == 2 ? 0 : 130) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "the flash must finish")) << result.err;
    EXPECT_TRUE(batch.TemporaryCopiesGone());
}

TEST(Batch, SaveLogAllSavesEachLoggersLogUnderItsAddress) {
    constexpr std::uint32_t kPoints = 300;
    Batch batch("5000");
    const std::string first = batch.AddLogger({"--log-points", std::to_string(kPoints)});
    const std::string second = batch.AddLogger({"--log-points", std::to_string(kPoints)});
    const fs::path logs = batch.dir.path() / "logs";
    fs::create_directory(logs);
    // With --all the command line names no port, so the loggers are listed through SKYLIFT_PORTS,
    // where COM20 and COM21 stand for the two simulators. The table is still searched by device
    // path.
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH, {"save-log", logs.string(), "--all"}, kBatchSeconds,
                   {"SKYLIFT_PORTS=COM20=" + first + ";COM21=" + second});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    for (const char* address : {"0A1B2C3D4E51", "0A1B2C3D4E52"}) {
        SCOPED_TRACE(address);
        // Both simulators were given the same 300 points, so one expected log serves for both
        // files. A file that cannot be read gives no value and cannot equal it.
        EXPECT_EQ(ReadFileBytes(logs / ("logger-" + std::string(address) + ".bin")),
                  UsedLog(kPoints));
    }
    EXPECT_TRUE(Contains(RowOf(result.out, first), "0A:1B:2C:3D:4E:51")) << result.out;
    EXPECT_TRUE(Contains(RowOf(result.out, second), " ok ")) << result.out;

    // Again without --force: the files are there, so nothing is replaced.
    const ProgramResult again =
        RunProgram(SKYLIFT_CLI_PATH, {"save-log", logs.string(), "--all"}, kBatchSeconds,
                   {"SKYLIFT_PORTS=COM20=" + first + ";COM21=" + second});
    EXPECT_EQ(again.exitCode, 73) << again.out << again.err;
    EXPECT_TRUE(Contains(RowOf(again.out, first), "file not made")) << again.out;
}

// --json: the children's objects, one per logger in the order of the ports,
// and nothing else on standard output; the table goes to standard error.
TEST(Batch, SaveLogWithJsonPrintsOneObjectPerLogger) {
    Batch batch("5000");
    const std::string first = batch.AddLogger({"--log-points", "100"});
    const std::string second = batch.AddLogger({"--log-points", "100"});
    const fs::path logs = batch.dir.path() / "logs";
    fs::create_directory(logs);
    const ProgramResult result = RunProgram(
        SKYLIFT_CLI_PATH, {"save-log", logs.string(), "--port", first, "--port", second, "--json"},
        kBatchSeconds, batch.Environment());
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // Standard output is reserved for the objects under --json, so the table is looked for in the
    // error output here, unlike in the test above.
    EXPECT_TRUE(Contains(RowOf(result.err, first), " ok ")) << result.err;
    const std::optional<std::vector<JsonValue>> objects = ReadJsonLines(result.out);
    ASSERT_TRUE(objects.has_value()) << result.out;
    // Must stop the test on failure, because the loop below indexes two objects without asking
    // again.
    ASSERT_EQ(objects->size(), 2u) << result.out;
    const std::string ports[] = {first, second};
    const std::string addresses[] = {"0A1B2C3D4E51", "0A1B2C3D4E52"};
    for (std::size_t i = 0; i < 2; ++i) {
        const JsonValue& logger = (*objects)[i];
        EXPECT_EQ(logger["command"].text, "save-log");
        EXPECT_EQ(logger["port"].text, ports[i]);
        EXPECT_EQ(logger["verdict"].text, "saved");
        EXPECT_EQ(logger["exit_code"].number, 0);
        const fs::path file = logs / ("logger-" + addresses[i] + ".bin");
        // Guards items[0] on the next line in the same way.
        ASSERT_EQ(logger["files_written"].items.size(), 1u);
        EXPECT_EQ(logger["files_written"].items[0].text, file.string());
        EXPECT_EQ(ReadFileBytes(file), UsedLog(100));
    }
}

// The members the manual page lists for a command's objects under JSON REPORTS:
// the first word of each bold line of its entry, and the two every object has.
std::vector<std::string> ManPageMembers(const std::string& command) {
    // An unreadable page becomes an empty text, in which no section is found, so the result is an
    // empty list. The caller has to check for that, or a loop over the members would pass without
    // testing anything.
    const std::string page = ReadFileBytes(SKYLIFT_MAN_PAGE).value_or("");
    const std::size_t section = page.find("\n.SH JSON REPORTS\n");
    // If the section was not found, this search starts at npos and fails as well. Starting from
    // the section skips entries for the same command earlier in the page.
    const std::size_t entry = page.find("\n.TP\n.B " + command + "\n", section);
    if (section == std::string::npos || entry == std::string::npos) return {};
    const std::size_t end = page.find("\n.TP\n", entry + 1);
    std::vector<std::string> members{"command", "exit_code"};
    // Five characters, a newline and ".TP" with its own, lead to the heading's ".B ". Adding the
    // command's length lands inside the heading line but not past it: for "update" entry + 11 is
    // within the word, and the next newline ends the line. The command's own name is thus not
    // taken for a member.
    std::size_t at = page.find('\n', entry + 5 + command.size());
    // at stands on the newline before the line to be read, and end on the newline before the next
    // .TP, so the loop stops exactly there. For the last entry end is npos and the page is read to
    // its end.
    while (at < end) {
        const std::size_t next = page.find('\n', at + 1);
        const std::string line = page.substr(at + 1, next - at - 1);
        for (const char* macro : {".B ", ".BR "}) {
            // The space belongs to the macro, so ".B " does not match a ".BR " line and no line is
            // counted twice.
            if (line.rfind(macro, 0) != 0) continue;
            const std::string word =
                line.substr(std::string(macro).size(),
                            line.find(' ', std::string(macro).size()) - std::string(macro).size());
            // Only lower-case letters and underscores make a member name, so a bold option such as
            // "--json" is left out.
            if (!word.empty() &&
                word.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos)
                members.push_back(word);
        }
        at = next;
    }
    return members;
}

// --json on an update batch through the program itself: one object per logger
// in the order of the ports and nothing else on standard output, each with the
// members the manual page lists; progress and the table on standard error.
TEST(Batch, UpdateWithJsonPrintsOneObjectPerLogger) {
    Batch batch("5000");
    batch.AddLogger({});
    batch.AddLogger({});
    std::vector<std::string> arguments = batch.UpdateArguments();
    arguments.push_back("--json");
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH, arguments, kBatchSeconds, batch.Environment());
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    const std::vector<std::string> members = ManPageMembers("update");
    // Two members are put in by ManPageMembers itself, and a page it cannot make out gives none.
    // Asking for more than ten makes sure that the list really came from the page before it is
    // used as the measure.
    ASSERT_GT(members.size(), 10u) << "the manual page's update members";
    const std::optional<std::vector<JsonValue>> objects = ReadJsonLines(result.out);
    ASSERT_TRUE(objects.has_value()) << result.out;
    ASSERT_EQ(objects->size(), 2u) << result.out;
    for (std::size_t i = 0; i < 2; ++i) {
        const JsonValue& logger = (*objects)[i];
        const std::string port = batch.sims[i]->DevicePath();
        // Follows AddLogger's defaults: index 0 is the logger with address ending in 51 and serial
        // number SN1.
        const std::string address = "0A:1B:2C:3D:4E:5" + std::to_string(i + 1);
        SCOPED_TRACE(port);
        for (const std::string& member : members) EXPECT_TRUE(logger.Has(member)) << member;
        EXPECT_EQ(logger["command"].text, "update");
        EXPECT_EQ(logger["port"].text, port) << "the port as the batch's table names it";
        EXPECT_EQ(logger["serial_number"].text, "SN" + std::to_string(i + 1));
        EXPECT_EQ(logger["address_before"].text, address);
        EXPECT_EQ(logger["address_source"].text, "logger");
        EXPECT_EQ(logger["address_restore"].text, "acknowledged");
        EXPECT_EQ(logger["address_after"].text, address);
        EXPECT_EQ(logger["address_read_back"].text, "same");
        // Before and after are the same here because these simulators were started without
        // --release-before-flash.
        EXPECT_EQ(logger["release_before"].text, "AXN_1.30_SIM_0001");
        EXPECT_EQ(logger["release_after"].text, "AXN_1.30_SIM_0001");
        EXPECT_EQ(logger["verdict"].text, "succeeded");
        EXPECT_EQ(logger["exit_code"].number, 0);
        // The kind is checked besides the emptiness, so that a member of another kind does not
        // pass for an empty list.
        EXPECT_EQ(logger["files_written"].kind, JsonValue::Kind::Array);
        EXPECT_TRUE(logger["files_written"].items.empty());
        EXPECT_GT(logger["started_at"].number, 0);
        // Equal times are allowed; only an end before the start is wrong.
        EXPECT_LE(logger["started_at"].number, logger["ended_at"].number);
        EXPECT_TRUE(Contains(RowOf(result.err, port), " ok ")) << result.err;
        EXPECT_TRUE(Contains(result.err, port + ": Download and Update Successfully"))
            << result.err;
        EXPECT_TRUE(batch.Flashed(i));
    }
    EXPECT_TRUE(batch.TemporaryCopiesGone());
}

// Every file's bytes in a folder, sorted.
std::vector<std::string> ContentsIn(const fs::path& folder) {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents.push_back(ReadFileBytes(entry.path()).value_or(""));
    // A directory is listed in no particular order, so sorting makes the result the same on each
    // run.
    std::sort(contents.begin(), contents.end());
    return contents;
}

TEST(Batch, TwoLoggersTellingOneAddressGetAFileEachAndNeitherIsReplaced) {
    Batch batch("5000");
    // The loggers share an address but hold 400 and 300 points, so their logs differ and each can
    // be recognised by its bytes alone.
    const std::string first = batch.AddLogger({"--log-points", "400"}, "0A1B2C3D4E5F");
    const std::string second = batch.AddLogger({"--log-points", "300"}, "0A1B2C3D4E5F");
    const fs::path logs = batch.dir.path() / "logs";
    fs::create_directory(logs);
    std::vector<std::string> expected{UsedLog(400), UsedLog(300)};
    std::sort(expected.begin(), expected.end());
    // Both passes use the same folder. The first starts with it empty; the second, with
    // --incremental, finds the two files the first one left and must still end with both logs
    // whole.
    for (const char* again : {"--force", "--incremental"}) {
        SCOPED_TRACE(again);
        const ProgramResult result = RunProgram(
            SKYLIFT_CLI_PATH, {"save-log", logs.string(), "--port", first, "--port", second, again},
            kBatchSeconds, batch.Environment());
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, "tell the same Bluetooth address")) << result.err;
        for (const std::string& port : {first, second})
            EXPECT_TRUE(Contains(RowOf(result.out, port), "(shared)")) << result.out;
        EXPECT_TRUE(fs::exists(logs / "logger-0A1B2C3D4E5F.bin"));
        EXPECT_TRUE(fs::exists(logs / "logger-0A1B2C3D4E5F-2.bin"));
        // Each logger's log whole in a file of its own, whichever got which name.
        std::vector<std::string> contents = ContentsIn(logs);
        // Searches by content, not by name, since either logger may have received the name with
        // "-2".
        for (const std::string& log : expected)
            EXPECT_NE(std::find(contents.begin(), contents.end(), log), contents.end());
    }
}

// The times GPSBabel reads from every file of one logger in the folder, sorted.
std::vector<std::string> TimesInFilesOf(const fs::path& folder, const std::string& address) {
    std::vector<std::string> times;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // A match at the start of the name takes in "logger-X.bin" as well as numbered files such
        // as "logger-X-2.bin", so a log spread over several files is read in full.
        if (entry.path().filename().string().rfind("logger-" + address, 0) != 0) continue;
        const std::vector<std::string> some = GpsBabelTimes(entry.path().string());
        times.insert(times.end(), some.begin(), some.end());
    }
    std::sort(times.begin(), times.end());
    // unique removes only neighbours that are equal, so the sort has to come first. A point saved
    // in two files then counts once.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Save every log and update, let the loggers record another trip, save again
// with --incremental: every point of both trips is in a file at the end.
TEST(Batch, TheUpdateAndIncrementalSaveWorkflowKeepsEveryPointOfBothTrips) {
    if (!HaveGpsBabel()) GTEST_SKIP() << "gpsbabel is not installed (scripts/setup installs it)";
    struct Trip {
        std::uint32_t first, points;
    };
    // Each trip is a first point and a number of points: the first logger holds points 0 to 1799
    // before the update and 5000 to 5699 after it, the second 20000 to 20899 and 30000 to 31999.
    // Within a logger the trips do not overlap, so a lost trip cannot be hidden by the other.
    const struct {
        std::string address;
        Trip before, after;
    } loggers[] = {{"0A1B2C3D4E51", {0, 1800}, {5000, 700}},
                   {"0A1B2C3D4E52", {20000, 900}, {30000, 2000}}};
    const auto options = [](const Trip& trip) {
        return std::vector<std::string>{"--log-first-point", std::to_string(trip.first),
                                        "--log-points", std::to_string(trip.points)};
    };
    Batch batch("5000");
    for (const auto& logger : loggers) batch.AddLogger(options(logger.before), logger.address);
    const fs::path logs = batch.dir.path() / "logs";
    fs::create_directory(logs);
    std::vector<std::string> update = batch.UpdateArguments();
    // One command saves the logs and updates the loggers, so the saved files are the only place
    // where the first trip is still to be found afterwards.
    update.insert(update.end(), {"--save-log", logs.string(), "--incremental"});
    const ProgramResult updated =
        RunProgram(SKYLIFT_CLI_PATH, update, kBatchSeconds, batch.Environment());
    ASSERT_EQ(updated.exitCode, 0) << updated.out << updated.err;

    // The flash erased each log; the loggers recorded another trip since.
    batch.sims.clear();
    std::vector<std::string> save{"save-log", logs.string()};
    for (const auto& logger : loggers)
        save.insert(save.end(), {"--port", batch.AddLogger(options(logger.after), logger.address)});
    save.push_back("--incremental");
    const ProgramResult saved =
        RunProgram(SKYLIFT_CLI_PATH, save, kBatchSeconds, batch.Environment());
    ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
    // Each logger's earlier file kept, said where a batch shows it on a terminal too.
    for (const auto& logger : loggers)
        EXPECT_TRUE(Contains(saved.err, "logger-" + logger.address + ".bin is kept as it was"))
            << saved.err;

    for (const auto& logger : loggers) {
        SCOPED_TRACE(logger.address);
        // The track is generated from point 0, so the points before the trip are cut off: for the
        // first logger's second trip 5700 are generated, 5000 dropped and 700 kept.
        std::vector<sim::TrackPoint> both =
            sim::GenerateTrack(logger.before.first + logger.before.points);
        both.erase(both.begin(), both.begin() + logger.before.first);
        std::vector<sim::TrackPoint> after =
            sim::GenerateTrack(logger.after.first + logger.after.points);
        both.insert(both.end(), after.begin() + logger.after.first, after.end());
        // This list is sorted but keeps repeats, while TimesInFilesOf drops them, so the two can
        // be equal only as long as no two points have the same time.
        std::vector<std::string> expected = TimesOf(both);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(TimesInFilesOf(logs, logger.address), expected);
    }
}

TEST(Batch, BadBatchesAreRefusedBeforeAnyLoggerIsTouched) {
    Batch batch("5000");
    const std::string port = batch.AddLogger({});
    struct RefusalCase {
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    };
    // Each case names the real logger's port beside its mistake, so a program that began work
    // before checking could reach that logger. The second --port, or --all, makes each of them a
    // batch.
    const std::vector<RefusalCase> cases = {
        {{"update", batch.image, "--port", port, "--port", port}, 64, "named twice"},
        {{"update", batch.image, "--all", "--port", port}, 64, "excludes"},
        {{"update", (batch.dir.path() / "none.bin").string(), "--port", port, "--port", "COM9"},
         66,
         "none.bin: No such file or directory"},
        {{"update", batch.image, "--port", port, "--port", "COM9", "--save-log",
          (batch.dir.path() / "no-folder").string()},
         73,
         "no such folder"},
        {{"save-log", (batch.dir.path() / "no-folder").string(), "--port", port, "--port", "COM9"},
         73,
         "no such folder"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.says);
        const ProgramResult result =
            RunProgram(SKYLIFT_CLI_PATH, c.arguments, 30, batch.Environment());
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
    }
    // Checked once after all cases, because Flashed stops the simulator and the later cases would
    // then run without a logger behind the port.
    EXPECT_FALSE(batch.Flashed(0));
    EXPECT_TRUE(batch.TemporaryCopiesGone());
}

}  // namespace
}  // namespace skylift::test
