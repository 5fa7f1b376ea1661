#include "cli/batch/batch.h"

#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "cli/batch/child.h"
#include "cli/batch/run.h"
#include "cli/exit_codes.h"
#include "cli/image_open_check.h"
#include "cli/logger_search.h"
#include "cli/platform_setup.h"
#include "cli/stop_signals.h"
#include "dialog/skylift_dlg.h"
#include "framework/clock.h"
#include "ports/logger_probe.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "tool/logger_identity.h"
#include "tool/logger_memory_store.h"
#include "tool/tool.h"

namespace skylift::cli {

namespace {

namespace fs = std::filesystem;

constexpr char kStopBatch[] =
    "\nskylift: stopping: loggers whose flash has not begun keep their firmware; those "
    "flashing finish\n";

// A private folder for the children's copies of the image, removed on every
// way out of the batch.
class PrivateFolder {
  public:
    bool Make(std::string& error) {
        const std::optional<std::string> made = MakePrivateFolder(error);
        if (made) m_path = *made;
        return made.has_value();
    }
    ~PrivateFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// The ports of the batch: those named, each once; or those the logger's driver
// names, as the update finds its logger's port, and where it names none, those
// whose logger answered.
std::optional<std::vector<std::string>> BatchPorts(const std::vector<std::string>& ports, bool all,
                                                   const std::vector<std::string>& portMaps,
                                                   std::FILE* err) {
    if (!all) {
        std::set<std::string> seen;
        for (const std::string& port : ports) {
            if (!seen.insert(port).second) {
                std::fprintf(err, "skylift: --port %s is named twice\n", port.c_str());
                return std::nullopt;
            }
        }
        return ports;
    }
    SystemClock clock;
    std::unique_ptr<PlatformSet> platforms = SetUpPlatforms(clock, portMaps, {}, err);
    if (!platforms) return std::nullopt;
    std::vector<std::string> found =
        LoggerPortsByDriver(platforms->Ports(), err).value_or(std::vector<std::string>{});
    if (!found.empty()) return found;
    const auto probe = ProbeMachinePorts(*platforms, clock);
    if (probe)
        for (const ProbeResult& result : AnsweringPorts(*probe))
            found.push_back(result.port.devicePath);
    if (found.empty()) {
        // Where the system names its ports (Windows) only the driver's name counts.
        if (platforms->Ports().Linux() != nullptr) {
            std::fprintf(err,
                         "skylift: no USB serial device (/dev/ttyUSB*, /dev/ttyACM*) or port table "
                         "entry\n  answered as the logger\n%s",
                         kNoLoggerAdvice);
        } else {
            std::fprintf(err,
                         "skylift: no port is the logger driver's; skylift ports lists them\n");
        }
        return std::vector<std::string>{};
    }
    return found;
}

void AddOption(std::vector<std::string>& arguments, const char* name, const std::string& value) {
    if (!value.empty()) arguments.insert(arguments.end(), {name, value});
}

// What every child of an update batch is given, as this batch was called.
std::vector<std::string> UpdateChildOptions(const UpdateOptions& options,
                                            const std::string& claims) {
    std::vector<std::string> arguments;
    for (const std::string& map : options.portMaps) AddOption(arguments, "--map", map);
    AddOption(arguments, "--agent", options.agent);
    AddOption(arguments, "--scatter", options.scatter);
    AddOption(arguments, "--settings", options.settingsFolder);
    if (!options.saveLog.empty())
        arguments.insert(arguments.end(), {"--save-log", options.saveLog, "--log-name-from-address",
                                           "--log-name-claims", claims});
    if (options.force) arguments.push_back("--force");
    if (options.incremental) arguments.push_back("--incremental");
    AddOption(arguments, "--log-speed", std::to_string(options.logSpeed));
    if (options.addressFromCopy) arguments.push_back("--address-from-copy");
    if (options.verbose) arguments.push_back("--verbose");
    if (options.quiet) arguments.push_back("--quiet");
    if (options.json) arguments.push_back("--json");
    return arguments;
}

// Each child's own copy of the image in its own folder: the working copy the
// update makes beside the image, and its lock, are then the child's alone.
bool CopyImages(const std::string& image, std::size_t count, const std::string& folder,
                std::vector<std::string>& copies, std::FILE* err, int& code) {
    std::error_code error;
    const fs::path source = fs::absolute(image, error);
    if (error || !fs::is_regular_file(source, error)) {
        std::fprintf(err, "skylift: %s: no such image file\n", image.c_str());
        code = kExitNoInput;
        return false;
    }
    for (std::size_t index = 0; index < count; ++index) {
        const fs::path own = fs::path(folder) / std::to_string(index + 1);
        const fs::path copy = own / source.filename();
        // Inside the private folder, so private too; never one that is there already.
        if (!fs::create_directory(own, error) || !fs::copy_file(source, copy, error)) {
            std::fprintf(err, "skylift: the image cannot be copied to %s: %s\n",
                         copy.string().c_str(),
                         error ? error.message().c_str() : "the folder cannot be made");
            code = kExitCantCreate;
            return false;
        }
        copies.push_back(copy.string());
    }
    return true;
}

// What the address memory holds now, for every child: an entry one child writes
// is never proof for another (bridges of one model may share a serial number).
bool WriteMemoryAtStart(const UpdateOptions& options, const std::string& path, std::FILE* err) {
    SystemClock clock;
    std::unique_ptr<PlatformSet> platforms =
        SetUpPlatforms(clock, options.portMaps, options.settingsFolder, err);
    if (!platforms) return false;
    const std::string key(StringTableText(IDS_REGISTRY_KEY));
    RememberedAtStart snapshot;
    snapshot.memory = LoggerMemoryStore(platforms->Registry(), key).Load();
    CTool(platforms->Registry(), key)
        .ReadRegString(kHkeyCurrentUser, kStoredAddressValueName, snapshot.storedCopy);
    const std::string text = FormatRememberedAtStart(snapshot);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && std::fclose(file) != 0) {
        std::fprintf(err, "skylift: %s cannot be written\n", path.c_str());
        return false;
    }
    if (!written) std::fprintf(err, "skylift: %s cannot be written\n", path.c_str());
    return written;
}

// --json: the batch's own lines and table go to err, out carries one object per logger.
int RunJobs(const std::vector<BatchJob>& jobs, bool json, std::FILE* out, std::FILE* err) {
    if (!json) return RunBatchJobs(jobs, out, err);
    std::vector<std::string> reports;
    const int code = RunBatchJobs(jobs, err, err, &reports);
    for (const std::string& report : reports) std::fprintf(out, "%s\n", report.c_str());
    std::fflush(out);
    return code;
}

}  // namespace

int RunUpdateBatch(const UpdateOptions& options, const std::vector<std::string>& ports, bool all,
                   std::FILE* out, std::FILE* err) {
    const StopSignals stopSignals(kStopBatch);
    // Before any port is searched, and so before any child starts.
    if (!ImageOpens(options.image, options.image, err)) return kExitNoInput;
    const auto batchPorts = BatchPorts(ports, all, options.portMaps, err);
    if (!batchPorts) return kExitUsage;
    if (batchPorts->empty()) return kExitUnavailable;
    std::error_code missing;
    if (!options.saveLog.empty() && !fs::is_directory(options.saveLog, missing)) {
        std::fprintf(err, "skylift: %s: no such folder; in a batch the logs go into one\n",
                     options.saveLog.c_str());
        return kExitCantCreate;
    }
    PrivateFolder folder;
    std::string error;
    if (!folder.Make(error)) {
        std::fprintf(err, "skylift: no private folder for the image copies: %s\n", error.c_str());
        return kExitCantCreate;
    }
    std::vector<std::string> copies;
    int code = kExitSuccess;
    if (!CopyImages(options.image, batchPorts->size(), folder.Path(), copies, err, code))
        return code;
    const std::string memoryAtStart = (fs::path(folder.Path()) / "memory-at-start").string();
    if (!WriteMemoryAtStart(options, memoryAtStart, err)) return kExitCantCreate;
    if (StopRequested()) return kExitInterrupted;

    const std::string claims = (fs::path(folder.Path()) / "log-names").string();
    if (!options.saveLog.empty() && !fs::create_directory(claims, missing)) {
        std::fprintf(err, "skylift: no private folder for the logs' names\n");
        return kExitCantCreate;
    }
    const std::vector<std::string> shared = UpdateChildOptions(options, claims);
    std::vector<BatchJob> jobs;
    for (std::size_t index = 0; index < batchPorts->size(); ++index) {
        BatchJob job{(*batchPorts)[index],
                     {"update", copies[index], "--port", (*batchPorts)[index], "--memory-at-start",
                      memoryAtStart}};
        job.arguments.insert(job.arguments.end(), shared.begin(), shared.end());
        jobs.push_back(std::move(job));
    }
    return RunJobs(jobs, options.json, out, err);
}

int RunSaveLogBatch(const SaveLogOptions& options, const std::vector<std::string>& ports, bool all,
                    std::FILE* out, std::FILE* err) {
    const StopSignals stopSignals(kStopBatch);
    const auto batchPorts = BatchPorts(ports, all, options.portMaps, err);
    if (!batchPorts) return kExitUsage;
    if (batchPorts->empty()) return kExitUnavailable;
    std::error_code error;
    if (!fs::is_directory(options.file, error)) {
        std::fprintf(err, "skylift: %s: no such folder; the logs go into one\n",
                     options.file.c_str());
        return kExitCantCreate;
    }
    // Each child claims its log's name here, so no two write one file.
    PrivateFolder claims;
    std::string claimError;
    if (!claims.Make(claimError)) {
        std::fprintf(err, "skylift: no private folder for the logs' names: %s\n",
                     claimError.c_str());
        return kExitCantCreate;
    }
    std::vector<std::string> shared{"--log-name-from-address", "--log-name-claims", claims.Path()};
    for (const std::string& map : options.portMaps) AddOption(shared, "--map", map);
    if (options.force) shared.push_back("--force");
    if (options.incremental) shared.push_back("--incremental");
    AddOption(shared, "--log-speed", std::to_string(options.logSpeed));
    if (options.verbose) shared.push_back("--verbose");
    if (options.quiet) shared.push_back("--quiet");
    if (options.json) shared.push_back("--json");
    std::vector<BatchJob> jobs;
    for (const std::string& port : *batchPorts) {
        BatchJob job{port, {"save-log", options.file, "--port", port}};
        job.arguments.insert(job.arguments.end(), shared.begin(), shared.end());
        jobs.push_back(std::move(job));
    }
    return RunJobs(jobs, options.json, out, err);
}

}  // namespace skylift::cli
