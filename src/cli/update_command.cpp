#include "cli/update_command.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/address_report.h"
#include "cli/batch/batch.h"
#include "cli/batch/status.h"
#include "cli/command_line.h"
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
#include "cli/shared_options.h"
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
#include "platform/device_path.h"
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
    const std::string setCommand =
        SetAddressCommand(options.port, number, options.portMaps, options.settingsFolder);
    if (flashed || flashFailed) PrintAddressReport(report, setCommand, out, err);
    if (flashed && report.addressSource == AddressSource::Unknown)
        PrintKnownAddresses(dlg.m_loggerMemory.Load(), setCommand, err);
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

// What the update needs before the logger is touched.
struct PreparedUpdate {
    std::string image;  // its full path
    ProgramFolder programFolder;
    std::vector<std::string> savedFiles;  // the track log saved first
};

// The image checked, the agent and scatter file found and the log saved;
// kExitSuccess, or why not.
int PrepareUpdate(const UpdateOptions& options, Clock& clock, std::FILE* out, std::FILE* err,
                  PreparedUpdate& prepared) {
    std::string& image = prepared.image;
    if (!FullImagePath(options, image, err)) return kExitNoInput;
    if (!ImageOpens(options.image, image, err)) return kExitNoInput;
    if (RefusedEmptyImage(image, err)) return kExitDataError;
    StatusWriter(options.status).Step("Preparing the update");
    // The agent and scatter file before anything touches the logger, its log too.
    if (!PrepareProgramFolder(options, prepared.programFolder, err)) return kExitNoInput;
    // The update wipes the log: without its copy, nothing starts.
    if (!options.saveLog.empty())
        if (const int saved = SaveLogBeforeUpdate(options, clock, out, err, &prepared.savedFiles);
            saved != kExitSuccess)
            return saved;
    if (StopRequested()) return StoppedBeforeFlash(err);
    return kExitSuccess;
}

// The flash library, found unusable before the logger is touched rather than
// at the end of an update; false, with the reason on err.
bool FlashLibraryUsable(PlatformSet& platforms, std::FILE* err) {
    Trace(platforms.FlashNote());
    const std::string unavailable = platforms.Flash().Unavailability();
    if (unavailable.empty()) return true;
    std::fprintf(err, "skylift: the flash library cannot be used: %s\n", unavailable.c_str());
    return false;
}

// How the dialog decides who the logger is: a logger that does not tell its
// address gets another's only when the owner says so; in a batch, on what the
// memory held when the batch began.
void SetUpIdentityDecisions(CSkyliftDlg& dlg, const UpdateOptions& options, TerminalFace& face,
                            std::FILE* out) {
    dlg.m_storedCopyDecision = [&options, &face, out](const StoredCopyOffer& offer) {
        if (CanAsk(stdin, out)) face.EndLine();
        return DecideStoredCopy(offer, options.addressFromCopy, stdin, out);
    };
    if (!options.memoryAtStart.empty())
        dlg.m_rememberedAtStart = ReadMemoryAtStart(options.memoryAtStart);
}

// The update on the port chosen and held, what it did told to report.
int UpdateOnPort(const UpdateOptions& options, CSkyliftDlg& dlg, HeadlessFramework& ui,
                 TerminalFace& face, SerialPortApi& serial, int number,
                 const PreparedUpdate& prepared, std::FILE* out, std::FILE* err,
                 UpdateReport& report, std::optional<std::string>& releaseBefore) {
    StatusWriter status(options.status);
    // A batch's table and a --json report tell the release the logger ran before.
    if (status.Active() || options.json) releaseBefore = AskReleaseBefore(dlg, serial, status);
    RunDialogUpdate(dlg, ui, face, status, prepared.image, prepared.programFolder, err);
    dlg.m_report.filesWritten = prepared.savedFiles;
    const int code = ReportUpdate(options, dlg, number, out, err);
    report = dlg.m_report;
    if (status.Active()) {
        if (!status.AddressTold()) ReportAddress(dlg, status, false);
        if (dlg.m_report.restart.release) status.After(dlg.m_report.restart.release->release);
    }
    return code;
}

// The update, its report told to report.
int UpdateAndReport(const UpdateOptions& options, Clock& clock, std::FILE* out, std::FILE* err,
                    UpdateReport& report, std::optional<std::string>& releaseBefore) {
    // First of all, so that even an early stop removes what this run made.
    const StopSignals stopSignals(kStopBeforeFlash);
    if (options.verbose) InstallTraceOutput(err);
    PreparedUpdate prepared;
    if (const int code = PrepareUpdate(options, clock, out, err, prepared); code != kExitSuccess)
        return code;
    const std::string& image = prepared.image;

    TerminalFace face(out, TerminalStyle(out));
    face.SetQuiet(options.quiet);
    CountdownClock countdown(face, clock);
    // The flash engine's waits pace a real peer's boot ROM: always the system's.
    SystemClock engineClock;
    std::unique_ptr<PlatformSet> platforms =
        SetUpPlatforms(engineClock, options.portMaps, options.settingsFolder, err);
    if (!platforms) return kExitUsage;
    face.SetPortFailureReason([&platforms] { return platforms->LastOpenFailure(); });
    if (!FlashLibraryUsable(*platforms, err)) return kExitUnavailable;

    std::optional<int> number = RequestedPort(options.port, platforms->Table(), err);
    if (!number) return kExitUsage;

    TracingSerialPort tracingSerial(platforms->Serial());
    SerialPortApi& serial =
        options.verbose ? static_cast<SerialPortApi&>(tracingSerial) : platforms->Serial();
    HeadlessFramework ui(prepared.programFolder.ProgramPath());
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

    SetUpIdentityDecisions(dlg, options, face, out);
    if (StopRequested()) return StoppedBeforeFlash(err);
    const int code = UpdateOnPort(options, dlg, ui, face, serial, *number, prepared, out, err,
                                  report, releaseBefore);
    // The dialog's name (COM2, //.//COM20) is the table's number, not the port the owner knows.
    if (PortTable* table = platforms->Table()) {
        if (auto path = table->PathOf(*number)) report.port = *path;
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
    if (report.port.empty() && !options.port.empty()) report.port = WholeDevicePath(options.port);
    PrintJson(UpdateJson(report, code, releaseBefore), out);
    return code;
}

}  // namespace skylift::cli

namespace skylift::cli {

namespace {

// One logger updated, or a batch of them, as the command line asked.
int RunUpdateCommand(UpdateOptions update, const PortChoice& ports, bool verbose) {
    if (!WatchStopOfBatch(ports, stderr)) return kExitUsage;
    update.verbose = update.verbose || verbose;
    if (ports.IsBatch()) return RunUpdateBatch(update, ports.ports, ports.all, stdout, stderr);
    if (!ForOneLogger(ports, update, stderr)) return kExitUsage;
    SystemClock clock;
    return RunUpdate(update, clock, stdout, stderr);
}

}  // namespace

Subcommand AddUpdateCommand(CLI::App& app, const ProgramOptions& program) {
    struct Parsed {
        UpdateOptions update;
        PortChoice ports;
    };
    const auto parsed = std::make_shared<Parsed>();
    UpdateOptions& update = parsed->update;
    CLI::App* command = app.add_subcommand("update", "Update the logger's firmware");
    command->add_option("IMAGE", update.image, "Firmware image (*.bin) with its CRC-32 trailer")
        ->required()
        ->type_name("IMAGE");
    AddPortOptions(*command, parsed->ports, update.portMaps,
                   {"COM1..COM22 or a device path; default: the logger's port found "
                    "automatically. Named more than once: a batch, every logger updated at once",
                    "A batch of every port the logger's driver names (where none does, every "
                    "port whose logger answers), all updated at once; --save-log then names a "
                    "folder",
                    "Port table entry COMn=/dev/path (repeatable; also SKYLIFT_PORTS)"});
    // Between a batch and its children only.
    command->add_option("--memory-at-start", update.memoryAtStart)->group("");
    command
        ->add_option("--agent", update.agent,
                     "Download agent file instead of the DA_MT3329_*.bin found beside "
                     "the program or in the data folders (~/.local/share/skylift, "
                     "/usr/local/share/skylift, /usr/share/skylift)")
        ->type_name("FILE");
    command
        ->add_option("--scatter", update.scatter,
                     "Scatter file instead of the scat.txt found where the agent is "
                     "looked for")
        ->type_name("FILE");
    command
        ->add_option("--settings", update.settingsFolder,
                     "Folder of the settings store that keeps the Bluetooth address "
                     "(default: the user's)")
        ->type_name("FOLDER");
    CLI::Option* saveLog =
        command
            ->add_option("--save-log", update.saveLog,
                         "Save the track log to this file first; no update without it")
            ->type_name("FILE");
    AddLogOptions(
        *command, update.force, update.logSpeed, update.incremental,
        {"--save-log may replace an existing file", "Line speed for reading the track log (bit/s)",
         "--save-log reads only what is new since the dump in that file"},
        saveLog);
    command->add_flag(
        "--address-from-copy", update.addressFromCopy,
        "Without a terminal to ask: a logger that does not tell its Bluetooth address gets the "
        "address of the logger last updated here (never one remembered for another USB serial "
        "number, nor when its serial number is shared with another logger)");
    AddShowOptions(*command, update.quiet, update.verbose, update.json);
    return {command, [parsed, &program] {
                return RunUpdateCommand(parsed->update, parsed->ports, program.verbose);
            }};
}

}  // namespace skylift::cli
