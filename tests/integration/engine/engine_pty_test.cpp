// The open engine on a real pseudo-terminal, through the POSIX serial line, with
// the boot ROM model on the other end (no speed emulation: a pty has no baud).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "boot_rom_model.h"
#include "device/port_table.h"
#include "engine/engine_result.h"
#include "engine/open_flash_engine.h"
#include "flash/flash_records.h"
#include "platform/linux/linux_serial_line.h"
#include "support/engine_download.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

// The model behind the pty's master side, on its own thread.
class PtyLogger {
  public:
    explicit PtyLogger(sim::BootFaults faults) : m_model(std::move(faults)) {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) return;
        m_path = name;
        ::close(slave);  // the engine opens it by path
        m_thread = std::thread([this] { Serve(); });
    }
    ~PtyLogger() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_master >= 0) ::close(m_master);
    }
    const std::string& path() const { return m_path; }
    // The model, once everything sent to it has been served.
    const sim::BootRomModel& model() {
        m_finish = true;
        if (m_thread.joinable()) m_thread.join();
        return m_model;
    }

  private:
    void Serve() {
        std::uint8_t buffer[512];
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            const int ready = ::poll(&p, 1, 20);
            const ssize_t n =
                ready > 0 && (p.revents & POLLIN) ? ::read(m_master, buffer, sizeof buffer) : -1;
            if (n <= 0) {  // nothing more, or no opener on the slave side
                if (m_finish) return;
                if (ready != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            m_model.Receive(buffer, static_cast<std::size_t>(n));
            std::vector<std::uint8_t> out;
            for (const auto& b : m_model.TakeOutput()) out.push_back(b.value);
            if (!out.empty() && ::write(m_master, out.data(), out.size()) < 0) continue;
            if (m_model.CurrentMode() == sim::BootRomModel::Mode::kVanished) {
                ::close(m_master);  // the cable is pulled
                m_master = -1;
                return;
            }
        }
    }

    sim::BootRomModel m_model;
    int m_master = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finish{false};
};

struct PtyRig {
    explicit PtyRig(sim::BootFaults faults = {}) : logger(std::move(faults)) {
        ports.Set(5, logger.path());
        agentPath = dir.Write("DA_MT3329_pty.bin", std::string(513, '\x21'));
        scatterPath = dir.Write("scat.txt", "ROM 0x00000000\n");
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31);
        imagePath = dir.Write("image.bin", image);
    }
    std::int32_t Run() { return RunEngineDownload(engine, agentPath, scatterPath, imagePath, 5); }

    TempDir dir;
    PtyLogger logger;
    PortTable ports;
    VirtualClock clock;
    BootTimeouts timeouts = [] {
        BootTimeouts t;
        t.handshakeTotal = 2000;
        t.answer = 1000;
        t.erase = 2000;
        return t;
    }();
    OpenFlashEngine engine{[this] { return std::make_unique<LinuxSerialLine>(ports); }, clock,
                           timeouts};
    std::string image = std::string(5000, '\0');
    std::string agentPath, scatterPath, imagePath;
};

TEST(EnginePty, WritesTheImageThroughARealTerminal) {
    PtyRig rig;
    ASSERT_FALSE(rig.logger.path().empty());
    EXPECT_EQ(rig.Run(), 0);
    const auto& flash = rig.logger.model().Flash();
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + 5000), rig.image);
    EXPECT_EQ(rig.logger.model().Restarts(), 1);
}

TEST(EnginePty, TheLineIsExclusiveAndFreedOnClose) {
    PtyRig rig;
    LinuxSerialLine first(rig.ports), second(rig.ports);
    ASSERT_TRUE(first.Open(5));
    EXPECT_FALSE(second.Open(5));
    EXPECT_FALSE(second.Open(6));  // not in the table
    first.Close();
    EXPECT_TRUE(second.Open(5));
    std::uint8_t byte = 0;
    EXPECT_EQ(second.ReadExact(&byte, 1, 20), LineStatus::kTimeout);
}

TEST(EnginePty, APulledCableEndsTheDownloadAsALostPort) {
    sim::BootFaults faults;
    faults.vanishAtPacket = 3;
    PtyRig rig(faults);
    EXPECT_EQ(rig.Run(), kDownloadPortLost);
}

}  // namespace
}  // namespace skylift::test
