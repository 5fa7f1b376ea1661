// A 256 KiB track log saved from the simulated logger (in this process, its line
// emulated at 10 bits a byte) through the log reader and the POSIX serial port,
// at the firmware's 38400 bit/s.
//
// Reported: the time, bytes per second, and the time over the line limit: the
// characters the read puts on the wire (the requests, the answers with their hex
// digits, the acknowledgements, the queries around them) at 3,840 a second. 1.00
// is the limit itself; the goal is 1.10 at most. One iteration: it takes minutes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

constexpr std::uint32_t kLogBytes = 0x40000;
constexpr double kCharactersPerSecond = 3840.0;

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

void BM_SaveTrackLog(benchmark::State& state) {
    sim::TrackLogOptions log;
    // Three full sectors and a few records in the fourth: the read covers four.
    log.shape.points = 3 * sim::TrackLogMemory::kRecordsPerSector + 100;
    SystemClock clock;

    for (auto _ : state) {
        SimThread logger(log);
        PortTable table;
        table.Set(5, logger.Path());
        LinuxSerialPort serial(table);
        TrackLogReader reader(serial, clock);
        const auto start = std::chrono::steady_clock::now();
        const TrackLogReading reading = reader.Read("COM5");
        const Seconds time = std::chrono::steady_clock::now() - start;
        const sim::LineStats& stats = logger.Stop();
        if (reading.status != TrackLogStatus::kComplete) {
            state.SkipWithError(("read failed: " + reading.reason).c_str());
            return;
        }
        if (reading.data.size() != kLogBytes ||
            !std::equal(reading.data.begin(), reading.data.end(),
                        logger.Memory().Bytes().begin())) {
            state.SkipWithError("the saved log differs from the simulator's memory");
            return;
        }
        state.SetIterationTime(time.count());

        const double requests = kLogBytes / 0x800;
        const double characters =
            // Each request, its answer of 0x800 bytes and its acknowledgement.
            requests * (SentenceCharacters(std::string("PMTK182,7,00000000,00000800").size()) +
                        SentenceCharacters(std::string("PMTK182,8,00000000,").size() + 2 * 0x800) +
                        SentenceCharacters(std::string("PMTK001,182,7,3").size())) +
            // Status, stop, write address, flash id, start: the queries and their answers.
            SentenceCharacters(11) * 3 + SentenceCharacters(9) * 2 +
            SentenceCharacters(std::string("PMTK182,3,7,262").size()) +
            SentenceCharacters(std::string("PMTK182,3,8,0003XXXX").size()) +
            SentenceCharacters(std::string("PMTK182,3,9,C22015C2").size()) +
            SentenceCharacters(std::string("PMTK001,182,2,3").size()) * 3 +
            SentenceCharacters(std::string("PMTK001,182,5,3").size()) * 2;
        const double limit = characters / kCharactersPerSecond;
        state.counters["log_bytes"] = static_cast<double>(reading.data.size());
        state.counters["time_s"] = time.count();
        state.counters["Bps"] = static_cast<double>(reading.data.size()) / time.count();
        state.counters["line_limit_s"] = limit;
        state.counters["vs_line_limit"] = time.count() / limit;
        state.counters["retries"] = reading.retries;
        state.counters["sim_late_us"] =
            std::chrono::duration<double, std::micro>(stats.lateness).count() /
            static_cast<double>(std::max<std::uint64_t>(1, stats.answers));
    }
}

BENCHMARK(BM_SaveTrackLog)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
