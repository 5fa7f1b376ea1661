/*
 * Drives the dialog's flash methods against a library double that records its calls, and checks
 * the calls, flags, progress and status text that result. An update runs PrepareDownload, then
 * RunFlashDownload with the download handle, then ReleaseFlashHandles, which unloads what was
 * loaded and destroys both handles. Tests steer the double through its result fields, or hook into
 * the download to read the argument records and call the callbacks stored in them. The last test
 * swaps the double for UnavailableFlashLibrary.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "flash/flash_callbacks.h"
#include "flash/flash_records.h"
#include "flash/flash_tokens.h"
#include "flash/unavailable_flash_library.h"
#include "resources/resource_ids.h"
#include "support/dialog_fixture.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

// Gives the dialog a program folder and a staging path and makes it the global main dialog, so a
// test can call the flash methods directly.
class FlashBinding : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pMainDlg = rig.dlg.get();
        UseProgramDir(rig.dir.path() / "program");
        std::strcpy(rig.dlg->m_szStagingPath, StagingPath().c_str());
    }
    // Runs before the members are destroyed, so the global is cleared while the dialog still
    // exists.
    void TearDown() override { g_pMainDlg = nullptr; }

    void UseProgramDir(const fs::path& dir) {
        programDir = dir.string();
        fs::create_directories(dir);
        // Strictly less, because strcpy also writes the terminator. A failed ASSERT leaves this
        // helper before the copy can overrun the field.
        ASSERT_LT(programDir.size(), sizeof rig.dlg->m_szProgramDir);
        std::strcpy(rig.dlg->m_szProgramDir, programDir.c_str());
    }
    // The stream is a temporary, so the file is written and closed when the statement ends.
    void Touch(const std::string& name) { std::ofstream(fs::path(programDir) / name) << "x"; }
    std::string InProgram(const std::string& name) const {
        return programDir + kPathSeparator + name;
    }
    std::string StagingPath() const { return (rig.dir.path() / "Telvora_FW_Temp.bin").string(); }
    std::string Status() const { return rig.ui.GetItemText(IDC_STATUS_TEXT); }

    DialogRig rig;
    std::string programDir;
};

TEST_F(FlashBinding, OneUpdateCallsTheThirteenOperationsInOrderWithTheirArguments) {
    Touch("DA_MT3329_V4.bin");
    rig.dlg->m_nPort = 7;
    // Leftovers of an earlier run; the zeros checked after PrepareDownload prove that it resets
    // them.
    rig.ui.SetItemText(IDC_PERCENT_TEXT, "55%");
    rig.dlg->m_nProgress = 55;

    rig.dlg->PrepareDownload();
    EXPECT_EQ(Status(), "Initialize Download...");
    EXPECT_EQ(rig.ui.GetItemText(IDC_PERCENT_TEXT), "0%");
    EXPECT_EQ(rig.ui.ProgressRange(IDC_PROGRESS), std::make_pair(0, 100));
    EXPECT_EQ(rig.ui.ProgressPosition(IDC_PROGRESS), 0);
    EXPECT_EQ(rig.dlg->m_nProgress, 0);
    EXPECT_EQ(rig.dlg->RunFlashDownload(rig.dlg->m_hDownload), 1);
    rig.dlg->ReleaseFlashHandles();

    // The double numbers handles in creation order, so the agent is 1 and the download is 2. The
    // whole list is compared, so an added, missing or swapped call fails the test. Both unloads
    // have to come before the handles they use are destroyed.
    const std::vector<std::string> expected = {
        "create-agent 1",
        "create-download 2",
        "configure-agent 1 3072",
        "load-agent 1 " + InProgram("DA_MT3329_V4.bin"),
        "load-scatter 2 " + InProgram("scat.txt"),
        "configure-download 2 256",
        "load-image 2 0 " + StagingPath(),
        "configure-image 2 0 1",
        "run-download port 7",
        "unload-agent 1",
        "unload-image 2 0",
        "destroy-agent 1",
        "destroy-download 2",
    };
    EXPECT_EQ(rig.flash.Calls(), expected);
    // The ready flags keep the outcome of the loads even after ReleaseFlashHandles.
    EXPECT_EQ(rig.dlg->m_bAgentReady, 1);
    EXPECT_EQ(rig.dlg->m_bImageReady, 1);
    EXPECT_TRUE(rig.clock.Sleeps().empty());
}

TEST_F(FlashBinding, PrepareStartsFromFreshHandlesAndFlags) {
    rig.dlg->m_hAgent = 77;
    rig.dlg->m_hDownload = 78;
    rig.dlg->m_bAgentLoaded = 1;
    rig.dlg->m_bImageLoaded = 1;
    rig.dlg->m_flashOutWord = 0xDEAD;
    // With both loads failing, a loaded flag of 1 could only be the stale value planted above.
    rig.flash.agentLoadResult = 0x100;
    rig.flash.imageLoadResult = 0x100;
    rig.dlg->PrepareDownload();
    EXPECT_EQ(rig.dlg->m_hAgent, 1u);
    EXPECT_EQ(rig.dlg->m_hDownload, 2u);
    EXPECT_EQ(rig.dlg->m_bAgentLoaded, 0);
    EXPECT_EQ(rig.dlg->m_bImageLoaded, 0);
    EXPECT_EQ(rig.dlg->m_flashOutWord, 0u);
}

TEST_F(FlashBinding, LoadTestLooksAtBits8To15Only) {
    Touch("DA_MT3329_V4.bin");
    struct Case {
        std::int32_t result;
        int passes;
    };
    // A load passes when result & 0xFF00 is zero. 1000 is 0x3E8 and fails through its 0x03, while
    // 0x10000 has only higher bits set and passes. The sign plays no part: -0x10000 is 0xFFFF0000
    // and passes, -1 has all bits set and fails.
    const Case cases[] = {{0, 1},    {0xFF, 1},  {0x10000, 1}, {-0x10000, 1},
                          {1000, 0}, {0x100, 0}, {0xFF00, 0},  {-1, 0}};
    for (const auto& c : cases) {
        for (const bool agent : {true, false}) {
            // A new rig for each combination starts with no recorded calls and hands out handles 1
            // and 2 again.
            DialogRig fresh;
            g_pMainDlg = fresh.dlg.get();
            std::strcpy(fresh.dlg->m_szProgramDir, programDir.c_str());
            std::strcpy(fresh.dlg->m_szStagingPath, StagingPath().c_str());
            (agent ? fresh.flash.agentLoadResult : fresh.flash.imageLoadResult) = c.result;
            fresh.dlg->PrepareDownload();
            fresh.dlg->ReleaseFlashHandles();
            const auto& loaded = agent ? fresh.dlg->m_bAgentLoaded : fresh.dlg->m_bImageLoaded;
            const int ready = agent ? fresh.dlg->m_bAgentReady : fresh.dlg->m_bImageReady;
            EXPECT_EQ(loaded, c.passes) << c.result << (agent ? " agent" : " image");
            EXPECT_EQ(ready, c.passes) << c.result << (agent ? " agent" : " image");
            const auto calls = fresh.flash.Calls();
            // An unload is expected exactly when its load passed, so passes doubles as the
            // expected call count. The handles are destroyed in either case.
            const std::string unload = agent ? "unload-agent 1" : "unload-image 2 0";
            EXPECT_EQ(std::count(calls.begin(), calls.end(), unload), c.passes) << c.result;
            EXPECT_EQ(calls.back(), "destroy-download 2");
        }
    }
}

TEST_F(FlashBinding, DownloadResultDecidesAndOnlyResultOneWaits) {
    struct Case {
        std::int32_t result;
        int returned;
        std::vector<std::uint32_t> sleeps;
    };
    // Only result 0 counts as success and returns 1. Results 1, 2 and -1 all return 0, but 1 alone
    // adds a single sleep of 1500.
    const Case cases[] = {{0, 1, {}}, {1, 0, {1500}}, {2, 0, {}}, {-1, 0, {}}};
    for (const auto& c : cases) {
        DialogRig fresh;
        fresh.flash.downloadResult = c.result;
        // The planted 9s must read as zero after the run, whatever the library answers.
        fresh.dlg->m_flashOutWord = 9;
        fresh.dlg->m_flashOutRecord.fill(9);
        EXPECT_EQ(fresh.dlg->RunFlashDownload(5), c.returned) << c.result;
        EXPECT_EQ(fresh.dlg->m_nFlashResult, c.result);
        EXPECT_EQ(fresh.clock.Sleeps(), c.sleeps) << c.result;
        EXPECT_EQ(fresh.dlg->m_flashOutWord, 0u);
        EXPECT_EQ(fresh.dlg->m_flashOutRecord, FlashOutRecord{});
    }
}

TEST_F(FlashBinding, TheFirstAgentFileOfTheDirectorySearchIsUsed) {
    Touch("DA_MT3329_A.bin");
    Touch("DA_MT3329_B.bin");
    // Shares the prefix but not the extension, so the search must pass over it.
    Touch("DA_MT3329_.txt");
    // Directory order is unspecified, so neither A nor B can be fixed as the answer. The test
    // walks the same folder and expects the first .bin name it meets.
    std::string first;
    for (const auto& entry : fs::directory_iterator(programDir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".bin")) {
            first = name;
            break;
        }
    }
    rig.dlg->LoadDownloadAgent();
    EXPECT_EQ(rig.flash.agentPath, InProgram(first));
    EXPECT_EQ(std::string(rig.dlg->m_szAgentPath), InProgram(first));
}

TEST_F(FlashBinding, WithoutAnAgentFileTheUnchangedPathIsLoaded) {
    rig.flash.agentLoadResult = 0x0101;  // what a library answers for a file it cannot open
    rig.dlg->PrepareDownload();
    EXPECT_EQ(rig.flash.agentPath, "");
    EXPECT_EQ(rig.dlg->m_bAgentLoaded, 0);
    EXPECT_EQ(rig.dlg->m_bAgentReady, 0);
    // The two loads are independent: the image becomes ready although the agent failed.
    EXPECT_EQ(rig.dlg->m_bImageReady, 1);

    // When the search finds nothing, m_szAgentPath stays as it was and the load is still
    // attempted, so the earlier path reaches the library.
    std::strcpy(rig.dlg->m_szAgentPath, "/earlier/DA_MT3329_old.bin");
    rig.dlg->LoadDownloadAgent();
    EXPECT_EQ(rig.flash.agentPath, "/earlier/DA_MT3329_old.bin");
}

TEST_F(FlashBinding, RecordsCarryThePortHandlesCallbacksAndDialog) {
    // Too large for one byte, so the port record must carry 0x10A & 0xFF, which is 0x0A.
    rig.dlg->m_nPort = 0x10A;
    rig.dlg->m_hAgent = 0x4411;
    bool ran = false;
    // The hook runs inside the library call and receives references to the records handed over, so
    // kAgentSelf can be compared with the address of agent itself.
    rig.flash.onDownload = [&](FlashPortSettings& port, FlashAgentArgs& agent,
                               FlashImageArgs& image) {
        ran = true;
        EXPECT_EQ(port[0], 0x0A);
        const auto field = [](const auto& r, std::size_t at) {
            return ReadRecordWord(r.data(), at);
        };
        EXPECT_EQ(field(agent, flash_field::kAgentHandle), 0x4411u);
        EXPECT_EQ(field(image, flash_field::kImageHandle), 0x5522u);
        // A record word has 32 bits and may be too narrow for a pointer, so pointers are stored as
        // tokens and have to be resolved before they are compared.
        const auto dialog = reinterpret_cast<std::uintptr_t>(rig.dlg.get());
        for (std::size_t at :
             {flash_field::kAgentInitCompanion, flash_field::kAgentProgressCompanion})
            EXPECT_EQ(ResolveFlashToken(field(agent, at)), dialog);
        for (std::size_t at :
             {flash_field::kImageInitCompanion, flash_field::kImageProgressCompanion})
            EXPECT_EQ(ResolveFlashToken(field(image, at)), dialog);
        EXPECT_EQ(ResolveFlashToken(field(agent, flash_field::kAgentSelf)),
                  reinterpret_cast<std::uintptr_t>(&agent));
        EXPECT_EQ(ResolveFlashToken(field(agent, flash_field::kAgentInit)),
                  reinterpret_cast<std::uintptr_t>(&AgentInitCallback));
        EXPECT_EQ(ResolveFlashToken(field(agent, flash_field::kAgentProgress)),
                  reinterpret_cast<std::uintptr_t>(&AgentProgressCallback));
        EXPECT_EQ(ResolveFlashToken(field(image, flash_field::kImageInit)),
                  reinterpret_cast<std::uintptr_t>(&ImageInitCallback));
        EXPECT_EQ(ResolveFlashToken(field(image, flash_field::kImageProgress)),
                  reinterpret_cast<std::uintptr_t>(&ImageProgressCallback));
    };
    EXPECT_EQ(rig.dlg->RunFlashDownload(0x5522), 1);
    // Without this, a hook that was never called would let the test pass with none of its checks
    // made.
    EXPECT_TRUE(ran);
}

TEST_F(FlashBinding, CallbacksReachedThroughTheRecordsMoveProgressAndStatus) {
    struct Step {
        bool agent;
        bool init;
        std::uint32_t percent;
        const char* shown;
        const char* status;
    };
    // 356 is 0x164 and shows as 100%, its low byte 0x64. 200 fits in a byte and shows as 200%, so
    // there is no cap at 100.
    const Step steps[] = {
        {true, true, 0, "0%", "Initialize Download Agent(DA_v4.0.3.bin)..."},
        {true, false, 42, "42%", "Download Download Agent(DA_v4.0.3.bin)..."},
        {false, true, 0, "0%", "Initialize Download Firmware..."},
        {false, false, 356, "100%", "Download and Update Firmware..."},
        {false, false, 200, "200%", "Download and Update Firmware..."},
    };
    rig.flash.onDownload = [&](FlashPortSettings&, FlashAgentArgs& agent, FlashImageArgs& image) {
        for (const auto& s : steps) {
            const std::uint8_t* r = s.agent ? agent.data() : image.data();
            const std::size_t at =
                s.agent ? (s.init ? flash_field::kAgentInit : flash_field::kAgentProgress)
                        : (s.init ? flash_field::kImageInit : flash_field::kImageProgress);
            // In all four pairs the companion word directly follows its callback word.
            const std::size_t companionAt = at + 4;
            const std::uintptr_t address = ResolveFlashToken(ReadRecordWord(r, at));
            // A failed ASSERT returns from this lambda only, which is enough to keep a null
            // address from being called.
            ASSERT_NE(address, 0u);
            // Passed on unresolved, just as the record holds it.
            const std::uint32_t companion = ReadRecordWord(r, companionAt);
            std::int32_t result = -1;
            if (s.init) {
                result = reinterpret_cast<FlashInitCallback>(address)(companion);
            } else {
                result =
                    reinterpret_cast<FlashProgressCallback>(address)(s.percent, 1, 2, companion);
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(rig.ui.GetItemText(IDC_PERCENT_TEXT), s.shown);
            EXPECT_EQ(rig.ui.GetItemText(IDC_STATUS_TEXT), s.status);
        }
    };
    rig.dlg->RunFlashDownload(2);
    // Both values stay at the last step's 200 after the download returns; neither is clamped to
    // 100.
    EXPECT_EQ(rig.ui.ProgressPosition(IDC_PROGRESS), 200);
    EXPECT_EQ(rig.dlg->m_nProgress, 200);
}

TEST_F(FlashBinding, PathsThatWouldNotFitAreNeverCutButFailTheLoad) {
    // Program folders whose agent path is exactly 255 characters, and one more.
    struct Case {
        std::size_t agentPathLength;
        bool loads;
    };
    for (const Case c : {Case{255, true}, Case{256, false}, Case{300, false}}) {
        DialogRig fresh;
        g_pMainDlg = fresh.dlg.get();
        const std::string name = "DA_MT3329_X.bin";
        fs::path dir = fresh.dir.path();
        // The 1 is the path separator. With the 15-character name, a path of 255 needs a folder of
        // 239 characters, 256 needs 240 and 300 needs 284, which takes the branch for an oversized
        // folder.
        const std::size_t dirLength = c.agentPathLength - 1 - name.size();
        if (dirLength > 255) {
            // The folder itself no longer fits its own field: use a cut one.
            std::memset(fresh.dlg->m_szProgramDir, 'd', sizeof fresh.dlg->m_szProgramDir);
        } else {
            // Adds folders of at most 100 characters, plus one for each separator, until the
            // length is exact. From 30 characters towards 239 it goes to 131, then 232, then adds
            // 6 and a separator. The 100 keeps each name within common file system limits.
            while (dir.string().size() + 1 < dirLength) {
                const std::size_t room = dirLength - dir.string().size() - 1;
                dir /= std::string(std::min<std::size_t>(room, 100), 'p');
            }
            ASSERT_EQ(dir.string().size(), dirLength);
            fs::create_directories(dir);
            std::ofstream(dir / name) << "x";
            std::strcpy(fresh.dlg->m_szProgramDir, dir.string().c_str());
        }
        fresh.dlg->LoadDownloadAgent();
        fresh.dlg->LoadScatterFile();
        const auto calls = fresh.flash.Calls();
        const bool loaded = std::any_of(calls.begin(), calls.end(), [](const std::string& s) {
            return s.starts_with("load-agent");
        });
        EXPECT_EQ(loaded, c.loads) << c.agentPathLength;
        EXPECT_EQ(fresh.dlg->m_bAgentLoaded, c.loads ? 1 : 0);
        EXPECT_EQ(fresh.dlg->m_bAgentReady, c.loads ? 1 : 0);
        // strnlen returns 256 when it finds no terminator, so the path must be a complete string
        // even after a refused load.
        EXPECT_LT(strnlen(fresh.dlg->m_szAgentPath, 256), 256u);
        if (c.loads) {
            EXPECT_EQ(fresh.flash.agentPath.size(), 255u);
        }
        EXPECT_LT(strnlen(fresh.dlg->m_szScatterPath, 256), 256u);
    }
}

TEST_F(FlashBinding, AnUnterminatedStagingPathIsNotHandedOver) {
    // Overwrites the terminator too, so a plain string read would run past the field.
    std::memset(rig.dlg->m_szStagingPath, 'z', sizeof rig.dlg->m_szStagingPath);
    rig.dlg->PrepareDownload();
    const auto calls = rig.flash.Calls();
    // The load must be left out altogether: no shortened path may reach the library either.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& s) { return s.starts_with("load-image"); }),
              0);
    EXPECT_EQ(rig.dlg->m_bImageReady, 0);
    EXPECT_EQ(rig.dlg->m_bImageLoaded, 0);
}

}  // namespace
}  // namespace skylift::test

namespace skylift::test {
namespace {

TEST(UnavailableFlashLibrary, ARefusedLibraryEndsEveryUpdateAsAFailure) {
    DialogRig rig;
    UnavailableFlashLibrary refused;
    // A second dialog that shares the rig's other services and replaces only the flash library.
    CSkyliftDlg dlg(
        DialogPlatform{rig.ui, rig.clock, rig.serial, rig.registry, refused, rig.ports});
    dlg.DoDataExchange();
    std::ofstream(rig.dir.path() / "program" / "DA_MT3329_A.bin") << "x";
    std::strcpy(dlg.m_szProgramDir, (rig.dir.path() / "program").string().c_str());
    dlg.PrepareDownload();
    EXPECT_EQ(dlg.m_bAgentReady, 0);
    EXPECT_EQ(dlg.m_bImageReady, 0);
    // Running with nothing ready must come back as an ordinary failure, and the release after it
    // must cope with whatever handles the refused library left.
    EXPECT_EQ(dlg.RunFlashDownload(dlg.m_hDownload), 0);
    dlg.ReleaseFlashHandles();
}

}  // namespace
}  // namespace skylift::test
