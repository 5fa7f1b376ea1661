// The dialog's side of the flash library: handles, the three files, the
// download with its callbacks, and the release.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "dialog/skylift_dlg.h"
#include "flash/flash_callbacks.h"
#include "flash/flash_records.h"
#include "flash/flash_tokens.h"
#include "resources/resource_ids.h"

namespace skylift {

namespace {

constexpr std::size_t kPathField = 256;

bool PassesLoadTest(std::int32_t result) {
    return (static_cast<std::uint32_t>(result) & 0xFF00u) == 0;
}

// The text of a path field, or nothing when it lacks its terminator.
std::optional<std::string> FieldText(const char (&field)[kPathField]) {
    const std::size_t length = strnlen(field, kPathField);
    if (length == kPathField) return std::nullopt;
    return std::string(field, length);
}

// folder + separator + name into a path field; a path that would not fit leaves
// the field empty and returns false, so no cut-off path reaches the library.
bool SetPathField(char (&field)[kPathField], const std::string& folder, const std::string& name) {
    const int n =
        std::snprintf(field, kPathField, "%s%c%s", folder.c_str(), kPathSeparator, name.c_str());
    if (n < 0 || static_cast<std::size_t>(n) >= kPathField) {
        field[0] = '\0';
        return false;
    }
    return true;
}

template <class F>
std::uintptr_t AddressOf(F* function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

}  // namespace

void CSkyliftDlg::PrepareDownload() {
    FlashLibrary& flash = Platform().flash;
    m_statusText.SetWindowText(Ui().LoadString(IDS_INIT_DOWNLOAD));

    m_hAgent = 0;
    m_hDownload = 0;
    m_bAgentLoaded = 0;
    m_bImageLoaded = 0;
    m_flashOutWord = 0;

    m_nProgress = 0;
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d%%", m_nProgress);
    m_percentText.SetWindowText(percent);

    flash.CreateAgentHandle(&m_hAgent);
    flash.CreateDownloadHandle(&m_hDownload);

    LoadDownloadAgent();
    LoadScatterFile();

    flash.ConfigureDownload(m_hDownload, 256);
    // An unterminated staging path is never handed over: the load counts as failed.
    std::int32_t result = 0x0100;
    if (FieldText(m_szStagingPath)) result = flash.LoadImageFile(m_hDownload, 0, m_szStagingPath);
    flash.ConfigureImage(m_hDownload, 0, 1);
    if (PassesLoadTest(result)) {
        m_bImageLoaded = 1;
        m_bImageReady = 1;
    }
}

void CSkyliftDlg::LoadDownloadAgent() {
    FlashLibrary& flash = Platform().flash;
    const std::optional<std::string> programDir = FieldText(m_szProgramDir);

    bool pathOk = FieldText(m_szAgentPath).has_value();
    if (!programDir) {
        m_szAgentPath[0] = '\0';
        pathOk = false;
    } else if (std::optional<std::string> name =
                   Ui().FindFirstFile(*programDir + kPathSeparator + "DA_MT3329_*.bin")) {
        pathOk = SetPathField(m_szAgentPath, *programDir, *name);
    }

    flash.ConfigureAgent(m_hAgent, 3072);
    if (!pathOk) return;
    const std::int32_t result = flash.LoadAgentFile(m_hAgent, m_szAgentPath);
    if (PassesLoadTest(result)) {
        m_bAgentLoaded = 1;
        m_bAgentReady = 1;
    }
}

void CSkyliftDlg::LoadScatterFile() {
    const std::optional<std::string> programDir = FieldText(m_szProgramDir);
    // Without a whole path the library gets no scatter file, and its download fails.
    if (!programDir || !SetPathField(m_szScatterPath, *programDir, "scat.txt")) {
        m_szScatterPath[0] = '\0';
        return;
    }
    Platform().flash.LoadScatterFile(m_hDownload, m_szScatterPath);
}

int CSkyliftDlg::RunFlashDownload(FlashHandle download) {
    FlashPortSettings port;
    FlashAgentArgs agentArgs;
    FlashImageArgs imageArgs;
    m_flashOutRecord.fill(0);
    m_flashOutWord = 0;

    // Tokens live for the call only (see flash/flash_tokens.h).
    const FlashTokenScope dialog(reinterpret_cast<std::uintptr_t>(this));
    const FlashTokenScope agentInit(AddressOf(&AgentInitCallback));
    const FlashTokenScope agentProgress(AddressOf(&AgentProgressCallback));
    const FlashTokenScope imageInit(AddressOf(&ImageInitCallback));
    const FlashTokenScope imageProgress(AddressOf(&ImageProgressCallback));
    const FlashTokenScope agentSelf(reinterpret_cast<std::uintptr_t>(&agentArgs));

    BuildFlashPortSettings(port, m_nPort);
    BuildFlashAgentArgs(agentArgs, m_hAgent,
                        {agentInit.token(), agentProgress.token(), dialog.token()},
                        agentSelf.token());
    BuildFlashImageArgs(imageArgs, download,
                        {imageInit.token(), imageProgress.token(), dialog.token()});

    const std::int32_t result = Platform().flash.RunDownload(&port, &agentArgs, &imageArgs,
                                                             &m_flashOutWord, &m_flashOutRecord);
    m_nFlashResult = result;
    if (result == 1) GetClock().SleepMs(1500);
    return result == 0 ? 1 : 0;
}

void CSkyliftDlg::ReleaseFlashHandles() {
    FlashLibrary& flash = Platform().flash;
    if (m_bAgentLoaded == 1) flash.UnloadAgent(m_hAgent);
    if (m_bImageLoaded == 1) flash.UnloadImage(m_hDownload, 0);
    flash.DestroyAgentHandle(&m_hAgent);
    flash.DestroyDownloadHandle(&m_hDownload);
}

}  // namespace skylift
