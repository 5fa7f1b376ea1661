#include "engine/open_flash_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>

#include "engine/engine_result.h"
#include "flash/flash_callbacks.h"
#include "flash/flash_records.h"
#include "flash/flash_tokens.h"
#include "framework/stop_request.h"
#include "support/model_serial_line.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

// What the engine's callbacks reported, in order: "agent-init", "agent 50", ...
std::vector<std::string> g_events;
std::uint32_t g_companion = 0;
// The event at which a stop is requested, as Ctrl-C would; empty: none.
std::string g_stopAt;

void NoteEvent(std::string event) {
    if (!g_stopAt.empty() && event == g_stopAt) RequestStop();
    g_events.push_back(std::move(event));
}

std::int32_t SKYLIFT_FLASH_CALL OnAgentInit(std::uint32_t companion) {
    g_companion = companion;
    NoteEvent("agent-init");
    return 0;
}
std::int32_t SKYLIFT_FLASH_CALL OnAgentProgress(std::uint32_t percent, std::uint32_t, std::uint32_t,
                                                std::uint32_t) {
    NoteEvent("agent " + std::to_string(percent));
    return 0;
}
std::int32_t SKYLIFT_FLASH_CALL OnImageInit(std::uint32_t) {
    NoteEvent("image-init");
    return 0;
}
std::int32_t SKYLIFT_FLASH_CALL OnImageProgress(std::uint32_t percent, std::uint32_t, std::uint32_t,
                                                std::uint32_t) {
    NoteEvent("image " + std::to_string(percent));
    return 0;
}

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

std::string AsText(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// An engine on the model, with an agent, a scatter file and an image in a folder.
struct EngineRig {
    explicit EngineRig(sim::BootFaults faults = {}, sim::BootReport report = {})
        : line(std::move(faults), report) {
        g_events.clear();
        agentPath = dir.Write("DA_MT3329_test.bin", AsText(agent));
        scatterPath = dir.Write("scat.txt", "# test layout\nROM 0x00001000 0x000F0000\n");
        imagePath = dir.Write("Telvora_FW_Temp.bin", AsText(image));
    }

    void Load() {
        engine.CreateAgentHandle(&hAgent);
        engine.CreateDownloadHandle(&hDownload);
        engine.ConfigureAgent(hAgent, 3072);
        ASSERT_EQ(engine.LoadAgentFile(hAgent, agentPath.c_str()), 0);
        ASSERT_EQ(engine.LoadScatterFile(hDownload, scatterPath.c_str()), 0);
        engine.ConfigureDownload(hDownload, 256);
        ASSERT_EQ(engine.LoadImageFile(hDownload, 0, imagePath.c_str()), 0);
        engine.ConfigureImage(hDownload, 0, 1);
    }

    std::int32_t Run(int port = 5) {
        int dialog = 0;
        const FlashTokenScope companion(reinterpret_cast<std::uintptr_t>(&dialog));
        const FlashTokenScope agentInit(reinterpret_cast<std::uintptr_t>(&OnAgentInit));
        const FlashTokenScope agentProgress(reinterpret_cast<std::uintptr_t>(&OnAgentProgress));
        const FlashTokenScope imageInit(reinterpret_cast<std::uintptr_t>(&OnImageInit));
        const FlashTokenScope imageProgress(reinterpret_cast<std::uintptr_t>(&OnImageProgress));
        FlashPortSettings portRecord;
        FlashAgentArgs agentRecord;
        FlashImageArgs imageRecord;
        BuildFlashPortSettings(portRecord, port);
        BuildFlashAgentArgs(agentRecord, hAgent,
                            {agentInit.token(), agentProgress.token(), companion.token()}, 0);
        BuildFlashImageArgs(imageRecord, hDownload,
                            {imageInit.token(), imageProgress.token(), companion.token()});
        std::uint32_t outWord = 0;
        FlashOutRecord outRecord{};
        expectedCompanion = companion.token();
        return engine.RunDownload(&portRecord, &agentRecord, &imageRecord, &outWord, &outRecord);
    }

    // The flash holds the image at the region's start, padded with 0xFF, nothing else.
    void ExpectImageInFlash() const {
        const auto& flash = line.model.Flash();
        ASSERT_GE(flash.size(), 0x1000 + image.size() + 1);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x1000));
        EXPECT_EQ(flash[0x1000 + image.size()], 0xFF);
        EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 0x1000,
                                [](std::uint8_t b) { return b == 0xFF; }));
    }

    void ExpectPortClosed() const {
        EXPECT_FALSE(line.open);
        EXPECT_EQ(line.opens, line.closes);
    }

    TempDir dir;
    VirtualClock clock;
    ModelLineState line;
    OpenFlashEngine engine{ModelLineFactory(line), clock};
    std::vector<std::uint8_t> agent = Pattern(701, 0x11);   // three pieces, odd length
    std::vector<std::uint8_t> image = Pattern(4001, 0x40);  // sixteen packets, odd length
    std::string agentPath, scatterPath, imagePath;
    FlashHandle hAgent = 0, hDownload = 0;
    std::uint32_t expectedCompanion = 0;
};

TEST(OpenFlashEngine, WritesTheImageByteForByteAndRestartsTheLogger) {
    EngineRig rig;
    rig.Load();
    ASSERT_EQ(rig.Run(), 0);
    rig.ExpectImageInFlash();
    auto stored = rig.line.model.StoredAgent(702);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.begin() + 701), rig.agent);
    EXPECT_EQ(stored[701], 0x00);
    EXPECT_EQ(rig.line.model.Restarts(), 1);
    EXPECT_EQ(rig.line.model.Erases(), 1);
    EXPECT_EQ(rig.line.model.PacketsAccepted(), 16u);
    // PMTK180 at 38400, the boot ROM at 115200, then the fastest speed.
    EXPECT_EQ(rig.line.bauds, (std::vector<std::uint32_t>{38400, 115200, 921600}));
    rig.ExpectPortClosed();
    EXPECT_EQ(g_companion, rig.expectedCompanion);
    const std::vector<std::string> agentEvents(g_events.begin(), g_events.begin() + 4);
    EXPECT_EQ(agentEvents,
              (std::vector<std::string>{"agent-init", "agent 36", "agent 72", "agent 100"}));
    EXPECT_EQ(g_events[4], "image-init");
    EXPECT_EQ(g_events.back(), "image 100");
    EXPECT_EQ(std::count_if(g_events.begin(), g_events.end(),
                            [](const std::string& e) { return e.starts_with("image "); }),
              16);
    // The fixed wait for the boot ROM went through the clock.
    EXPECT_EQ(rig.clock.Sleeps(), (std::vector<std::uint32_t>{150}));
}

TEST(OpenFlashEngine, AStopRequestNeverCutsTheDownload) {
    // The update holds stops for the whole download, whatever library flashes.
    for (const char* stopAt : {"agent-init", "agent 36", "image 50"}) {
        SCOPED_TRACE(stopAt);
        EngineRig rig;
        rig.Load();
        ClearStopRequest();
        g_stopAt = stopAt;
        EXPECT_EQ(rig.Run(), 0);
        g_stopAt.clear();
        EXPECT_EQ(rig.line.model.Erases(), 1);
        rig.ExpectImageInFlash();
        const auto report = rig.engine.LastReport();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->bootRomEntered);
        EXPECT_TRUE(report->agentRan);
        rig.ExpectPortClosed();
        ClearStopRequest();
    }
}

TEST(OpenFlashEngine, PaysNoTurnaroundPerByte) {
    EngineRig rig;
    rig.agent = Pattern(64 * 256, 0x11);
    rig.image = Pattern(64 * 256, 0x40);
    rig.agentPath = rig.dir.Write("DA_MT3329_test.bin", AsText(rig.agent));
    rig.imagePath = rig.dir.Write("Telvora_FW_Temp.bin", AsText(rig.image));
    rig.Load();
    ASSERT_EQ(rig.Run(), 0);
    // Each agent piece: the echoes of two commands and of 256 bytes in runs,
    // and its checksum; each image packet: one write and one answer.
    const std::size_t pieces = 64, packets = 64;
    EXPECT_LE(rig.line.reads, pieces * (2 + 256 / 32 + 1) + packets + 100);
    EXPECT_LE(rig.line.writes, pieces * (2 + 256 / 32) + packets + 100);
}

TEST(OpenFlashEngine, TakesTheFastestSpeedBothSidesAccept) {
    struct Case {
        std::vector<std::uint32_t> agentSpeeds;
        std::set<std::uint32_t> hostSpeeds;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{460800, 230400}, {38400, 115200, 230400, 460800, 921600}, 460800},
        {{921600, 230400}, {38400, 115200, 230400, 460800}, 230400},
        {{}, {38400, 115200, 230400, 460800, 921600}, 115200},
        {{921600}, {38400, 115200}, 115200},
    };
    for (const auto& c : cases) {
        sim::BootFaults faults;
        faults.agentSpeeds = c.agentSpeeds;
        EngineRig rig(faults);
        rig.line.hostSpeeds = c.hostSpeeds;
        rig.Load();
        ASSERT_EQ(rig.Run(), 0) << c.expected;
        EXPECT_EQ(rig.line.bauds.back(), c.expected);
        rig.ExpectImageInFlash();
    }
}

TEST(OpenFlashEngine, ABoundedNumberOfResendsRecoversARefusedPacket) {
    sim::BootFaults faults;
    faults.nakPacket = 3;
    faults.nakTimes = 2;
    EngineRig rig(faults);
    rig.Load();
    ASSERT_EQ(rig.Run(), 0);
    rig.ExpectImageInFlash();
}

TEST(OpenFlashEngine, EveryFaultEndsTheDownloadWithItsOwnResultAndTheportClosed) {
    using Setup = std::function<void(sim::BootFaults&, sim::BootReport&)>;
    struct Case {
        const char* what;
        Setup setup;
        std::int32_t result;
        bool erased;
        const char* scatter = nullptr;
    };
    const Case cases[] = {
        {"no handshake", [](auto& f, auto&) { f.noHandshake = true; }, kDownloadNoHandshake, false},
        {"wrong checksum", [](auto& f, auto&) { f.badChecksumPiece = 1; },
         kDownloadChecksumMismatch, false},
        {"NAK on packet 5", [](auto& f, auto&) { f.nakPacket = 5; }, kDownloadPacketRefused, true},
        {"port vanishes at packet 4", [](auto& f, auto&) { f.vanishAtPacket = 4; },
         kDownloadPortLost, true},
        {"flash id 0xFF", [](auto& f, auto&) { f.unknownFlash = true; }, kDownloadUnknownFlash,
         false},
        {"implausible flash size", [](auto&, auto& r) { r.flashSize = 4096; },
         kDownloadReportBadFlashSize, false},
        // The region starts where the image no longer fits the reported flash.
        {"region past the flash", [](auto&, auto& r) { r.flashSize = 64 * 1024; },
         kDownloadImageTooLargeForFlash, false, "ROM 0x0000F800\n"},
        {"agent version 3", [](auto&, auto& r) { r.version = 0x0300; }, kDownloadReportBadVersion,
         false},
    };
    for (const auto& c : cases) {
        sim::BootFaults faults;
        sim::BootReport report;
        c.setup(faults, report);
        EngineRig rig(faults, report);
        if (c.scatter) rig.scatterPath = rig.dir.Write("scat.txt", c.scatter);
        rig.Load();
        const std::int32_t result = rig.Run();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_NE(result, 0) << c.what;
        rig.ExpectPortClosed();
        EXPECT_EQ(rig.line.model.Erases(), c.erased ? 1 : 0) << c.what;
        const auto flashReport = rig.engine.LastReport();
        ASSERT_TRUE(flashReport) << c.what;
        EXPECT_TRUE(flashReport->bootRomEntered) << c.what;
        // Without a handshake no agent runs: the logger stays in its boot ROM.
        EXPECT_EQ(flashReport->agentRan,
                  result != kDownloadNoHandshake && result != kDownloadChecksumMismatch)
            << c.what;
        if (!c.erased && rig.line.model.AgentStarted()) {
            // Nothing was erased: the logger is sent back to its firmware.
            EXPECT_EQ(rig.line.model.Restarts(), 1) << c.what;
        }
        EXPECT_TRUE(std::none_of(g_events.begin(), g_events.end(), [](const std::string& e) {
            return e == "image 100";
        })) << c.what;
    }
}

TEST(OpenFlashEngine, RefusesBeforeOpeningThePortWhatCannotWork) {
    {
        EngineRig rig;
        rig.Load();
        EXPECT_EQ(rig.Run(6), kDownloadPortOpenFailed);
        EXPECT_EQ(rig.line.opens, 0);
    }
    {
        EngineRig rig;
        rig.engine.CreateAgentHandle(&rig.hAgent);
        rig.engine.CreateDownloadHandle(&rig.hDownload);
        EXPECT_EQ(rig.Run(), kDownloadNoAgent);
        ASSERT_EQ(rig.engine.LoadAgentFile(rig.hAgent, rig.agentPath.c_str()), 0);
        EXPECT_EQ(rig.Run(), kDownloadNoScatter);
        ASSERT_EQ(rig.engine.LoadScatterFile(rig.hDownload, rig.scatterPath.c_str()), 0);
        EXPECT_EQ(rig.Run(), kDownloadNoImage);
        ASSERT_EQ(rig.engine.LoadImageFile(rig.hDownload, 0, rig.imagePath.c_str()), 0);
        // A scatter file loaded after the image still bounds it.
        const std::string tight = rig.dir.Write("tight.txt", "ROM 0x0 0x100\n");
        ASSERT_EQ(rig.engine.LoadScatterFile(rig.hDownload, tight.c_str()), 0);
        EXPECT_EQ(rig.Run(), kDownloadImageTooLargeForRegion);
        rig.engine.UnloadAgent(rig.hAgent);
        EXPECT_EQ(rig.Run(), kDownloadNoAgent);
        FlashHandle stale = rig.hAgent;
        rig.engine.DestroyAgentHandle(&stale);
        EXPECT_EQ(rig.Run(), kDownloadBadRecords);
        EXPECT_EQ(rig.line.opens, 0);
    }
    EngineRig rig;
    EXPECT_EQ(rig.engine.RunDownload(nullptr, nullptr, nullptr, nullptr, nullptr),
              kDownloadBadRecords);
}

TEST(OpenFlashEngine, BadFilesFailTheLoadTest) {
    EngineRig rig;
    rig.engine.CreateAgentHandle(&rig.hAgent);
    rig.engine.CreateDownloadHandle(&rig.hDownload);
    const auto agent = [&](const std::string& path) {
        return rig.engine.LoadAgentFile(rig.hAgent, path.c_str());
    };
    const auto scatter = [&](const std::string& path) {
        return rig.engine.LoadScatterFile(rig.hDownload, path.c_str());
    };
    const auto image = [&](const std::string& path) {
        return rig.engine.LoadImageFile(rig.hDownload, 0, path.c_str());
    };
    struct Case {
        const char* what;
        std::int32_t result;
        std::int32_t expected;
    };
    const std::string missing = (rig.dir.path() / "nothing.bin").string();
    const Case cases[] = {
        {"agent missing", agent(missing), kLoadFileMissing},
        {"agent path empty", agent(""), kLoadFileMissing},
        {"agent empty", agent(rig.dir.Write("e.bin", "")), kLoadFileEmpty},
        {"agent too large", agent(rig.dir.Write("big.bin", std::string(kMaxAgentBytes + 1, 'a'))),
         kLoadFileTooLarge},
        {"scatter missing", scatter(missing), kLoadFileMissing},
        {"scatter bad line", scatter(rig.dir.Write("s1.txt", "ROM 0x0\nRAM zero\n")),
         kLoadScatterInvalid},
        {"scatter without region", scatter(rig.dir.Write("s2.txt", "# none\n")),
         kLoadScatterNoRegion},
        {"scatter empty", scatter(rig.dir.Write("s3.txt", "")), kLoadScatterNoRegion},
        {"image too large", image(rig.dir.Write("i.bin", std::string(kMaxImageBytes + 1, 'i'))),
         kLoadFileTooLarge},
        {"image over region",
         (scatter(rig.dir.Write("s4.txt", "ROM 0x0 0x10\n")),
          image(rig.dir.Write("i2.bin", std::string(17, 'i')))),
         kLoadImageTooLargeForRegion},
        {"odd image padded into an even region",
         image(rig.dir.Write("i3.bin", std::string(15, 'i'))), 0},
        {"image index 1", rig.engine.LoadImageFile(rig.hDownload, 1, rig.imagePath.c_str()),
         kLoadBadIndex},
        {"unknown handle", rig.engine.LoadAgentFile(0x9999, rig.agentPath.c_str()), kLoadBadHandle},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
        EXPECT_EQ((c.result & 0xFF00) == 0, c.expected == 0) << c.what;
    }
    EXPECT_EQ(image(rig.dir.Write("max.bin", std::string(kMaxImageBytes, 'm'))),
              kLoadImageTooLargeForRegion);  // still the 0x10 region
    ASSERT_EQ(scatter(rig.scatterPath), 0);
    EXPECT_EQ(image(rig.dir.Write("max2.bin", std::string(kMaxImageBytes, 'm'))), 0);
}

}  // namespace
}  // namespace skylift::test
