// Track logs saved from the simulated logger (in this process, its line emulated
// at 10 bits a byte) through the log reader and the POSIX serial port:
// - 256 KiB at the firmware's own 38400 bit/s;
// - a full 2 MiB log at 115200 bit/s, the reader switching the firmware's speed;
// - an incremental save of that 2 MiB log after it grew by one sector.
//
// Reported: the time, bytes per second, and for the full reads the time over the
// line limit: the characters the read puts on the wire (the requests, the answers
// with their hex digits, the acknowledgements, the queries around them) at a
// tenth of the line speed a second. 1.00 is the limit itself; the goal is 1.10 at
// most. The incremental save's goal is under a minute. One iteration each: they
// take minutes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/port_table.h"
#include "device/track_log_reader.h"
#include "device/track_log_sentences.h"
#include "dispatcher.h"
#include "framework/clock.h"
#include "nmea_side.h"
#include "platform/linux/linux_serial_port.h"
#include "pty_transport.h"
#include "track_log_commands.h"

namespace {

using namespace skylift;
using Seconds = std::chrono::duration<double>;

// skylift-sim's logger (firmware side and track log) on its own thread.
class SimThread {
  public:
    explicit SimThread(const sim::TrackLogOptions& log)
        : m_log(log),
          m_nmea([] {
              sim::NmeaOptions o;
              o.chatter = false;
              return o;
          }()),
          m_dispatcher(m_transport, nullptr, false, sim::LineOptions{}) {
        m_nmea.SetTrackLog(&m_log);
        m_dispatcher.AddSide(sim::LoggerMode::Firmware, m_nmea);
        m_thread = std::thread([this] { m_dispatcher.Run(sim::LoggerMode::Firmware, m_stop); });
    }
    ~SimThread() { Stop(); }
    const sim::LineStats& Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_dispatcher.Stats();
    }
    const std::string& Path() const { return m_transport.SlavePath(); }
    const sim::TrackLogMemory& Memory() const { return m_log.Memory(); }

  private:
    sim::PtyTransport m_transport;
    sim::TrackLogCommands m_log;
    sim::NmeaSide m_nmea;
    sim::LoggerDispatcher m_dispatcher;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Characters of a sentence with this body, "$", "*XX" and CR LF included.
double SentenceCharacters(std::size_t body) { return static_cast<double>(body + 6); }

// The characters of reading [0, end): requests of at most 0x800 bytes within a
// sector, their answers and acknowledgements, and the queries around them.
double ReadCharacters(std::uint32_t end) {
    double characters = 0;
    for (std::uint32_t at = 0; at < end;) {
        const std::uint32_t sectorEnd = (at / 0x10000 + 1) * 0x10000;
        const std::uint32_t length = std::min({end - at, sectorEnd - at, 0x800u});
        characters += SentenceCharacters(std::string("PMTK182,7,00000000,00000800").size()) +
                      SentenceCharacters(std::string("PMTK182,8,00000000,").size() + 2 * length) +
                      SentenceCharacters(std::string("PMTK001,182,7,3").size());
        at += length;
    }
    // Status, stop, write address, flash id, start: the queries and their answers.
    return characters + SentenceCharacters(11) * 3 + SentenceCharacters(9) * 2 +
           SentenceCharacters(std::string("PMTK182,3,7,262").size()) +
           SentenceCharacters(std::string("PMTK182,3,8,0003XXXX").size()) +
           SentenceCharacters(std::string("PMTK182,3,9,C22015C2").size()) +
           SentenceCharacters(std::string("PMTK001,182,2,3").size()) * 3 +
           SentenceCharacters(std::string("PMTK001,182,5,3").size()) * 2;
}

// The log as a full read saves it: up to the write address.
std::vector<std::uint8_t> SavedLog(const sim::TrackLogMemory& memory) {
    const std::uint32_t end = (memory.WriteAddress() + 1) & ~1u;
    return {memory.Bytes().begin(), memory.Bytes().begin() + end};
}

struct Saved {
    TrackLogReading reading;
    Seconds time{};
    sim::LineStats stats;
    bool exact = false;
};

Saved Save(std::uint32_t points, std::uint32_t lineSpeed,
           std::optional<std::vector<std::uint8_t>> earlier = std::nullopt) {
    sim::TrackLogOptions log;
    log.shape.points = points;
    SystemClock clock;
    SimThread logger(log);
    PortTable table;
    table.Set(5, logger.Path());
    LinuxSerialPort serial(table);
    TrackLogReaderOptions options;
    options.lineSpeed = lineSpeed;
    TrackLogReader reader(serial, clock, options);
    if (earlier) reader.SetEarlierDump(std::move(*earlier));
    Saved saved;
    const auto start = std::chrono::steady_clock::now();
    saved.reading = reader.Read("COM5");
    saved.time = std::chrono::steady_clock::now() - start;
    saved.stats = logger.Stop();
    saved.exact = saved.reading.data == SavedLog(logger.Memory());
    return saved;
}

void Report(benchmark::State& state, const Saved& saved, double limitSeconds) {
    state.SetIterationTime(saved.time.count());
    const auto bytes = static_cast<double>(saved.reading.data.size());
    state.counters["log_bytes"] = bytes;
    state.counters["kept_bytes"] = saved.reading.bytesKept;
    state.counters["line_speed"] = saved.reading.lineSpeed;
    state.counters["time_s"] = saved.time.count();
    state.counters["Bps"] = (bytes - saved.reading.bytesKept) / saved.time.count();
    if (limitSeconds > 0) {
        state.counters["line_limit_s"] = limitSeconds;
        state.counters["vs_line_limit"] = saved.time.count() / limitSeconds;
    }
    state.counters["retries"] = saved.reading.retries;
    state.counters["sim_late_us"] =
        std::chrono::duration<double, std::micro>(saved.stats.lateness).count() /
        static_cast<double>(std::max<std::uint64_t>(1, saved.stats.answers));
}

bool Check(benchmark::State& state, const Saved& saved) {
    if (saved.reading.status != TrackLogStatus::kComplete) {
        state.SkipWithError(("read failed: " + saved.reading.reason).c_str());
        return false;
    }
    if (!saved.exact) {
        state.SkipWithError("the saved log differs from the simulator's memory");
        return false;
    }
    return true;
}

// Three full sectors and a few records in the fourth.
constexpr std::uint32_t kQuarterLogPoints = 3 * sim::TrackLogMemory::kRecordsPerSector + 100;
// All 32 sectors of 2 MiB, the last one nearly full.
constexpr std::uint32_t kFullLogPoints = 32 * sim::TrackLogMemory::kRecordsPerSector - 10;

void BM_SaveTrackLog(benchmark::State& state) {
    for (auto _ : state) {
        const Saved saved = Save(kQuarterLogPoints, 38400);
        if (!Check(state, saved)) return;
        Report(state, saved,
               ReadCharacters(static_cast<std::uint32_t>(saved.reading.data.size())) / 3840.0);
    }
}

void BM_SaveFullTrackLogFast(benchmark::State& state) {
    for (auto _ : state) {
        const Saved saved = Save(kFullLogPoints, 115200);
        if (!Check(state, saved)) return;
        if (saved.reading.lineSpeed != 115200) {
            state.SkipWithError("the read did not stay at 115200 bit/s");
            return;
        }
        Report(state, saved,
               ReadCharacters(static_cast<std::uint32_t>(saved.reading.data.size())) / 11520.0);
        // Against today's read of the same log at 38400 bit/s, at its line limit.
        state.counters["vs_38400_limit"] =
            saved.time.count() /
            (ReadCharacters(static_cast<std::uint32_t>(saved.reading.data.size())) / 3840.0);
    }
}

void BM_SaveGrownTrackLogIncrementally(benchmark::State& state) {
    sim::TrackLogShape before;
    before.points = kFullLogPoints - sim::TrackLogMemory::kRecordsPerSector;
    const std::vector<std::uint8_t> earlier = SavedLog(sim::TrackLogMemory(before));
    for (auto _ : state) {
        const Saved saved = Save(kFullLogPoints, 115200, earlier);
        if (!Check(state, saved)) return;
        if (saved.reading.bytesKept == 0) {
            state.SkipWithError(("nothing kept: " + saved.reading.fullReadReason).c_str());
            return;
        }
        Report(state, saved, 0);
        state.counters["vs_one_minute"] = saved.time.count() / 60.0;
    }
}

BENCHMARK(BM_SaveTrackLog)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SaveFullTrackLogFast)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SaveGrownTrackLogIncrementally)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
