#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "dialog/firmware_image.h"
#include "dialog/skylift_dlg.h"
#include "framework/trace.h"
#include "platform/new_file.h"
#include "platform/owned_file.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift {

namespace {

constexpr std::size_t kPathBuffer = 256;
constexpr char kStagingName[] = "Telvora_FW_Temp.bin";

// Copies the path up to (not including) its last separator, scanning back at
// most 256 characters; the folder is empty when there is no separator.
void DeriveFolder(const char* path, char* folder) {
    std::memset(folder, 0, kPathBuffer);
    const std::size_t length = std::strlen(path);
    std::size_t examined = 0;
    for (std::size_t i = length; i > 0 && examined < kPathBuffer; --i, ++examined) {
        if (path[i - 1] == kPathSeparator) {
            std::memcpy(folder, path, i - 1);
            return;
        }
    }
}

// Whether two paths name the same file (or would, once the second exists).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto canonicalA = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    const auto canonicalB = std::filesystem::weakly_canonical(b, error);
    if (error) return false;
#ifdef _WIN32
    // Windows file names ignore letter case.
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(canonicalA.string()) == lower(canonicalB.string());
#else
    return canonicalA == canonicalB;
#endif
}

// Inputs that cannot be checked soundly, found before anything is opened for
// writing, so the chosen image is never emptied or deleted; the staging path is
// made on the way.
std::optional<ImageRefusal> PathRefusal(const std::string& chosenPath,
                                        const char (&imagePath)[kPathBuffer],
                                        const char (&imageDir)[kPathBuffer],
                                        char (&stagingPath)[kPathBuffer]) {
    const bool pathFits = chosenPath.size() < kPathBuffer || chosenPath == imagePath;
    if (!pathFits) return ImageRefusal::PathTooLong;
#ifdef _WIN32
    // No Windows name holds '?': the system put it where its code page has no
    // character, and no file of that name can be opened.
    if (std::strchr(imagePath, '?') != nullptr) return ImageRefusal::NameNotInCodePage;
#endif
    if (std::strchr(imagePath, kPathSeparator) == nullptr) return ImageRefusal::NoFolder;
    const int stagingLength = std::snprintf(stagingPath, sizeof stagingPath, "%s%c%s", imageDir,
                                            kPathSeparator, kStagingName);
    if (stagingLength < 0 || static_cast<std::size_t>(stagingLength) >= sizeof stagingPath) {
        stagingPath[0] = '\0';
        return ImageRefusal::StagingPathTooLong;
    }
    if (SameFile(imagePath, stagingPath)) return ImageRefusal::ImageIsStaging;
    // Another update's copy is neither removed nor replaced.
    if (FileHeldElsewhere(stagingPath)) return ImageRefusal::StagingInUse;
    return std::nullopt;
}

// Whatever stands under the staging name (a link, a device, an old copy) goes,
// never what it points to; a folder of that name is the user's and stays.
void RemoveStaging(const char* stagingPath) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(stagingPath, error)))
        std::filesystem::remove(stagingPath, error);
}

// The body written and the file closed; the system's reason where either fails.
std::optional<std::string> WriteAndClose(OwnedFile staging, const unsigned char* body,
                                         std::size_t length) {
    std::optional<std::string> failure;
    const bool written =
        std::fwrite(body, 1, length, staging.get()) == length && std::fflush(staging.get()) == 0;
    if (!written) failure = std::strerror(errno);
    const bool closed = std::fclose(staging.release()) == 0;
    if (written && !closed) failure = std::strerror(errno);
    return failure;
}

}  // namespace

void CSkyliftDlg::OnSelectRomFile() {
    Framework& ui = m_platform.ui;
    FileDialogOptions options;
    options.open = true;
    // The filter offers only *.bin, so a typed name without extension means a .bin file.
    options.defaultExtension = "bin";
    options.initialName = "*.bin";
    options.flags = 0;
    options.filter = "Telvora R-5300X Firmware (*.bin)|*.bin|";
    const std::optional<std::string> chosen = ui.RunFileDialog(options);
    if (!chosen) return;

    ui.UpdateWindow();
    m_strImagePath = *chosen;
    m_fileEdit.SetWindowText(m_strImagePath);
    // A longer path is cut here and refused by the image check.
    std::snprintf(m_szImagePath, sizeof m_szImagePath, "%s", m_strImagePath.c_str());
    DeriveFolder(m_szImagePath, m_szImageDir);

    char programPath[kPathBuffer] = {};
    std::snprintf(programPath, sizeof programPath, "%s", ui.ModuleFileName().c_str());
    DeriveFolder(programPath, m_szProgramDir);
}

void CSkyliftDlg::CheckFirmwareImage(int& result) {
    result = 1;
    m_report.imageRefusal = ImageRefusal::None;
    m_report.imageStatus = ImageStatus::CannotOpen;
    m_report.imageFailure.clear();
    auto refuse = [this, &result](ImageRefusal why) {
        m_report.imageRefusal = why;
        result = 0;
        Trace(std::string("image refused: ") + DescribeImageRefusal(why) +
              (why == ImageRefusal::ImageNotGood
                   ? std::string(" (") + DescribeImageStatus(m_report.imageStatus) + ")"
                   : std::string()));
    };

    if (const auto why = PathRefusal(m_strImagePath, m_szImagePath, m_szImageDir, m_szStagingPath))
        return refuse(*why);

    std::unique_ptr<unsigned char[]> body(new unsigned char[kMaxImageBody]);
    const ImageReading reading = ReadFirmwareImage(m_szImagePath, body.get());
    m_report.imageStatus = reading.status;
    m_report.imageFailure = reading.failure;
    if (reading.status != ImageStatus::Good) {
        RemoveStaging(m_szStagingPath);
        return refuse(ImageRefusal::ImageNotGood);
    }

    RemoveStaging(m_szStagingPath);
    // Made anew: a link planted under the name in the meantime is not followed.
    OwnedFile staging(CreateNewFile(m_szStagingPath));
    if (!staging) {
        m_report.imageFailure = std::strerror(errno);
        return refuse(ImageRefusal::StagingNotCreated);
    }
    // Held until the update deletes it: the next update in this folder keeps off.
    m_stagingHold = HoldFile(staging.get(), m_szStagingPath);
    if (const auto failure = WriteAndClose(std::move(staging), body.get(), reading.bodySize)) {
        m_report.imageFailure = *failure;
        RemoveStaging(m_szStagingPath);
        m_stagingHold.reset();
        return refuse(ImageRefusal::StagingNotWritten);
    }
}

std::string CSkyliftDlg::ImageRefusalText() const {
    Framework& ui = m_platform.ui;
    // The system's reason where it gave one, else its code's own words.
    const std::string reason = m_report.imageFailure.empty()
                                   ? DescribeImageStatus(m_report.imageStatus)
                                   : m_report.imageFailure;
    switch (m_report.imageRefusal) {
        case ImageRefusal::PathTooLong:
            return ui.LoadString(IDS_IMAGE_PATH_TOO_LONG);
        case ImageRefusal::NoFolder:
            return ui.LoadString(IDS_IMAGE_NO_FOLDER);
        case ImageRefusal::StagingPathTooLong:
            return ui.LoadString(IDS_STAGING_PATH_TOO_LONG);
        case ImageRefusal::ImageIsStaging:
            return ui.LoadString(IDS_IMAGE_IS_STAGING);
        case ImageRefusal::NameNotInCodePage:
            return ui.LoadString(IDS_IMAGE_NAME_NOT_IN_CODE_PAGE);
        case ImageRefusal::StagingNotCreated:
            return FormatText(ui.LoadString(IDS_STAGING_NOT_CREATED), m_report.imageFailure);
        case ImageRefusal::StagingNotWritten:
            return FormatText(ui.LoadString(IDS_STAGING_NOT_WRITTEN), m_report.imageFailure);
        case ImageRefusal::StagingInUse:
            return ui.LoadString(IDS_STAGING_IN_USE);
        case ImageRefusal::ImageNotGood:
            if (m_report.imageStatus == ImageStatus::CannotOpen)
                return FormatText(ui.LoadString(IDS_IMAGE_CANNOT_OPEN), reason);
            if (m_report.imageStatus == ImageStatus::ReadFailed)
                return FormatText(ui.LoadString(IDS_IMAGE_CANNOT_READ), reason);
            break;
        case ImageRefusal::None:
            break;
    }
    // What the image holds is wrong: too short, too long, or a trailer that does not match.
    return ui.LoadString(IDS_BAD_IMAGE);
}

}  // namespace skylift
