// Logging is always turned back on: a read notes the stop before it sends it and
// clears the note once logging is on again, and the next command that finds the
// note with logging off turns it on first.
#include "device/logging_off_notes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "device/track_log_reader.h"
#include "support/fake_track_logger.h"
#include "support/temp_dir.h"
#include "support/track_log_sectors.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

// IndexOf compares whole entries of Received(), so these are bare bodies, without the leading
// dollar sign or the checksum.
constexpr char kLoggingOff[] = "PMTK182,5";
constexpr char kLogOnCommand[] = "PMTK182,4";

// Notes in memory; each remembers how many sentences the logger had received
// when it was written.
class MemoryNotes : public LoggingOffNotes {
  public:
    explicit MemoryNotes(const FakeTrackLogger& logger) : m_logger(logger) {}
    bool Note(const std::string& port) override {
        // The number of sentences received so far is also the index the next one will get. A note
        // taken after three sentences stores 3, and a stop sent right after it stands at index 3.
        notedAt.push_back(m_logger.Received().size());
        held.insert(port);
        return true;
    }
    bool Noted(const std::string& port) const override { return held.count(port) > 0; }
    void Clear(const std::string& port) override { held.erase(port); }

    std::set<std::string> held;
    std::vector<std::size_t> notedAt;

  private:
    const FakeTrackLogger& m_logger;
};

// Gives the position of the first exact match, or -1 when the sentence was not received; the type
// is signed to make room for that.
std::ptrdiff_t IndexOf(const std::vector<std::string>& sent, const std::string& body) {
    const auto found = std::find(sent.begin(), sent.end(), body);
    return found == sent.end() ? -1 : found - sent.begin();
}

struct Bench {
    FakeTrackLogger logger{0x40000};
    // Holds a reference to logger, so it is declared after it: built later and destroyed earlier.
    MemoryNotes notes{logger};
    VirtualClock clock;
    Bench() {
        logger.memory = LogSectors(0x40000, 0x12000);
        logger.writeAddress = 0x12000;
        logger.flashId = "C22012C2";
    }
    TrackLogReading Read() {
        // A new reader for each call, so only the logger, the notes and the clock carry state
        // between reads. The note is filed under the path given here, not under the COM name
        // passed to Read.
        TrackLogReader reader(logger, clock);
        reader.SetLoggingOffNotes(&notes, "/dev/ttyUSB0");
        return reader.Read("COM3");
    }
};

TEST(LoggingOffNotes, TheStopIsNotedBeforeItIsSentAndClearedWhenLoggingIsOnAgain) {
    Bench bench;
    const TrackLogReading reading = bench.Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    const std::vector<std::string> sent = bench.logger.Received();
    ASSERT_EQ(bench.notes.notedAt.size(), 1u);
    // Equality is allowed because a stop sent straight after the note has exactly the noted index.
    // A stop that was never sent gives -1 and fails here too.
    EXPECT_LE(static_cast<std::ptrdiff_t>(bench.notes.notedAt[0]), IndexOf(sent, kLoggingOff));
    EXPECT_TRUE(bench.notes.held.empty());
    EXPECT_FALSE(reading.loggingLeftOffTurnedOn);
    EXPECT_NE(bench.logger.status & 0x02u, 0u);
}

TEST(LoggingOffNotes, ALoggerLeftOffByAKilledReadIsTurnedOnFirstByTheNextCommand) {
    struct Case {
        const char* name;
        bool readAll;  // a whole read, or only turning logging back on
    };
    for (const Case c : {Case{"the next read", true}, Case{"an update or address", false}}) {
        SCOPED_TRACE(c.name);
        Bench bench;
        // Killed mid-read: the port went away with logging stopped.
        bench.logger.vanishAtAnswer = 3;
        const TrackLogReading killed = bench.Read();
        ASSERT_NE(killed.status, TrackLogStatus::kComplete);
        EXPECT_EQ(bench.logger.status & 0x02u, 0u);
        EXPECT_EQ(bench.notes.held.count("/dev/ttyUSB0"), 1u);

        // A second logger stands in for the device once it is reachable again; it shares only the
        // notes and the clock with the killed read. The notes still count the sentences of
        // bench.logger, so notedAt says nothing about this one.
        FakeTrackLogger logger{0x40000};
        logger.memory = LogSectors(0x40000, 0x12000);
        logger.writeAddress = 0x12000;
        logger.status = 0x104;  // logging off, as the killed read left it
        TrackLogReader reader(logger, bench.clock);
        reader.SetLoggingOffNotes(&bench.notes, "/dev/ttyUSB0");
        const TrackLogReading next =
            c.readAll ? reader.Read("COM3") : reader.TurnLoggingBackOn("COM3");
        ASSERT_EQ(next.status, TrackLogStatus::kComplete) << next.reason;
        EXPECT_TRUE(next.loggingLeftOffTurnedOn);
        const std::vector<std::string> sent = logger.Received();
        // Turned on before anything but the status query.
        EXPECT_EQ(IndexOf(sent, kLogOnCommand), 1);
        EXPECT_NE(logger.status & 0x02u, 0u);
        EXPECT_TRUE(bench.notes.held.empty());
        // Only the whole read brings data; turning logging back on completes with none.
        EXPECT_EQ(next.data.empty(), !c.readAll);
    }
}

// Logging that is off without a note is left as it was found. The read has nothing to stop, so it
// writes no note of its own either.
TEST(LoggingOffNotes, WithoutANoteLoggingThatIsOffStaysOff) {
    Bench bench;
    bench.logger.status = 0x104;
    const TrackLogReading reading = bench.Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_EQ(IndexOf(bench.logger.Received(), kLogOnCommand), -1);
    EXPECT_EQ(bench.logger.status & 0x02u, 0u);
    EXPECT_TRUE(bench.notes.notedAt.empty());
}

TEST(LoggingOffNotes, TheFolderKeepsOneNoteAPortAndNoPortNameLeavesIt) {
    TempDir dir;
    const std::string folder = (dir.path() / "state" / "logging-off").string();
    FolderLoggingOffNotes notes(folder);
    // Slashes and parent steps in a port name must not act as path parts: each name has to end up
    // as one file directly in the folder.
    for (const std::string port : {"COM3", "/dev/ttyUSB0", "../../evil", "/dev/pts/7"}) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(notes.Noted(port));
        ASSERT_TRUE(notes.Note(port));
        EXPECT_TRUE(notes.Noted(port));
    }
    notes.Clear("/dev/ttyUSB0");
    EXPECT_FALSE(notes.Noted("/dev/ttyUSB0"));
    EXPECT_TRUE(notes.Noted("/dev/pts/7"));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file()) {
            ++files;
            EXPECT_EQ(entry.path().parent_path(), std::filesystem::path(folder));
        }
    // Four ports were noted and one cleared. The walk covers the whole temporary directory, so a
    // note written beside the folder would be caught as well.
    EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace skylift::test
