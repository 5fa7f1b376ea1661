// The batch's one loop, on every platform, against scripted children: each
// child's lines carried whole with its port in front, its status in the table,
// a stop passed on to every child still running, every child waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "cli/batch/run.h"
#include "cli/batch/verdict.h"
#include "cli/exit_codes.h"
#include "framework/stop_request.h"
#include "support/file_utils.h"
#include "support/json_reader.h"
#include "support/text_utils.h"

namespace skylift::cli {
namespace {

using test::Contains;
using test::ReadBack;

// What one child prints and how it ends. A piece stands for what the pipe delivers at a time, so
// cutting a line over two pieces tests that the batch joins it again.
struct Script {
    std::map<ChildStream, std::deque<std::string>> pieces;
    int exitCode = 0;
    // Its output goes on until a stop is passed on; it then exits with 130.
    bool runsUntilStopped = false;
};

// Counts kept outside the child, because the batch owns the child through a unique_ptr while the
// test reads the counts after the run. They are atomic as they are raised without the child's
// lock.
struct Seen {
    std::atomic<int> stops{0};
    std::atomic<int> waits{0};
};

// Stands in for a real process: Read plays the script back stream by stream, PassStop releases a
// Read that is holding its output open, and Wait reports the exit code that follows from both. One
// mutex guards the script and the stop flag, so streams may be read from different threads.
class ScriptedChild final : public ChildProcess {
  public:
    // The script is the child's own copy, used up by reading; seen is kept by reference and must
    // outlive the child.
    ScriptedChild(Script script, Seen& seen) : m_script(std::move(script)), m_seen(seen) {}

    // Gives at most one piece, or the part of it that fits: with a 64-byte buffer, a 100-byte
    // piece comes as 64 and then 36 bytes. Two pieces are never joined in one call.
    std::size_t Read(ChildStream stream, char* buffer, std::size_t size) override {
        std::unique_lock lock(m_mutex);
        // A stream the script does not mention gets an empty queue here and so ends at once. The
        // lookup may insert into the map, which is why the lock is taken before it.
        std::deque<std::string>& pieces = m_script.pieces[stream];
        // Blocks just when the scripted output is used up. The wait gives up the mutex meanwhile,
        // so PassStop and reads of the other streams can go on; the predicate also covers a stop
        // that came before the wait.
        if (pieces.empty() && stream == ChildStream::kOut && m_script.runsUntilStopped)
            m_stopped.wait(lock, [&] { return m_stop; });
        // Zero bytes mean the end of the stream, so a script must not hold an empty piece before
        // others.
        if (pieces.empty()) return 0;
        std::string& piece = pieces.front();
        const std::size_t count = std::min(size, piece.size());
        std::memcpy(buffer, piece.data(), count);
        piece.erase(0, count);
        if (piece.empty()) pieces.pop_front();
        return count;
    }
    int Wait() override {
        ++m_seen.waits;
        std::lock_guard lock(m_mutex);
        // A child that does not run until stopped keeps its scripted code even if a stop reached
        // it.
        return m_stop && m_script.runsUntilStopped ? 130 : m_script.exitCode;
    }
    // The flag is set under the lock, so a reader between its check and its wait cannot miss the
    // wake-up.
    void PassStop() override {
        ++m_seen.stops;
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_stopped.notify_all();
    }

  private:
    Script m_script;
    Seen& m_seen;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
};

// The code stays -1 when the temporary files could not be made, which no test expects.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Each port's script; a port without one does not start.
Outcome RunScripts(std::map<std::string, Script> scripts, const std::vector<std::string>& ports,
                   std::map<std::string, Seen>& seen, std::vector<std::string>* reports = nullptr) {
    std::vector<BatchJob> jobs;
    for (const std::string& port : ports) jobs.push_back({port, {"update", "image.bin"}});
    // Captures the scripts and counts by reference, so it may be called only while RunScripts is
    // running.
    const ChildStarter start = [&](const BatchJob& job,
                                   std::string& error) -> std::unique_ptr<ChildProcess> {
        const auto script = scripts.find(job.port);
        if (script == scripts.end()) {
            error = "no process: scripted";
            return nullptr;
        }
        // Indexing creates the port's counts at zero. References into a std::map stay valid as
        // further ports are added, so earlier children keep theirs.
        return std::make_unique<ScriptedChild>(script->second, seen[job.port]);
    };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome run;
    if (out == nullptr || err == nullptr) return run;
    run.code = RunBatchJobs(jobs, start, out, err, reports);
    run.out = ReadBack(out);
    run.err = ReadBack(err);
    return run;
}

// The table's row of a port.
std::string RowOf(const std::string& out, const std::string& port) {
    // The search begins at the last table heading, past the lines carried from the children. The
    // newline before and the two spaces after the port keep COM1 from matching COM12. With no
    // heading, rfind gives npos, the search finds nothing and the row is empty.
    const std::size_t at = out.find("\n" + port + "  ", out.rfind("PORT "));
    return at == std::string::npos ? std::string()
                                   : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// Three ports with three ends: COM12 succeeds, COM13 fails with 76, and COM14 has no script and so
// never starts, which the table shows as the verdict of 70.
TEST(BatchRun, EachChildsLinesCarryItsPortAndTheTableItsVerdict) {
    Script updated;
    // Lines cut anywhere by the pipe come out whole.
    updated.pieces[ChildStream::kOut] = {"Port COM12, image x\nDown",
                                         "load and Update Successfully\n", "no newline at the end"};
    // The second piece is no status field; the address and version told before it must still reach
    // the table.
    updated.pieces[ChildStream::kStatus] = {"address 0A:1B:2C:3D:4E:51\nafter AXN_1.30\n",
                                            "no status line at all\n"};
    Script failed;
    // A Windows child's text mode ends its lines with "\r\n".
    failed.pieces[ChildStream::kErr] = {"skylift: the flash failed\r\n"};
    failed.exitCode = 76;
    std::map<std::string, Seen> seen;
    const Outcome run =
        RunScripts({{"COM12", updated}, {"COM13", failed}}, {"COM12", "COM13", "COM14"}, seen);

    EXPECT_EQ(run.code, 76) << "the most serious of 0, 76 and a child that never started";
    EXPECT_TRUE(Contains(run.out, "COM12: Port COM12, image x\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "COM12: Download and Update Successfully\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "COM12: no newline at the end\n")) << run.out;
    EXPECT_TRUE(Contains(run.err, "COM13: skylift: the flash failed\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "skylift: COM14: no process: scripted\n")) << run.err;
    EXPECT_TRUE(Contains(RowOf(run.out, "COM12"), "0A:1B:2C:3D:4E:51")) << run.out;
    EXPECT_TRUE(Contains(RowOf(run.out, "COM12"), "AXN_1.30")) << run.out;
    // The spaces on both sides make the verdict a word of its own, not letters inside another
    // cell.
    EXPECT_TRUE(Contains(RowOf(run.out, "COM12"), " " + VerdictOf(0) + " ")) << run.out;
    EXPECT_TRUE(Contains(RowOf(run.out, "COM13"), VerdictOf(76))) << run.out;
    EXPECT_TRUE(Contains(RowOf(run.out, "COM14"), VerdictOf(70))) << run.out;
    EXPECT_EQ(seen["COM12"].waits, 1);
    EXPECT_EQ(seen["COM13"].waits, 1);
    EXPECT_EQ(seen["COM12"].stops + seen["COM13"].stops, 0);
}

TEST(BatchRun, LoggersTellingOneAddressAreMarkedSharedAndNamedInAWarning) {
    // Makes a child that tells its address on the status channel, prints nothing else and exits
    // with 0.
    const auto telling = [](const char* address) {
        Script script;
        script.pieces[ChildStream::kStatus] = {std::string("address ") + address + "\n"};
        return script;
    };
    std::map<std::string, Seen> seen;
    const Outcome run = RunScripts({{"COM12", telling("0A:1B:2C:3D:4E:5F")},
                                    {"COM13", telling("0A:1B:2C:3D:4E:51")},
                                    {"COM14", telling("0A:1B:2C:3D:4E:5F")}},
                                   {"COM12", "COM13", "COM14"}, seen);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(Contains(RowOf(run.out, "COM12"), "0A:1B:2C:3D:4E:5F (shared)")) << run.out;
    EXPECT_TRUE(Contains(RowOf(run.out, "COM14"), "0A:1B:2C:3D:4E:5F (shared)")) << run.out;
    EXPECT_FALSE(Contains(RowOf(run.out, "COM13"), "shared")) << run.out;
    EXPECT_TRUE(Contains(run.err, "the loggers on COM12, COM14 tell the same Bluetooth address"))
        << run.err;
}

// The stop is requested before the batch begins, so the test needs no timing. Both children hold
// their output open until PassStop is called; a child left out would keep the run from ending.
TEST(BatchRun, AStopReachesEveryRunningChildAndEachIsWaitedFor) {
    Script running;
    running.pieces[ChildStream::kOut] = {"Initialize Download...\n"};
    running.runsUntilStopped = true;
    std::map<std::string, Seen> seen;
    RequestStop();
    const Outcome run =
        RunScripts({{"COM12", running}, {"COM13", running}}, {"COM12", "COM13"}, seen);
    // The request outlives the run, so it is cleared here lest it stop the batches of later tests.
    ClearStopRequest();

    EXPECT_EQ(run.code, 130);
    for (const char* port : {"COM12", "COM13"}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(seen[port].stops, 1) << "passed on once";
        EXPECT_EQ(seen[port].waits, 1);
        EXPECT_TRUE(Contains(RowOf(run.out, port), VerdictOf(130))) << run.out;
    }
}

// --json: each child's object, however the pipe cut it, is the batch's report of
// that logger; a child that printed none, or more than one line, or never
// started, is reported with its port and exit code, never left out.
TEST(BatchRun, WithReportsEachLoggerHasOneObject) {
    // The object is cut inside its port value and ends with "\r\n"; it must still parse as one
    // object for COM12.
    Script reported;
    reported.pieces[ChildStream::kOut] = {"{\"command\":\"update\",\"port\":\"CO",
                                          "M12\",\"exit_code\":0}\r\n"};
    reported.pieces[ChildStream::kErr] = {"Download and Update Successfully\n"};
    Script silent;
    silent.exitCode = 76;
    // Both lines are valid JSON, so it is their number that makes this child count as having no
    // report.
    Script twoLines;
    twoLines.pieces[ChildStream::kOut] = {"{\"a\":1}\n{\"b\":2}\n"};
    twoLines.exitCode = 70;
    std::map<std::string, Seen> seen;
    std::vector<std::string> reports;
    const Outcome run = RunScripts({{"COM12", reported}, {"COM13", silent}, {"COM15", twoLines}},
                                   {"COM12", "COM13", "COM14", "COM15"}, seen, &reports);

    EXPECT_EQ(run.code, 76);
    EXPECT_FALSE(Contains(run.out, "exit_code")) << "the objects are the caller's to print";
    EXPECT_TRUE(Contains(run.err, "COM12: Download and Update Successfully")) << run.err;
    // An ASSERT, because the loop below indexes expected by the size of reports.
    ASSERT_EQ(reports.size(), 4u);
    struct Expected {
        std::string port;
        std::string verdict;  // empty: the child's own object
        double exitCode;
    };
    // In the order of the ports given, not of the scripts: COM14 has no script yet keeps its
    // place. COM12's own object has no verdict key, hence the empty text.
    const Expected expected[] = {{"COM12", "", 0},
                                 {"COM13", "no-report", 76},
                                 {"COM14", "no-report", kExitSoftware},
                                 {"COM15", "no-report", 70}};
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const std::optional<test::JsonValue> object = test::JsonReader::Read(reports[i]);
        ASSERT_TRUE(object.has_value()) << reports[i];
        EXPECT_EQ((*object)["command"].text, "update") << reports[i];
        EXPECT_EQ((*object)["port"].text, expected[i].port) << reports[i];
        EXPECT_EQ((*object)["verdict"].text, expected[i].verdict) << reports[i];
        EXPECT_EQ((*object)["exit_code"].number, expected[i].exitCode) << reports[i];
    }
}

}  // namespace
}  // namespace skylift::cli
