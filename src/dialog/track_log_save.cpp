// The system menu's "Save Track Log...": the standard save dialog, then the log
// read on a worker with its progress in the status line and the progress bar.
// The dialog is busy meanwhile just as during an update: both buttons off, and
// it refuses to close.

#include <memory>

#include "device/logging_off_notes.h"
#include "device/track_log_reader.h"
#include "dialog/skylift_dlg.h"
#include "platform/output_file.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift {

namespace {

// The save dialog's flags, with the Windows values the Win32 backend passes on.
constexpr unsigned kOfnOverwritePrompt = 0x00000002;
constexpr unsigned kOfnHideReadOnly = 0x00000004;
constexpr unsigned kOfnPathMustExist = 0x00000800;

}  // namespace

void CSkyliftDlg::OnSaveTrackLog() {
    Framework& ui = m_platform.ui;
    // The menu stays open during an update or a save; neither may be interrupted.
    if (IsUpdateRunning()) return;

    FileDialogOptions options;
    options.open = false;
    options.defaultExtension = "bin";
    options.initialName = "TrackLog.bin";
    // The user confirms replacing a file in the dialog itself.
    options.flags = kOfnOverwritePrompt | kOfnHideReadOnly | kOfnPathMustExist;
    options.filter = ui.LoadString(IDS_SAVE_LOG_FILTER);
    const std::optional<std::string> chosen = ui.RunFileDialog(options);
    if (!chosen || chosen->empty()) return;
    m_strLogPath = *chosen;

    // The port as the update would take it, and held as the update holds it.
    TakeSelectedPort();
    if (!HoldSelectedPort()) return;

    m_selectButton.EnableWindow(false);
    m_downloadButton.EnableWindow(false);
    m_statusText.SetWindowText(ui.LoadString(IDS_SAVE_LOG_READING));
    SetProgress(0);
    m_bSavingLog.store(true);
    m_nActiveWorkers.fetch_add(1);
    if (!ui.StartWorkerThread(TrackLogWorker, this)) {
        m_nActiveWorkers.fetch_sub(1);
        m_portHold.reset();
        m_bSavingLog.store(false);
        m_statusText.SetWindowText(ui.LoadString(IDS_SAVE_LOG_FAILED));
        EnableUpdateButtons();
    }
}

std::uint32_t TrackLogWorker(void* param) {
    auto* dlg = static_cast<CSkyliftDlg*>(param);
    dlg->RunTrackLogSave();
    dlg->m_portHold.reset();
    dlg->m_bSavingLog.store(false);
    // Last touch of the dialog: from here on it may close.
    dlg->m_nActiveWorkers.fetch_sub(1);
    return 1;
}

void CSkyliftDlg::RunTrackLogSave() {
    Framework& ui = m_platform.ui;
    const std::string failed = ui.LoadString(IDS_SAVE_LOG_FAILED_WHY);

    // The dialog asked before replacing a file; a folder that cannot take the
    // file is known before the long read.
    OutputFileError kind = OutputFileError::kNone;
    std::string error;
    std::unique_ptr<OutputFile> file = CreateOutputFile(m_strLogPath, true, &kind, &error);
    if (!file) {
        m_statusText.SetWindowText(FormatText(failed, error));
        EnableUpdateButtons();
        return;
    }

    TrackLogReader reader(m_platform.serial, m_platform.clock);
    // A read killed before its end left logging off: turned back on first.
    const std::unique_ptr<LoggingOffNotes> notes = m_loggingOffNotes();
    reader.SetLoggingOffNotes(notes.get(), m_strPort);
    const std::string reading = ui.LoadString(IDS_SAVE_LOG_PROGRESS);
    reader.SetProgressCallback([this, &reading](const TrackLogProgress& progress) {
        m_statusText.SetWindowText(FormatText(reading, FormatTrackLogProgress(progress)));
        SetProgress(progress.Percent());
    });
    reader.SetRoomCheck(
        [&file](std::uint32_t bytes, std::string* reason) { return file->Reserve(bytes, reason); });
    const TrackLogReading log = reader.Read(m_strPort);

    std::string result;
    const bool loggingOff = log.loggingWasOn && !log.loggingRestarted;
    if (log.status != TrackLogStatus::kComplete) {
        result = FormatText(loggingOff ? ui.LoadString(IDS_SAVE_LOG_FAILED_LOGGING_OFF) : failed,
                            log.reason);
    } else if (file->Commit(log.data.data(), log.data.size(), &error) != OutputFileError::kNone) {
        result = FormatText(failed, error);
    } else {
        SetProgress(100);
        result = FormatText(ui.LoadString(IDS_SAVE_LOG_SAVED_SIZE),
                            std::to_string(log.data.size() / 1024));
    }
    // The trips since the interrupted read went unrecorded: the owner is told, unless
    // this read left logging off again.
    if (log.loggingLeftOffTurnedOn && !loggingOff)
        result = FormatText(ui.LoadString(IDS_SAVE_LOG_LOGGING_TURNED_BACK_ON), result);
    m_statusText.SetWindowText(result);
    EnableUpdateButtons();
}

}  // namespace skylift
