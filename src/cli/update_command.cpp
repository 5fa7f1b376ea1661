#include "cli/update_command.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/address_report.h"
#include "cli/batch_status.h"
#include "cli/exit_codes.h"
#include "cli/flash_failure.h"
#include "cli/image_open_check.h"
#include "cli/json_reports.h"
#include "cli/logger_memory_report.h"
#include "cli/logging_left_off.h"
#include "cli/platform_setup.h"
#include "cli/port_hold.h"
#include "cli/port_selection.h"
#include "cli/program_folder.h"
#include "cli/save_log_command.h"
#include "cli/stop_signals.h"
#include "cli/terminal_face.h"
#include "cli/trace_output.h"
#include "cli/tracing_serial_port.h"
#include "cli/update_outcome.h"
#include "device/port_table.h"
#include "dialog/firmware_image.h"
#include "dialog/skylift_dlg.h"
#include "engine/engine_result.h"
#include "engine/open_flash_engine.h"
#include "framework/headless_framework.h"
#include "framework/trace.h"
#include "platform/platform_set.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift::cli {

namespace {

// The wait after the post-update command, spent listening for the restart.
constexpr std::uint32_t kRestartWaitSeconds = 35;

// Why the dialog refused the image, written to err.
void PrintImageRefusal(const UpdateReport& report, const std::string& image, std::FILE* err) {
    if (report.imageRefusal == ImageRefusal::ImageNotGood) {
        std::fprintf(err, "skylift: %s\n", StringTableText(IDS_BAD_IMAGE).data());
        std::fprintf(err, "skylift: %s: %s\n", image.c_str(),
                     DescribeImageStatus(report.imageStatus));
        return;
    }
    std::fprintf(err, "skylift: %s: %s\n", image.c_str(),
                 DescribeImageRefusal(report.imageRefusal));
}

// The logger's address once the read step had it, and (before the update
// remembers the new one) the release last seen on it.
void ReportAddress(CSkyliftDlg& dlg, StatusWriter& status, bool withRelease) {
    const UpdateReport& report = dlg.m_report;
    if (report.addressSource == AddressSource::Unknown || IsUnknownAddress(report.address)) return;
    status.Address(AddressText(report.address));
    if (!withRelease) return;
    const LoggerMemory memory = dlg.m_loggerMemory.Load();
    if (const LoggerEntry* entry = EntryOf(memory, report.address))
        if (!entry->release.empty() && !status.BeforeTold()) status.Before(entry->release);
}

// A batch's table shows the release the logger ran before: asked of the logger
// itself, before anything else is sent to it.
std::optional<std::string> AskReleaseBefore(CSkyliftDlg& dlg, SerialPortApi& serial,
                                            StatusWriter& status) {
    constexpr std::uint32_t kReleaseWaitMs = 2500;
    dlg.TakeSelectedPort();
    const auto release =
        AskFirmwareRelease(serial, dlg.m_strPort, static_cast<std::uint32_t>(dlg.m_nBaud),
                           dlg.GetClock(), kReleaseWaitMs);
    if (!release) return std::nullopt;
    if (status.Active()) status.Before(release->release);
    return release->release;
}

// A batch's view of the update: its step, percent and address.
void ReportStatus(CSkyliftDlg& dlg, int id, const std::string& text, StatusWriter& status) {
    if (!status.Active()) return;
    if (id == IDC_PERCENT_TEXT) {
        status.Percent(std::atoi(text.c_str()));
        return;
    }
    if (id != IDC_STATUS_TEXT) return;
    if (!status.AddressTold()) ReportAddress(dlg, status, true);
    status.Step(text);
}

// Chooses the image and runs the update as the dialog's button does, with the
// face showing its progress; refusals are written to err. What it did is in
// the dialog's report.
void RunDialogUpdate(CSkyliftDlg& dlg, HeadlessFramework& ui, TerminalFace& face,
                     StatusWriter& status, const std::string& image,
                     const ProgramFolder& programFolder, std::FILE* err) {
    ui.SetFileDialogAnswer(image);
    dlg.OnSelectRomFile();

    std::unique_ptr<unsigned char[]> body(new unsigned char[kMaxImageBody]);
    const ImageReading reading = ReadFirmwareImage(image.c_str(), body.get());
    body.reset();
    face.SetTransferSizes(static_cast<std::size_t>(programFolder.AgentSize()), reading.bodySize);
    ui.SetTextObserver([&](int id, const std::string& text) {
        face.OnControlText(id, text);
        ReportStatus(dlg, id, text, status);
    });
    // The wait after the post-update command, counted down while the dialog listens.
    dlg.m_restartCountdown = [&face](std::uint32_t seconds) {
        if (seconds > 0)
            face.ShowCountdown(seconds);
        else
            face.EndCountdown();
    };

    dlg.OnDownload();
    const auto boxes = ui.MessageBoxes();
    if (!boxes.empty()) {
        // Refused before the worker: the box told the owner why.
        face.EndLine();
        if (dlg.m_report.imageRefusal != ImageRefusal::None)
            PrintImageRefusal(dlg.m_report, image, err);
        else
            std::fprintf(err, "skylift: %s\n", boxes.back().text.c_str());
        return;
    }
    ui.JoinWorkers();
    face.EndLine();
}

// The command line's own rule: an image of its trailer alone passes the image check
// but carries no firmware; refused before the log is saved or any port is opened.
bool RefusedEmptyImage(const std::string& image, std::FILE* err) {
    std::unique_ptr<unsigned char[]> body(new unsigned char[kMaxImageBody]);
    const ImageReading reading = ReadFirmwareImage(image.c_str(), body.get());
    if (FlashableStatus(reading) != ImageStatus::EmptyBody) return false;
    std::fprintf(err, "skylift: %s: %s\n", image.c_str(),
                 DescribeImageStatus(ImageStatus::EmptyBody));
    return true;
}

// The command that writes the stored address back, as this run was called.
std::string RestoreCommand(const UpdateOptions& options, int number) {
    const bool byPath = options.port.find('/') != std::string::npos;
    std::string command = "skylift address --restore --port " +
                          (byPath ? options.port : "COM" + std::to_string(number));
    for (const auto& map : options.portMaps) command += " --map " + map;
    if (!options.settingsFolder.empty()) command += " --settings " + options.settingsFolder;
    return command;
}

// The command that writes a given address, as this run was called.
std::string SetAddressCommand(const UpdateOptions& options, int number) {
    std::string command = RestoreCommand(options, number);
    const std::string restore = "--restore";
    command.replace(command.find(restore), restore.size(), "--set ADDRESS");
    return command;
}

constexpr char kStopBeforeFlash[] =
    "\nskylift: stopping; the flash has not begun: the logger keeps its firmware\n";

int StoppedBeforeFlash(std::FILE* err) {
    std::fprintf(err,
                 "skylift: stopped before the flash began: the logger still runs its old "
                 "firmware.\n");
    return kExitInterrupted;
}

// What the run leaves for the owner to know, written to out and err; the exit code.
int ReportUpdate(const UpdateOptions& options, CSkyliftDlg& dlg, int number, std::FILE* out,
                 std::FILE* err) {
    const UpdateReport& report = dlg.m_report;
    const UpdateOutcome outcome = report.outcome;
    // Stopped before the flash began, whatever library flashes: nothing was touched.
    if (outcome == UpdateOutcome::StoppedBeforeFlash) {
        StoppedBeforeFlash(err);
        return ExitCodeFor(report);
    }
    const bool flashed = Flashed(outcome);
    const bool flashFailed =
        outcome == UpdateOutcome::FlashFailed || outcome == UpdateOutcome::ImageRefusedByFlash;
    if (flashFailed) PrintFlashFailure(report.flashFailure, err);
    if (flashed || flashFailed)
        PrintAddressReport(report, SetAddressCommand(options, number), out, err);
    if (flashed && report.addressSource == AddressSource::Unknown)
        PrintKnownAddresses(dlg.m_loggerMemory.Load(), SetAddressCommand(options, number), err);
    // Another logger took the port: it was sent nothing, and there is no restart to watch.
    const bool portTaken = report.addressRestore == AddressRestore::AnotherLogger;
    if (flashed && !portTaken && !report.postUpdateSent) {
        std::fprintf(err,
                     "skylift: warning: the restart command did not reach the logger; if it "
                     "does not start within a minute, unplug it and plug it in again.\n");
    }
    if (flashed && report.stopped) {
        std::fprintf(err,
                     "skylift: stopped on request once the flash had finished; the remaining "
                     "waits were skipped and the restart was not watched.\n");
    } else if (flashed && !portTaken) {
        PrintRestartReport(report.restart, kRestartWaitSeconds, out, err);
        // A release heard from another logger is not this one's.
        if (report.restart.release && report.restart.readBack != AddressReadBack::AnotherLogger)
            dlg.RememberLogger(report.restart.release->release);
    }
    if (outcome == UpdateOutcome::AddressNotRestored)
        std::fprintf(err, "skylift: %s\n", StringTableText(IDS_ADDRESS_NOT_RESTORED).data());
    return ExitCodeFor(report);
}

// The image's full path: the file dialog always gives one; so does the command line.
bool FullImagePath(const UpdateOptions& options, std::string& image, std::FILE* err) {
    std::error_code code;
    image = std::filesystem::absolute(options.image, code).string();
    if (code) {
        std::fprintf(err, "skylift: %s: %s\n", options.image.c_str(), code.message().c_str());
        return false;
    }
    return true;
}

// The program folder with the agent and scatter file; false, with the reason
// written to err, when they cannot be had.
bool PrepareProgramFolder(const UpdateOptions& options, ProgramFolder& programFolder,
                          std::FILE* err) {
    std::string error;
    if (!programFolder.Prepare(CurrentProgramPath(), options.agent, options.scatter, &error)) {
        std::fprintf(err, "skylift: %s\n", error.c_str());
        return false;
    }
    // Read as the engine will read them, before the logger is touched: an update
    // refused at its flash step would have read and written the address for nothing.
    for (const auto& [path, check] : {std::pair{&programFolder.AgentPath(), &CheckAgentFile},
                                      std::pair{&programFolder.ScatterPath(), &CheckScatterFile}}) {
        if (const std::int32_t result = check(path->c_str()); result != 0) {
            std::fprintf(err, "skylift: %s: %s\n", path->c_str(), DescribeEngineResult(result));
            return false;
        }
    }
    return true;
}

// What the batch's memory held when it began; an unreadable file counts as a
// memory that knew nothing, so no sibling's entry ever stands in.
RememberedAtStart ReadMemoryAtStart(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    std::string text(kMaxMemoryAtStartText + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (got > kMaxMemoryAtStartText) return {};
    text.resize(got);
    return ParseRememberedAtStart(text).value_or(RememberedAtStart{});
}

// The update, its report told to report.
int UpdateAndReport(const UpdateOptions& options, Clock& clock, std::FILE* out, std::FILE* err,
                    UpdateReport& report, std::optional<std::string>& releaseBefore) {
    // First of all, so that even an early stop removes what this run made.
    const StopSignals stopSignals(kStopBeforeFlash);
    if (options.verbose) InstallTraceOutput(err);
    std::string image;
    if (!FullImagePath(options, image, err)) return kExitNoInput;
    if (!ImageOpens(options.image, image, err)) return kExitNoInput;
    if (RefusedEmptyImage(image, err)) return kExitDataError;
    StatusWriter(options.status).Step("Preparing the update");
    // The agent and scatter file before anything touches the logger, its log too.
    ProgramFolder programFolder;
    if (!PrepareProgramFolder(options, programFolder, err)) return kExitNoInput;
    // The update wipes the log: without its copy, nothing starts.
    std::vector<std::string> savedFiles;
    if (!options.saveLog.empty())
        if (const int saved = SaveLogBeforeUpdate(options, clock, out, err, &savedFiles);
            saved != kExitSuccess)
            return saved;
    if (StopRequested()) return StoppedBeforeFlash(err);

    TerminalFace face(out, TerminalStyle(out));
    face.SetQuiet(options.quiet);
    CountdownClock countdown(face, clock);
    // The flash engine's waits pace a real peer's boot ROM: always the system's.
    SystemClock engineClock;
    std::unique_ptr<PlatformSet> platforms =
        SetUpPlatforms(engineClock, options.portMaps, options.settingsFolder, err);
    if (!platforms) return kExitUsage;
    face.SetPortFailureReason([&platforms] { return platforms->LastOpenFailure(); });
    Trace(platforms->FlashNote());
    // Found before the logger is touched, not at the end of an update.
    if (const std::string unavailable = platforms->Flash().Unavailability(); !unavailable.empty()) {
        std::fprintf(err, "skylift: the flash library cannot be used: %s\n", unavailable.c_str());
        return kExitUnavailable;
    }

    std::optional<int> number = RequestedPort(options.port, platforms->Table(), err);
    if (!number) return kExitUsage;

    TracingSerialPort tracingSerial(platforms->Serial());
    SerialPortApi& serial =
        options.verbose ? static_cast<SerialPortApi&>(tracingSerial) : platforms->Serial();
    HeadlessFramework ui(programFolder.ProgramPath());
    CSkyliftDlg dlg(DialogPlatform{ui, countdown, serial, platforms->Registry(), platforms->Flash(),
                                   platforms->Ports()});
    dlg.OnInitDialog();

    if (*number == 0) {
        number = FoundPort(dlg, ui, *platforms, clock, err);
        if (!number) return kExitUnavailable;
    }
    ui.ComboSetSelection(IDC_PORT_COMBO, *number - 1);
    // Held to the end of the update, between its steps too.
    const std::unique_ptr<PortLock> portLock =
        HoldLoggerPort("COM" + std::to_string(*number), platforms->Table(), err);
    if (!portLock) return kExitUnavailable;
    TurnLoggingBackOnIfLeftOff(serial, clock, "COM" + std::to_string(*number), platforms->Table(),
                               out, err);
    if (!options.quiet)
        std::fprintf(out, "Port %s, image %s, flash engine: %s\n",
                     DescribePort(*number, platforms->Table()).c_str(), image.c_str(),
                     platforms->FlashNote().c_str());

    // A logger that does not tell its address gets another's only when the owner says so.
    dlg.m_storedCopyDecision = [&options, &face, out](const StoredCopyOffer& offer) {
        if (CanAsk(stdin, out)) face.EndLine();
        return DecideStoredCopy(offer, options.addressFromCopy, stdin, out);
    };

    if (!options.memoryAtStart.empty())
        dlg.m_rememberedAtStart = ReadMemoryAtStart(options.memoryAtStart);
    if (StopRequested()) return StoppedBeforeFlash(err);
    StatusWriter status(options.status);
    // A batch's table and a --json report tell the release the logger ran before.
    if (status.Active() || options.json) releaseBefore = AskReleaseBefore(dlg, serial, status);
    RunDialogUpdate(dlg, ui, face, status, image, programFolder, err);
    dlg.m_report.filesWritten = savedFiles;
    const int code = ReportUpdate(options, dlg, *number, out, err);
    report = dlg.m_report;
    if (status.Active()) {
        if (!status.AddressTold()) ReportAddress(dlg, status, false);
        if (dlg.m_report.restart.release) status.After(dlg.m_report.restart.release->release);
    }
    return code;
}

}  // namespace

int RunUpdate(const UpdateOptions& options, Clock& clock, std::FILE* out, std::FILE* err) {
    UpdateReport report;
    std::optional<std::string> releaseBefore;
    if (!options.json) return UpdateAndReport(options, clock, out, err, report, releaseBefore);
    // Everything shown goes to err; out carries the object alone.
    const std::int64_t startedAt = UnixTimeNow();
    const int code = UpdateAndReport(options, clock, err, err, report, releaseBefore);
    // Ended before the update's own steps began: the command's own times.
    if (report.startedAt == 0) report.startedAt = startedAt;
    if (report.endedAt == 0) report.endedAt = UnixTimeNow();
    if (report.port.empty() && !options.port.empty()) report.port = options.port;
    PrintJson(UpdateJson(report, code, releaseBefore), out);
    return code;
}

}  // namespace skylift::cli
