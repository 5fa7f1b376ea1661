// A full 819,200-byte flash through the engine's boot session and the POSIX
// serial line against the simulated logger (its line emulated at 10 bits a byte
// with a 1 ms turnaround), at 115200 bit/s (the agent refuses faster speeds)
// and at 921600 bit/s (through the engine's own speed switch).
//
// Reported for the agent upload and the image write: bytes per second, and the
// time over the line-rate limit (bytes x 10 / speed); for the image also over
// the protocol's own limit, where every 256-byte packet (with its 2-byte sum)
// waits for its continue byte: packets x ((258 + 1) x 10 / speed + turnaround).
// 1.00 is the limit itself. sim_late_us measures the simulator alone: how long
// after their last bit was due its answers were written, on average. One
// iteration each: a flash is long.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "device/port_table.h"
#include "dispatcher.h"
#include "engine/boot_session.h"
#include "framework/clock.h"
#include "nmea_side.h"
#include "platform/linux/linux_serial_line.h"
#include "pty_transport.h"
#include "rom_side.h"
#include "test_files.h"

namespace {

using namespace skylift;
using Seconds = std::chrono::duration<double>;

constexpr std::uint32_t kImageBytes = 819200;
constexpr double kTurnaroundS = 0.001;

// skylift-sim's logger on its own thread, in this process.
class SimThread {
  public:
    explicit SimThread(sim::BootFaults faults)
        : m_rom([&] {
              sim::RomSideOptions o;
              o.faults = std::move(faults);
              return o;
          }()),
          m_nmea([] {
              sim::NmeaOptions o;
              o.chatter = false;
              return o;
          }()),
          m_dispatcher(m_transport, nullptr, std::getenv("FLASH_BENCH_VERBOSE") != nullptr,
                       sim::LineOptions{}) {
        m_dispatcher.AddSide(sim::LoggerMode::Firmware, m_nmea);
        m_dispatcher.AddSide(sim::LoggerMode::BootRom, m_rom);
        m_thread = std::thread([this] { m_dispatcher.Run(sim::LoggerMode::Firmware, m_stop); });
    }
    ~SimThread() { Stop(); }
    // Ends the logger; its line's statistics are final from here on.
    const sim::LineStats& Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_dispatcher.Stats();
    }
    const std::string& Path() const { return m_transport.SlavePath(); }
    const sim::BootRomModel& Model() const { return m_rom.Model(); }

  private:
    sim::PtyTransport m_transport;
    sim::BootRomSide m_rom;
    sim::NmeaSide m_nmea;
    sim::LoggerDispatcher m_dispatcher;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(kImageBytes);
    std::mt19937 random(3);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    return image;
}

void BM_Flash(benchmark::State& state) {
    const bool fast = state.range(0) == 921600;
    sim::BootFaults faults;
    if (!fast) faults.agentSpeeds.clear();  // NAKs the speed switch: 115200 throughout
    const std::string agentText = sim::SimAgentBytes();
    const std::vector<std::uint8_t> agent(agentText.begin(), agentText.end());
    const std::vector<std::uint8_t> image = Image();
    SystemClock clock;

    for (auto _ : state) {
        SimThread logger(faults);
        PortTable table;
        table.Set(5, logger.Path());
        LinuxSerialLine line(table);
        if (!line.Open(5)) {
            state.SkipWithError("cannot open the simulated logger");
            return;
        }
        BootSession session(line, clock);
        std::int32_t r = session.EnterBootRom();
        if (r == 0) r = session.Handshake();
        AgentReport report;
        const auto agentStart = std::chrono::steady_clock::now();
        if (r == 0) r = session.LoadAgent(agent, {}, report);
        const Seconds agentTime = std::chrono::steady_clock::now() - agentStart;
        std::uint32_t baud = 0;
        if (r == 0) r = session.SwitchToFastestSpeed(baud);
        if (r == 0) r = session.SetMemoryBlock(0, kImageBytes);
        const auto imageStart = std::chrono::steady_clock::now();
        if (r == 0) r = session.WriteImage(image, {});
        const Seconds imageTime = std::chrono::steady_clock::now() - imageStart;
        if (r == 0) r = session.Restart();
        line.Close();
        const sim::LineStats& stats = logger.Stop();
        if (r != 0) {
            state.SkipWithError(("download failed: " + std::to_string(r)).c_str());
            return;
        }
        if (baud != (fast ? 921600u : 115200u)) {
            state.SkipWithError("the engine did not end at the expected speed");
            return;
        }
        state.SetIterationTime(agentTime.count() + imageTime.count());

        const double packets = (kImageBytes + 255) / 256;
        const double agentLine = agent.size() * 10.0 / 115200;
        const double imageLine = kImageBytes * 10.0 / baud;
        const double protocol = packets * ((256 + 2 + 1) * 10.0 / baud + kTurnaroundS);
        state.counters["speed"] = baud;
        state.counters["agent_s"] = agentTime.count();
        state.counters["agent_Bps"] = agent.size() / agentTime.count();
        state.counters["agent_vs_line"] = agentTime.count() / agentLine;
        state.counters["image_s"] = imageTime.count();
        state.counters["image_Bps"] = kImageBytes / imageTime.count();
        state.counters["image_vs_line"] = imageTime.count() / imageLine;
        state.counters["image_vs_protocol"] = imageTime.count() / protocol;
        // The simulator on its own: how late its answers left against its schedule.
        state.counters["sim_late_us"] =
            std::chrono::duration<double, std::micro>(stats.lateness).count() /
            static_cast<double>(std::max<std::uint64_t>(1, stats.answers));
        state.counters["sim_worst_late_us"] =
            std::chrono::duration<double, std::micro>(stats.worstLateness).count();
    }
}

BENCHMARK(BM_Flash)
    ->ArgName("speed")
    ->Arg(921600)
    ->Arg(115200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
