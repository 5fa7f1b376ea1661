// The engine's trace: every protocol step of a download and every failure with
// its code, and nothing at all while no sink is installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_result.h"
#include "engine/open_flash_engine.h"
#include "flash/flash_records.h"
#include "framework/trace.h"
#include "support/model_serial_line.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

struct TraceRig {
    explicit TraceRig(sim::BootFaults faults = {}) : line(std::move(faults)) {
        SetTraceSink([this](std::string_view text) { lines.emplace_back(text); });
    }
    ~TraceRig() { SetTraceSink(nullptr); }

    std::int32_t Run(std::size_t imageBytes) {
        const std::string agentPath = dir.Write("DA_MT3329_t.bin", std::string(600, '\x42'));
        const std::string scatterPath = dir.Write("scat.txt", "ROM 0x00000000\n");
        const std::string imagePath = dir.Write("image.bin", std::string(imageBytes, '\x17'));
        FlashHandle agent = 0, download = 0;
        engine.CreateAgentHandle(&agent);
        engine.CreateDownloadHandle(&download);
        engine.LoadAgentFile(agent, agentPath.c_str());
        engine.LoadScatterFile(download, scatterPath.c_str());
        engine.LoadImageFile(download, 0, imagePath.c_str());
        FlashPortSettings port;
        FlashAgentArgs agentArgs;
        FlashImageArgs imageArgs;
        BuildFlashPortSettings(port, 5);
        BuildFlashAgentArgs(agentArgs, agent, {}, 0);
        BuildFlashImageArgs(imageArgs, download, {});
        return engine.RunDownload(&port, &agentArgs, &imageArgs, nullptr, nullptr);
    }

    std::size_t Count(const std::string& part) const {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    TempDir dir;
    VirtualClock clock;
    ModelLineState line;
    OpenFlashEngine engine{ModelLineFactory(line), clock};
    std::vector<std::string> lines;
};

TEST(EngineTrace, EveryStepOfADownloadIsTraced) {
    TraceRig rig;
    ASSERT_EQ(rig.Run(200 * 256), 0);
    for (const char* step :
         {"$PMTK180*3B sent", "handshake complete", "jump to 0x00000C00", "version 0x0400",
          "line switched to 921600", "memory block 0x00000000..0x0000C7FF", "block erased",
          "final ACK ACK", "restart into the firmware"}) {
        EXPECT_EQ(rig.Count(step), 1u) << step;
    }
    EXPECT_EQ(rig.Count("checksum"), 3u);  // three agent pieces, each checked
    // Packets 0, 64, 128, 192 and the last one, numbered.
    EXPECT_EQ(rig.Count(" continued"), 5u);
    EXPECT_EQ(rig.Count("packet 199 of 200 continued"), 1u);
    EXPECT_EQ(rig.Count("failed"), 0u);
}

TEST(EngineTrace, AFailureNamesItsStepAndCode) {
    sim::BootFaults faults;
    faults.nakPacket = 2;
    TraceRig rig(faults);
    ASSERT_EQ(rig.Run(4 * 256), kDownloadPacketRefused);
    EXPECT_EQ(rig.Count("packet 2 NAKed"), 4u);  // the packet and three resends
    EXPECT_EQ(rig.Count("engine: image write failed: 0x2055"), 1u);
    EXPECT_EQ(rig.Count("partly written"), 1u);
}

TEST(EngineTrace, NothingWithoutASink) {
    TraceRig rig;
    SetTraceSink(nullptr);
    ASSERT_EQ(rig.Run(256), 0);
    EXPECT_TRUE(rig.lines.empty());
}

}  // namespace
}  // namespace skylift::test
