#include "cli/save_log_command.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "cli/batch/batch.h"
#include "cli/batch/status.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/json_reports.h"
#include "cli/log_name_from_address.h"
#include "cli/logger_search.h"
#include "cli/logging_left_off.h"
#include "cli/platform_setup.h"
#include "cli/port_hold.h"
#include "cli/shared_options.h"
#include "cli/stop_signals.h"
#include "cli/terminal_style.h"
#include "cli/trace_output.h"
#include "cli/tracing_serial_port.h"
#include "cli/update_command.h"
#include "device/firmware_line_speed.h"
#include "device/logging_off_notes.h"
#include "device/track_log_dump.h"
#include "device/track_log_reader.h"
#include "device/track_log_sector_proof.h"
#include "framework/clock.h"
#include "framework/trace.h"
#include "platform/device_path.h"
#include "platform/output_file.h"
#include "platform/platform_set.h"
#include "ports/logger_port.h"
#include "ports/serial_ports.h"

namespace skylift::cli {

namespace {

constexpr char kStopSaving[] =
    "\nskylift: stopping: logging is turned back on and no file is left\n";

// The progress of the read: redrawn in place on a terminal, a line at every
// tenth otherwise.
class ProgressLine {
  public:
    explicit ProgressLine(std::FILE* out) : m_out(out), m_style(out) {}
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const TrackLogProgress& progress) {
        const int percent = progress.Percent();
        const std::string text =
            "  " + std::to_string(percent) + "%  " + FormatTrackLogProgress(progress);
        if (m_style.IsTerminal()) {
            std::fprintf(m_out, "\r\x1b[K%s", text.c_str());
            m_open = true;
        } else if (percent / 10 != m_lastTenth) {
            std::fprintf(m_out, "%s\n", text.c_str());
        }
        m_lastTenth = percent / 10;
        std::fflush(m_out);
    }
    void End() {
        if (m_open) std::fputc('\n', m_out);
        m_open = false;
        std::fflush(m_out);
    }

  private:
    std::FILE* m_out;
    TerminalStyle m_style;
    bool m_open = false;
    int m_lastTenth = -1;
};

// The port to read: the one named, or the logger's as the update finds it (the
// driver's name, or else, where no driver names it, the port that answers).
std::optional<std::string> LoggerPortName(const SaveLogOptions& options, PlatformSet& platforms,
                                          Clock& clock, std::FILE* err) {
    if (!options.port.empty()) return options.port;
    SerialPortList list;
    try {
        EnumerateSerialPorts(platforms.Ports(), list, false);
    } catch (const std::string& failure) {
        std::fprintf(err, "skylift: the ports cannot be listed: %s\n", failure.c_str());
        return std::nullopt;
    }
    if (const auto entry = FindLoggerPortEntry(list)) {
        const std::string name = PortNameInFriendlyName(list[*entry].strFriendlyName);
        if (!name.empty()) return name;
    }
    return FindLoggerByAnswer(platforms, clock, err);
}

// The earlier dump in path for an incremental read; nothing, with the reason,
// when there is none to build on. A file larger than any log is no dump.
std::optional<std::vector<std::uint8_t>> EarlierDump(const std::string& path, std::string& reason) {
    constexpr std::uintmax_t kLargestLog = 0x1000000;
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        reason = "there is no earlier file";
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code || size > kLargestLog) {
        reason = code ? "the earlier file cannot be read" : "the earlier file is no track log dump";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        reason = "the earlier file cannot be read";
        return std::nullopt;
    }
    return bytes;
}

int ExitCodeOf(TrackLogStatus status) {
    switch (status) {
        case TrackLogStatus::kComplete:
            return kExitSuccess;
        case TrackLogStatus::kPortUnavailable:
        case TrackLogStatus::kNoLogger:
            return kExitUnavailable;
        case TrackLogStatus::kUnsupported:
        case TrackLogStatus::kFailed:
            return kExitIoError;
        case TrackLogStatus::kCancelled:
            return kExitInterrupted;
        case TrackLogStatus::kNoRoom:
            return kExitCantCreate;
    }
    return kExitSoftware;
}

// What became of the line speed, for every end of a read.
void ReportLineSpeed(const TrackLogReading& reading, std::uint32_t asked, std::FILE* out) {
    const TerminalStyle style(out);
    if (reading.foundLeftAt)
        std::fprintf(out,
                     "The logger was left at %u bit/s by an interrupted run; it is set back to "
                     "38400.\n",
                     static_cast<unsigned>(*reading.foundLeftAt));
    if (reading.fellBack && asked != kFirmwareLineSpeed)
        std::fprintf(out, "%u bit/s did not work on this line: the log was read at 38400.\n",
                     static_cast<unsigned>(asked));
    if (!reading.speedRestored)
        std::fprintf(out, "%s\n",
                     style
                         .Red("The logger may still talk at a higher line speed: the next "
                              "skylift command sets it back, or restart the logger.")
                         .c_str());
}

void ReportSaved(const std::string& path, const TrackLogReading& reading, std::FILE* out) {
    const TrackLogDumpInfo info = InspectTrackLogDump(reading.data);
    const TerminalStyle style(out);
    if (reading.bytesKept > 0)
        std::fprintf(out, "Kept %u KB from the earlier file, read %u KB at %u bit/s.\n",
                     static_cast<unsigned>(reading.bytesKept / 1024),
                     static_cast<unsigned>((reading.data.size() - reading.bytesKept) / 1024),
                     static_cast<unsigned>(reading.lineSpeed));
    std::fprintf(
        out, "%s\n",
        style
            .Green("Saved the track log to " + path + ": " + std::to_string(reading.data.size()) +
                   " bytes, " + std::to_string(info.sectors) +
                   (info.sectors == 1 ? " sector (" : " sectors (") +
                   std::to_string(info.writtenSectors) + " written)")
            .c_str());
    if (reading.flashSizeAssumed)
        std::fprintf(out, "The logger did not name its flash chip; 2 MiB was assumed.\n");
    if (reading.wrapped)
        std::fprintf(out, "The log had wrapped around its memory: the whole flash was read.\n");
    if (reading.loggingWasOn && !reading.loggingRestarted)
        std::fprintf(out, "%s\n",
                     style
                         .Red("Logging was stopped for the read and could not be turned back "
                              "on: turn it on at the logger.")
                         .c_str());
    std::fprintf(out, "Convert it to GPX with:\n  %s\n",
                 GpsBabelCommand(info.converter, path, GpxPathFor(path)).c_str());
}

// What an incremental save did with the file it was given.
enum class EarlierFileFate {
    kNone,              // there was none (or no incremental save)
    kContinued,         // the new read holds all of it: replaced by the new read
    kKeptBeside,        // kept as it was; the new read went to a file beside it
    kReplacedForcedly,  // replaced by a read that does not hold it, as --force asked
};

EarlierFileFate FateOfEarlier(bool earlierFile,
                              const std::optional<std::vector<std::uint8_t>>& earlier,
                              const TrackLogReading& reading, bool force) {
    if (!earlierFile) return EarlierFileFate::kNone;
    if (earlier && DumpHoldsEarlier(*earlier, reading.data)) return EarlierFileFate::kContinued;
    return force ? EarlierFileFate::kReplacedForcedly : EarlierFileFate::kKeptBeside;
}

// A new file beside path named with the time of the read; written is set to it.
std::unique_ptr<OutputFile> CreateFileBeside(const std::string& path, std::string& written,
                                             std::string* error) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    for (int attempt = 1; attempt <= 100; ++attempt) {
        written = LogPathBeside(path, local, attempt);
        OutputFileError kind = OutputFileError::kNone;
        std::unique_ptr<OutputFile> file = CreateOutputFile(written, false, &kind, error);
        if (file || kind != OutputFileError::kExists) return file;
    }
    *error = "no free name beside " + path + " for the new read";
    return nullptr;
}

// fullReadReason: why nothing of the earlier file was kept, when nothing was.
// A batch shows a child's standard output only when it fails, so there the
// line goes to err as well: the owner must learn where the new log is.
void ReportEarlierFate(EarlierFileFate fate, const std::string& path, const std::string& written,
                       const TrackLogReading& reading, const std::string& fullReadReason,
                       bool inBatch, std::FILE* out, std::FILE* err) {
    if (fate != EarlierFileFate::kKeptBeside && fate != EarlierFileFate::kReplacedForcedly) return;
    const TerminalStyle style(out);
    std::string why = "the new read does not hold all of it";
    if (!fullReadReason.empty()) {
        why = fullReadReason;
    } else if (reading.sectorsReadAgain > 0) {
        why = reading.readAgainReason;
    }
    const bool kept = fate == EarlierFileFate::kKeptBeside;
    const std::string line = kept ? "The earlier file " + path + " is kept as it was (" + why +
                                        "); the new read is in " + written + "."
                                  : "--force: the earlier file " + path +
                                        " was replaced by a read that does not hold all of it (" +
                                        why + ").";
    std::fprintf(out, "%s\n", (kept ? style.Green(line) : style.Red(line)).c_str());
    if (inBatch) std::fprintf(err, "skylift: %s\n", line.c_str());
}

// Where the log is when nothing was saved.
void ReportNothingWritten(const std::string& path, bool earlierFile, std::FILE* err) {
    if (earlierFile)
        std::fprintf(err, "skylift: no file was written; the earlier file %s is kept as it was\n",
                     path.c_str());
    else
        std::fprintf(err, "skylift: no file was written; the log is still on the logger\n");
}

// The read into a folder, named after the logger's address.
int SaveLogNamedByAddress(const SaveLogOptions& options, Clock& clock, std::FILE* out,
                          std::FILE* err) {
    const StopSignals stopSignals(kStopSaving);
    std::string address;
    const std::optional<std::string> path = LogPathByAddress(
        options.file, options.port, options.portMaps, options.logNameClaims, address, err);
    if (!address.empty()) StatusWriter(options.status).Address(address);
    if (options.report != nullptr) options.report->address = address;
    if (!path) return kExitUnavailable;
    if (StopRequested()) {
        std::fprintf(err, "skylift: stopped before the log was read\n");
        return kExitInterrupted;
    }
    SaveLogOptions named = options;
    named.file = *path;
    named.logNameFromAddress = false;
    return RunSaveLog(named, clock, out, err);
}

// --json: everything shown goes to err, out carries the object alone.
int SaveLogWithJson(const SaveLogOptions& options, Clock& clock, std::FILE* out, std::FILE* err) {
    SaveLogReport report;
    std::vector<std::string> written;
    SaveLogOptions shown = options;
    shown.json = false;
    shown.report = &report;
    shown.written = &written;
    const std::int64_t startedAt = UnixTimeNow();
    const int code = RunSaveLog(shown, clock, err, err);
    if (options.written != nullptr)
        options.written->insert(options.written->end(), written.begin(), written.end());
    if (report.port.empty() && !options.port.empty()) report.port = options.port;
    JsonObject object;
    object.String("command", "save-log")
        .StringOrNull("port", report.port.empty() ? std::nullopt : std::optional(report.port))
        .StringOrNull("address",
                      report.address.empty() ? std::nullopt : std::optional(report.address))
        .Number("log_bytes", report.logBytes)
        .String("verdict", code == kExitSuccess ? "saved" : "not-saved")
        .StringOrNull("reason",
                      report.failure.empty() ? std::nullopt : std::optional(report.failure))
        .Number("exit_code", code)
        .Strings("files_written", written)
        .Number("started_at", startedAt)
        .Number("ended_at", UnixTimeNow());
    PrintJson(object, out);
    return code;
}

// The file the log goes to, opened before the long read so that one that
// cannot be written is known at once, and the earlier dump an incremental read
// builds on.
struct LogTarget {
    std::string path;
    bool earlierFile = false;
    std::optional<std::vector<std::uint8_t>> earlier;
    std::string fullReadReason;  // why nothing of the earlier file is kept, when nothing is
    std::unique_ptr<OutputFile> file;
};

// options.file made whole into target.path; false, with the reason on err.
bool FullLogPath(const SaveLogOptions& options, LogTarget& target, std::FILE* err) {
    std::error_code code;
    target.path = std::filesystem::absolute(options.file, code).string();
    if (!code && !options.file.empty()) return true;
    std::fprintf(err, "skylift: %s: %s\n", options.file.c_str(),
                 code ? code.message().c_str() : "no file name");
    return false;
}

// False, with the reason on err, when the file cannot be written.
bool OpenLogTarget(const SaveLogOptions& options, LogTarget& target, std::FILE* err) {
    OutputFileError kind = OutputFileError::kNone;
    std::string error;
    std::error_code exists;
    target.earlierFile = options.incremental && std::filesystem::exists(target.path, exists);
    if (target.earlierFile) target.earlier = EarlierDump(target.path, target.fullReadReason);
    // An incremental read replaces its earlier file only when it holds all of
    // it; otherwise its file goes beside it. Whole, or not at all.
    target.file =
        CreateOutputFile(target.path, options.force || options.incremental, &kind, &error);
    if (target.file) return true;
    std::fprintf(err, "skylift: %s%s\n", error.c_str(),
                 kind == OutputFileError::kExists ? "; --force replaces it" : "");
    return false;
}

// The read of the log on port, its progress shown on out and told to status.
TrackLogReading ReadTrackLog(const SaveLogOptions& options, SerialPortApi& serial, Clock& clock,
                             const std::string& port, PortTable* table, LogTarget& target,
                             StatusWriter& status, std::FILE* out) {
    TrackLogReaderOptions readerOptions;
    readerOptions.lineSpeed = options.logSpeed;
    TrackLogReader reader(serial, clock, readerOptions);
    if (target.earlier) reader.SetEarlierDump(*target.earlier);
    const std::unique_ptr<LoggingOffNotes> notes = UserLoggingOffNotes();
    reader.SetLoggingOffNotes(notes.get(), LoggingNoteKey(port, table));
    ProgressLine progress(out);
    status.Step("Reading the track log");
    reader.SetProgressCallback([&progress, &status, &options](const TrackLogProgress& p) {
        if (!options.quiet) progress.Show(p);
        status.Percent(p.Percent());
    });
    if (!options.quiet) std::fprintf(out, "Reading the track log on %s\n", port.c_str());
    std::fflush(out);

    reader.SetCancelFlag(&StopFlag());
    // Room for the whole log before its long read.
    reader.SetRoomCheck([&target](std::uint32_t bytes, std::string* reason) {
        return target.file->Reserve(bytes, reason);
    });
    TrackLogReading reading = reader.Read(port);
    progress.End();
    return reading;
}

// What the read met on its way: logging left off, the line speed, why the
// whole log was read, the sectors of the earlier file read again.
void ReportReadNotes(const SaveLogOptions& options, const TrackLogReading& reading,
                     const std::string& port, LogTarget& target, std::FILE* out) {
    if (reading.loggingLeftOffTurnedOn) ReportLoggingTurnedBackOn(port, out);
    ReportLineSpeed(reading, options.logSpeed, out);
    if (options.incremental && reading.bytesKept == 0) {
        if (target.fullReadReason.empty()) target.fullReadReason = reading.fullReadReason;
        if (!target.fullReadReason.empty())
            std::fprintf(out, "Read the whole log: %s.\n", target.fullReadReason.c_str());
    }
    if (reading.sectorsReadAgain > 0)
        std::fprintf(out, "Read %u sector%s of the earlier file again: %s.\n",
                     static_cast<unsigned>(reading.sectorsReadAgain),
                     reading.sectorsReadAgain == 1 ? "" : "s", reading.readAgainReason.c_str());
}

// Why a read that was not whole saved nothing, on err; the exit code.
int ReportNotSaved(const TrackLogReading& reading, PlatformSet& platforms, const LogTarget& target,
                   std::FILE* err) {
    std::fprintf(err, "skylift: the track log was not saved: %s\n", reading.reason.c_str());
    if (reading.status == TrackLogStatus::kPortUnavailable) {
        // Why, and who holds it: another program, a missing right.
        if (const std::string why = platforms.LastOpenFailure(); !why.empty())
            std::fprintf(err, "skylift: %s\n", why.c_str());
    }
    if (reading.loggingWasOn && !reading.loggingRestarted &&
        reading.status != TrackLogStatus::kPortUnavailable)
        std::fprintf(err, "skylift: logging was stopped and could not be turned back on\n");
    ReportNothingWritten(target.path, target.earlierFile, err);
    return ExitCodeOf(reading.status);
}

// The whole log into its file, or beside an earlier file it does not hold; the exit code.
int SaveReading(const SaveLogOptions& options, const TrackLogReading& reading, LogTarget& target,
                StatusWriter& status, std::FILE* out, std::FILE* err) {
    const EarlierFileFate fate =
        FateOfEarlier(target.earlierFile, target.earlier, reading, options.force);
    std::string error;
    std::string written = target.path;
    if (fate == EarlierFileFate::kKeptBeside) {
        target.file.reset();
        target.file = CreateFileBeside(target.path, written, &error);
        if (!target.file) {
            std::fprintf(err, "skylift: the track log was read but not saved: %s\n", error.c_str());
            ReportNothingWritten(target.path, target.earlierFile, err);
            return kExitCantCreate;
        }
    }
    if (target.file->Commit(reading.data.data(), reading.data.size(), &error) !=
        OutputFileError::kNone) {
        std::fprintf(err, "skylift: the track log was read but not saved: %s\n", error.c_str());
        ReportNothingWritten(target.path, target.earlierFile, err);
        return kExitCantCreate;
    }
    if (options.written != nullptr) options.written->push_back(written);
    ReportSaved(written, reading, out);
    ReportEarlierFate(fate, target.path, written, reading, target.fullReadReason, status.Active(),
                      out, err);
    status.Step("Saved to " + written);
    return kExitSuccess;
}

}  // namespace

int RunSaveLog(const SaveLogOptions& options, Clock& clock, std::FILE* out, std::FILE* err) {
    if (options.json) return SaveLogWithJson(options, clock, out, err);
    if (options.logNameFromAddress) return SaveLogNamedByAddress(options, clock, out, err);
    if (options.verbose && !TraceEnabled()) InstallTraceOutput(err);
    LogTarget target;
    if (!FullLogPath(options, target, err)) return kExitCantCreate;

    // From here on an interruption must not leave the temporary file behind.
    const StopSignals stopSignals(kStopSaving);
    if (!OpenLogTarget(options, target, err)) return kExitCantCreate;

    std::unique_ptr<PlatformSet> platforms = SetUpPlatforms(clock, options.portMaps, {}, err);
    if (!platforms) return kExitUsage;
    const std::optional<std::string> port = LoggerPortName(options, *platforms, clock, err);
    if (!port) return kExitUnavailable;
    if (options.report != nullptr) options.report->port = WholeDevicePath(*port);
    const std::unique_ptr<PortLock> portLock = HoldLoggerPort(*port, platforms->Table(), err);
    if (!portLock) return kExitUnavailable;

    TracingSerialPort tracingSerial(platforms->Serial());
    SerialPortApi& serial =
        options.verbose ? static_cast<SerialPortApi&>(tracingSerial) : platforms->Serial();
    StatusWriter status(options.status);
    const TrackLogReading reading =
        ReadTrackLog(options, serial, clock, *port, platforms->Table(), target, status, out);
    if (options.report != nullptr) {
        options.report->logBytes = static_cast<std::uint32_t>(reading.data.size());
        if (reading.status != TrackLogStatus::kComplete) options.report->failure = reading.reason;
    }
    ReportReadNotes(options, reading, *port, target, out);
    if (reading.status != TrackLogStatus::kComplete)
        return ReportNotSaved(reading, *platforms, target, err);
    return SaveReading(options, reading, target, status, out, err);
}

int SaveLogBeforeUpdate(const UpdateOptions& options, Clock& clock, std::FILE* out, std::FILE* err,
                        std::vector<std::string>* written) {
    SaveLogOptions save;
    save.file = options.saveLog;
    save.port = options.port;
    save.portMaps = options.portMaps;
    save.force = options.force;
    save.verbose = options.verbose;
    save.quiet = options.quiet;
    save.logSpeed = options.logSpeed;
    save.incremental = options.incremental;
    save.logNameFromAddress = options.logNameFromAddress;
    save.logNameClaims = options.logNameClaims;
    save.status = options.status;
    save.written = written;
    int code = RunSaveLog(save, clock, out, err);
    // Ctrl-C after the log was whole: it is kept, but the update is not wanted.
    if (code == kExitSuccess && StopRequested()) code = kExitInterrupted;
    if (code != kExitSuccess)
        std::fprintf(err, "skylift: the update did not start, so the log on the logger is kept\n");
    return code;
}

}  // namespace skylift::cli

namespace skylift::cli {

namespace {

// One logger's log saved, or a batch of them, as the command line asked.
int RunSaveLogCommand(SaveLogOptions saveLog, const PortChoice& ports, bool verbose) {
    if (!WatchStopOfBatch(ports, stderr)) return kExitUsage;
    saveLog.verbose = saveLog.verbose || verbose;
    if (ports.IsBatch()) return RunSaveLogBatch(saveLog, ports.ports, ports.all, stdout, stderr);
    if (!ForOneLogger(ports, saveLog, stderr)) return kExitUsage;
    SystemClock clock;
    return RunSaveLog(saveLog, clock, stdout, stderr);
}

}  // namespace

Subcommand AddSaveLogCommand(CLI::App& app, const ProgramOptions& program) {
    struct Parsed {
        SaveLogOptions saveLog;
        PortChoice ports;
    };
    const auto parsed = std::make_shared<Parsed>();
    SaveLogOptions& saveLog = parsed->saveLog;
    CLI::App* command = app.add_subcommand(
        "save-log", "Save the logger's track log to a file (GPSBabel's mtk-bin format)");
    command->add_option("FILE", saveLog.file, "The file to write")->required()->type_name("FILE");
    AddPortOptions(*command, parsed->ports, saveLog.portMaps,
                   {"COMn or a device path; default: the logger's port found automatically. "
                    "Named more than once: every log read at once into the folder FILE",
                    "Every port the logger's driver names (where none does, every port whose "
                    "logger answers), read at once; FILE is a folder where each log is named "
                    "after its logger's address",
                    "Port table entry COMn=/dev/path (repeatable)"});
    AddLogOptions(
        *command, saveLog.force, saveLog.logSpeed, saveLog.incremental,
        {"Replace an existing file", "Line speed for the read (bit/s); back to 38400 at the end",
         "FILE holds an earlier dump: keep its complete sectors and read only what is "
         "new; the file is replaced when the read is whole"});
    AddShowOptions(*command, saveLog.quiet, saveLog.verbose, saveLog.json);
    return {command, [parsed, &program] {
                return RunSaveLogCommand(parsed->saveLog, parsed->ports, program.verbose);
            }};
}

}  // namespace skylift::cli
