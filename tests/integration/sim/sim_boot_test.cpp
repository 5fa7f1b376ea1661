// skylift-sim as a test instrument: its line is honest about speed and time,
// its boot side injects each fault it offers, and it makes its own test files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/port_table.h"
#include "dialog/crc32.h"
#include "engine/engine_result.h"
#include "engine/open_flash_engine.h"
#include "engine/scatter_file.h"
#include "flash/flash_records.h"
#include "platform/linux/linux_serial_line.h"
#include "support/engine_download.h"
#include "support/file_utils.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

const std::string kQuery = "$PMTK492*3D\r\n";
const std::string kReply = "$PMTK592,0A1B2C3D4E5F*16\r\n";

struct SimLine {
    explicit SimLine(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--quiet", "--log", logPath});
        sim = std::make_unique<SimProcess>(SKYLIFT_SIM_PATH, options);
        table.Set(5, sim->DevicePath());
    }
    bool Send(LinuxSerialLine& line, const std::string& text) {
        return line.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    std::string Read(LinuxSerialLine& line, std::size_t count, std::uint32_t timeoutMs) {
        std::string got(count, '\0');
        if (line.ReadExact(reinterpret_cast<std::uint8_t*>(got.data()), count, timeoutMs) !=
            LineStatus::kOk)
            return {};
        return got;
    }
    std::string Log() const { return ReadFileBytes(logPath).value_or(""); }

    TempDir dir;
    std::string logPath = (dir.path() / "sim.log").string();
    std::unique_ptr<SimProcess> sim;
    PortTable table;
};

TEST(SimLine, BytesAtTheWrongSpeedArriveGarbledBothWays) {
    SimLine rig;
    LinuxSerialLine line(rig.table);
    ASSERT_TRUE(line.Open(5));
    ASSERT_TRUE(line.SetBaud(115200));
    // Well after the switch: bytes written right around one are taken at either speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(rig.Send(line, kQuery));
    // The firmware heard noise and answers nothing.
    EXPECT_EQ(rig.Read(line, kReply.size(), 300), "");
    ASSERT_TRUE(line.SetBaud(38400));
    line.DiscardInput();
    ASSERT_TRUE(rig.Send(line, kQuery));
    EXPECT_EQ(rig.Read(line, kReply.size(), 1000), kReply);
    // And an answer sent at 38400 reaches a host at 115200 garbled.
    ASSERT_TRUE(line.SetBaud(115200));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(line.SetBaud(38400));
    ASSERT_TRUE(rig.Send(line, kQuery));
    ASSERT_TRUE(line.SetBaud(115200));
    const std::string garbled = rig.Read(line, kReply.size(), 1000);
    EXPECT_EQ(garbled.size(), kReply.size());
    EXPECT_NE(garbled, kReply);
    // The first query reached the logger as noise (that the next line's sentence
    // follows), the other two as they were sent.
    const std::string log = rig.Log();
    EXPECT_GT(log.find("$PMTK492*3D"), 0u);
    EXPECT_EQ(log.find("$PMTK492*3D", log.find("$PMTK492*3D") + 1), log.rfind("$PMTK492*3D"));
    EXPECT_NE(log.find("$PMTK492*3D"), log.rfind("$PMTK492*3D"));
}

TEST(SimLine, EveryByteTakesItsTimeOnTheLine) {
    SimLine rig;
    LinuxSerialLine line(rig.table);
    ASSERT_TRUE(line.Open(5));
    // Twenty queries in one write: 260 bytes in, 520 bytes out at 38400 bit/s.
    std::string queries;
    for (int i = 0; i < 20; ++i) queries += kQuery;
    const auto start = SteadyClock::now();
    ASSERT_TRUE(rig.Send(line, queries));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(rig.Read(line, kReply.size(), 2000), kReply) << i;
    // The last reply cannot be in before the queries and the reply itself have
    // crossed the line (the replies overlap the later queries).
    const double lineMs = (queries.size() + kReply.size()) * 10 * 1000.0 / 38400;
    const double tookMs =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    EXPECT_GE(tookMs, lineMs);
}

struct FaultCase {
    const char* fault;
    std::int32_t result;
};

class SimFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaults, EachFaultEndsTheDownloadWithItsResult) {
    SimLine rig({"--fault", GetParam().fault});
    const std::string agentPath = rig.dir.Write("DA_MT3329_t.bin", std::string(700, '\x33'));
    const std::string scatterPath = rig.dir.Write("scat.txt", "ROM 0x00000000\n");
    const std::string imagePath = rig.dir.Write("image.bin", std::string(3000, '\x5A'));
    VirtualClock clock;
    BootTimeouts timeouts;
    timeouts.handshakeTotal = 600;
    timeouts.answer = 1000;
    OpenFlashEngine engine([&] { return std::make_unique<LinuxSerialLine>(rig.table); }, clock,
                           timeouts);
    EXPECT_EQ(RunEngineDownload(engine, agentPath, scatterPath, imagePath, 5), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimFaults,
                         ::testing::Values(FaultCase{"no-handshake", kDownloadNoHandshake},
                                           FaultCase{"bad-checksum=2", kDownloadChecksumMismatch},
                                           FaultCase{"flash-id-ff", kDownloadUnknownFlash},
                                           FaultCase{"nak-packet=0", kDownloadPacketRefused},
                                           FaultCase{"vanish-packet=5", kDownloadPortLost}));

int RunSim(const std::string& arguments) {
    const int status = std::system(
        ("'" + std::string(SKYLIFT_SIM_PATH) + "' " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimTestFiles, WritesAnAgentAScatterFileAndACheckedImage) {
    TempDir dir;
    const fs::path folder = dir.path() / "demo";
    ASSERT_EQ(RunSim("--write-test-files '" + folder.string() + "' --image-size 5000"), 0);
    const auto agent = ReadFileBytes(folder / "DA_MT3329_SIM.bin");
    ASSERT_TRUE(agent);
    EXPECT_GT(agent->size(), 0u);
    EXPECT_LE(agent->size(), kMaxAgentBytes);
    const auto scatter = ReadFileBytes(folder / "scat.txt");
    ASSERT_TRUE(scatter);
    const ScatterParse parsed = ParseScatterFile(*scatter);
    ASSERT_TRUE(parsed.file);
    EXPECT_EQ(parsed.file->regions.front().start, 0u);
    EXPECT_EQ(parsed.file->regions.front().maxLength, 1024u * 1024u);
    const auto image = ReadFileBytes(folder / "test-image.bin");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), 5004u);
    const std::uint32_t crc = Crc32(5000, image->data());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>((*image)[5000 + i]), (crc >> (8 * i)) & 0xFF);

    // Nothing is overwritten, and a bad size is refused before anything is written.
    EXPECT_EQ(RunSim("--write-test-files '" + folder.string() + "'"), 1);
    EXPECT_EQ(ReadFileBytes(folder / "test-image.bin"), image);
    const fs::path other = dir.path() / "other";
    EXPECT_EQ(RunSim("--write-test-files '" + other.string() + "' --image-size 2000000"), 64);
    EXPECT_FALSE(fs::exists(other));
}

TEST(SimOptions, BadFaultsAreRefused) {
    for (const char* fault :
         {"nak-packet", "nak-packet=x", "no-handshake=3", "vanish-packet=-1", "melt"}) {
        SCOPED_TRACE(fault);
        EXPECT_EQ(RunSim(std::string("--fault ") + fault), 64);
    }
    for (const char* options :
         {"--usb-address 1.5", "--usb-serial SIM-A --usb-address 0.5",
          "--usb-serial SIM-A --replug-after-flash 1", "--no-ack --ack-with-start-up-notice"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(RunSim(options), 64);
    }
}

}  // namespace
}  // namespace skylift::test
