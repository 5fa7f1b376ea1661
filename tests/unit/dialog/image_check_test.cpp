#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "resources/resource_ids.h"
#include "support/dialog_fixture.h"
#include "support/file_utils.h"
#include "support/firmware_image.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

constexpr char kStaging[] = "Telvora_FW_Temp.bin";

// A path written with '/' in the platform's own separators, on a drive on Windows.
std::string Native(std::string path) {
    for (auto& c : path)
        if (c == '/') c = kPathSeparator;
#ifdef _WIN32
    if (!path.empty() && path[0] == kPathSeparator) path = "C:" + path;
#endif
    return path;
}

struct ImageRig : DialogRig {
    fs::path folder = dir.path() / "fw";
    ImageRig() { fs::create_directories(folder); }

    void Choose(const std::string& path) {
        ui.SetFileDialogAnswer(path);
        dlg->OnSelectRomFile();
    }
    int Check() {
        int result = 1;
        dlg->CheckFirmwareImage(result);
        return result;
    }
    fs::path Staging() const { return folder / kStaging; }
};

struct CheckCase {
    const char* name;
    std::function<std::string()> imageBytes;
    int expected;
    std::size_t stagingSize;  // when passed
};

class ImageCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheckTable, VerdictStagingAndImageUntouched) {
    const CheckCase& c = GetParam();
    ImageRig rig;
    const std::string bytes = c.imageBytes();
    const std::string image = rig.dir.Write("fw/r1.bin", bytes);
    // A staging file left by an earlier check must be replaced or removed.
    rig.dir.Write(std::string("fw/") + kStaging, "stale staging content");

    rig.Choose(image);
    EXPECT_EQ(rig.Check(), c.expected);

    EXPECT_EQ(ReadFileBytes(image), bytes) << "the chosen image must never change";
    if (c.expected == 1) {
        const auto staging = ReadFileBytes(rig.Staging());
        ASSERT_TRUE(staging.has_value());
        EXPECT_EQ(staging->size(), c.stagingSize);
        EXPECT_EQ(*staging, bytes.substr(0, bytes.size() - 4));
    } else {
        EXPECT_FALSE(fs::exists(rig.Staging())) << "a failed check leaves no staging file";
    }
}

const std::string kBody = RandomBody(1000, 3);

INSTANTIATE_TEST_SUITE_P(
    Images, ImageCheckTable,
    ::testing::Values(
        CheckCase{"GoodImage", [] { return ImageOf(kBody); }, 1, 1000},
        // A trailer alone: the CRC-32 of no bytes is 0, so the check passes with an
        // empty staging file.
        CheckCase{"FourZeroBytesPassWithAnEmptyBody", [] { return std::string(4, '\0'); }, 1, 0},
        CheckCase{"FourBytesOtherThanZeroFail", [] { return std::string(4, '\1'); }, 0, 0},
        CheckCase{"LargestBody", [] { return ImageOf(RandomBody(819200, 5)); }, 1, 819200},
        CheckCase{"BodyOneByteTooLong", [] { return ImageOf(RandomBody(819201, 5)); }, 0, 0},
        CheckCase{"TrailerMostSignificantByteFirst",
                  [] { return kBody + Trailer(Crc32(1000, kBody.data()), true); }, 0, 0},
        CheckCase{"OneBodyBitFlipped",
                  [] {
                      std::string image = ImageOf(kBody);
                      image[500] = static_cast<char>(image[500] ^ 0x10);
                      return image;
                  },
                  0, 0},
        CheckCase{"ThreeBytes", [] { return std::string(3, '\0'); }, 0, 0},
        CheckCase{"Empty", [] { return std::string(); }, 0, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

TEST(ImageCheck, MissingImageFailsAndRemovesAStaleStagingFile) {
    ImageRig rig;
    rig.dir.Write(std::string("fw/") + kStaging, "stale");
    rig.Choose((rig.folder / "missing.bin").string());
    EXPECT_EQ(rig.Check(), 0);
    EXPECT_FALSE(fs::exists(rig.Staging()));
}

TEST(ImageCheck, TheStagingFileChosenAsImageIsRefusedAndKept) {
    ImageRig rig;
    const std::string bytes = ImageOf(kBody);  // even a valid image
    const std::string image = rig.dir.Write(std::string("fw/") + kStaging, bytes);
    rig.Choose(image);
    EXPECT_EQ(rig.Check(), 0);
    EXPECT_EQ(ReadFileBytes(image), bytes);
}

TEST(ImageCheck, StagingThatCannotBeCreatedFails) {
    ImageRig rig;
    const std::string image = rig.dir.Write("fw/r1.bin", ImageOf(kBody));
    fs::create_directory(rig.Staging());  // a folder in its place: cannot be opened for writing
    rig.Choose(image);
    EXPECT_EQ(rig.Check(), 0);
    EXPECT_EQ(ReadFileBytes(image), ImageOf(kBody));
    EXPECT_TRUE(fs::is_directory(rig.Staging())) << "a folder of that name is not deleted";
}

#ifndef _WIN32
TEST(ImageCheck, StagingThatCannotBeWrittenWholeFailsAndIsRemoved) {
    ImageRig rig;
    const std::string body = RandomBody(5000, 4);
    const std::string image = rig.dir.Write("fw/r1.bin", ImageOf(body));
    rig.Choose(image);
    // Files of this process may grow to 1000 bytes only, as on a nearly full disk.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = rig.Check();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.dlg->m_report.imageRefusal, ImageRefusal::StagingNotWritten);
    EXPECT_FALSE(fs::exists(fs::symlink_status(rig.Staging())));
    EXPECT_EQ(ReadFileBytes(image), ImageOf(body));
}

TEST(ImageCheck, ALinkOrDeviceUnderTheStagingNameIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& staging, const fs::path& victim)> plant;
    };
    const Case cases[] = {
        {"link to a file",
         [](auto& staging, auto& victim) { fs::create_symlink(victim, staging); }},
        {"dangling link",
         [](auto& staging, auto& victim) {
             fs::create_symlink(victim.string() + ".gone", staging);
         }},
        {"link to a device",
         [](auto& staging, auto&) { fs::create_symlink("/dev/null", staging); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRig rig;
        const std::string image = rig.dir.Write("fw/r1.bin", ImageOf(kBody));
        const fs::path victim = rig.dir.Write("victim.txt", "the owner's notes");
        c.plant(rig.Staging(), victim);
        rig.Choose(image);

        EXPECT_EQ(rig.Check(), 1);
        EXPECT_EQ(ReadFileBytes(victim), "the owner's notes");
        EXPECT_FALSE(fs::exists(victim.string() + ".gone"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(rig.Staging())));
        EXPECT_EQ(ReadFileBytes(rig.Staging()), kBody);
    }
}
#endif

TEST(ImageCheck, AFolderChosenAsImageFails) {
    ImageRig rig;
    fs::create_directories(rig.folder / "sub.bin");
    rig.Choose((rig.folder / "sub.bin").string());
    EXPECT_EQ(rig.Check(), 0);
}

TEST(ImageCheck, PathOver255CharactersFailsWithoutOverrun) {
    ImageRig rig;
    fs::path deep = rig.folder;
    while (deep.string().size() < 300) deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const std::string image = (deep / "r1.bin").string();
    rig.dir.Write(fs::relative(image, rig.dir.path()).string(), ImageOf(kBody));
    rig.Choose(image);
    EXPECT_EQ(rig.ui.GetItemText(IDC_FILE_EDIT), image);
    EXPECT_EQ(std::string(rig.dlg->m_szImagePath).size(), 255u);
    EXPECT_EQ(rig.Check(), 0);
    EXPECT_FALSE(fs::exists(deep / kStaging));
}

TEST(ImageCheck, StagingPathOver255CharactersFails) {
    ImageRig rig;
    fs::path deep = rig.folder;
    // The image path fits, the staging path beside it would not.
    while (deep.string().size() < 240) deep /= std::string(10, 'd');
    fs::create_directories(deep);
    const std::string image = (deep / "r1.bin").string();
    ASSERT_LT(image.size(), 256u);
    rig.dir.Write(fs::relative(image, rig.dir.path()).string(), ImageOf(kBody));
    rig.Choose(image);
    EXPECT_EQ(rig.Check(), 0);
    EXPECT_EQ(ReadFileBytes(image), ImageOf(kBody));
}

TEST(ImageCheck, PathWithoutSeparatorFails) {
    ImageRig rig;
    rig.Choose("r1.bin");
    EXPECT_EQ(rig.Check(), 0);
}

TEST(SelectRomFile, OffersOnlyBinFilesAndDerivesTheFolders) {
    ImageRig rig;
    rig.Choose(Native("/long/folder/name/fw/r1.bin"));
    const auto options = rig.ui.LastFileDialog();
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->open);
    EXPECT_EQ(options->initialName, "*.bin");
    EXPECT_EQ(options->filter, "Telvora R-5300X Firmware (*.bin)|*.bin|");
    EXPECT_EQ(options->flags, 0u);
    EXPECT_EQ(std::string(rig.dlg->m_szImageDir), Native("/long/folder/name/fw"));
    EXPECT_EQ(std::string(rig.dlg->m_szProgramDir), (rig.dir.path() / "program").string());

    // A shorter folder afterwards leaves nothing of the longer one behind.
    rig.Choose(Native("/fw/r2.bin"));
    EXPECT_EQ(std::string(rig.dlg->m_szImagePath), Native("/fw/r2.bin"));
    EXPECT_EQ(std::string(rig.dlg->m_szImageDir), Native("/fw"));
    EXPECT_EQ(std::string(rig.dlg->m_szImageDir, sizeof rig.dlg->m_szImageDir).find("name"),
              std::string::npos);
}

TEST(SelectRomFile, AFileInTheRootGivesAnEmptyFolderAndARootStagingPath) {
    ImageRig rig;
    rig.Choose(Native("/r1.bin"));
    // "C:" on Windows; nothing before the root's separator elsewhere.
    EXPECT_EQ(std::string(rig.dlg->m_szImageDir),
              Native("/r1.bin").substr(0, Native("/r1.bin").size() - 7));
    rig.Check();
    EXPECT_EQ(std::string(rig.dlg->m_szStagingPath), Native("/Telvora_FW_Temp.bin"));
}

TEST(SelectRomFile, CancelKeepsTheEarlierChoice) {
    ImageRig rig;
    const std::string chosen = Native("/fw/r1.bin");
    rig.Choose(chosen);
    rig.ui.SetFileDialogAnswer(std::nullopt);
    rig.dlg->OnSelectRomFile();
    EXPECT_EQ(rig.dlg->m_strImagePath, chosen);
    EXPECT_EQ(std::string(rig.dlg->m_szImagePath), chosen);
    EXPECT_EQ(std::string(rig.dlg->m_szImageDir), Native("/fw"));
    EXPECT_EQ(rig.ui.GetItemText(IDC_FILE_EDIT), chosen);
}

}  // namespace
}  // namespace skylift::test
