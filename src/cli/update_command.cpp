#include "cli/update_command.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/logger_search.h"
#include "cli/platform_setup.h"
#include "cli/program_folder.h"
#include "cli/terminal_face.h"
#include "cli/tracing_serial_port.h"
#include "cli/update_outcome.h"
#include "device/port_table.h"
#include "dialog/firmware_image.h"
#include "dialog/skylift_dlg.h"
#include "framework/headless_framework.h"
#include "framework/trace.h"
#include "platform/platform_set.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift::cli {

namespace {

// The dialog's list offers COM1 to COM22.
constexpr int kListedPorts = 22;

// The number under which the dialog selects a device path: its own number in the
// table when listed, otherwise the lowest number the list offers that is free.
std::optional<int> ListedNumberFor(PortTable& table, const std::string& path) {
    if (auto number = table.NumberOf(path); number && *number <= kListedPorts) return number;
    for (int number = 1; number <= kListedPorts; ++number) {
        if (!table.PathOf(number)) {
            table.Set(number, path);
            return number;
        }
    }
    return std::nullopt;
}

void InstallTrace(std::FILE* err) {
    const auto start = std::chrono::steady_clock::now();
    SetTraceSink([err, start](std::string_view line) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(err, "[%9.3f] %.*s\n", seconds, static_cast<int>(line.size()), line.data());
        std::fflush(err);
    });
}

// The COMn that --port names, 0 for the automatic choice; nothing, with the
// reason on err, for a port the dialog cannot select.
std::optional<int> RequestedPort(const std::string& port, PortTable* table, std::FILE* err) {
    if (port.empty()) return 0;
    int number = 0;
    if (auto inName = PortTable::NumberInName(port)) {
        number = *inName;
    } else if (table && port.front() == '/') {
        auto listed = ListedNumberFor(*table, port);
        if (!listed) {
            std::fprintf(err, "skylift: COM1 to COM22 are all taken; cannot select %s\n",
                         port.c_str());
            return std::nullopt;
        }
        number = *listed;
    }
    if (number < 1 || number > kListedPorts) {
        std::fprintf(err, "skylift: --port takes COM1 to COM22 or a device path, not \"%s\"\n",
                     port.c_str());
        return std::nullopt;
    }
    return number;
}

// The logger's port as the dialog found it at its start, or else the one that
// answered the test packet; nothing, with the reason on err, when there is none.
std::optional<int> FoundPort(const CSkyliftDlg& dlg, HeadlessFramework& ui, PlatformSet& platforms,
                             std::FILE* err) {
    if (dlg.m_bPortFound == 1 && ui.ComboGetSelection(IDC_PORT_COMBO) >= 0)
        return ui.ComboGetSelection(IDC_PORT_COMBO) + 1;
    SystemClock probeClock;
    const std::optional<std::string> path = FindLoggerByAnswer(platforms, probeClock, err);
    if (!path || !platforms.Table()) return std::nullopt;
    const std::optional<int> number = ListedNumberFor(*platforms.Table(), *path);
    if (!number)
        std::fprintf(err, "skylift: COM1 to COM22 are all taken; cannot select %s\n",
                     path->c_str());
    return number;
}

// Chooses the image and runs the update as the dialog's button does, with the
// face showing its progress; refusals are written to err.
UpdateOutcome RunDialogUpdate(CSkyliftDlg& dlg, HeadlessFramework& ui, TerminalFace& face,
                              const std::string& image, const ProgramFolder& programFolder,
                              std::FILE* err) {
    ui.SetFileDialogAnswer(image);
    dlg.OnSelectRomFile();

    std::unique_ptr<unsigned char[]> body(new unsigned char[kMaxImageBody]);
    const ImageReading reading = ReadFirmwareImage(image.c_str(), body.get());
    body.reset();
    face.SetTransferSizes(static_cast<std::size_t>(programFolder.AgentSize()), reading.bodySize);
    ui.SetTextObserver([&face](int id, const std::string& text) { face.OnControlText(id, text); });

    dlg.OnDownload();
    const auto boxes = ui.MessageBoxes();
    if (!boxes.empty()) {
        face.EndLine();
        std::fprintf(err, "skylift: %s\n", boxes.back().text.c_str());
        if (boxes.back().text != StringTableText(IDS_BAD_IMAGE)) return UpdateOutcome::kNotStarted;
        std::fprintf(err, "skylift: %s: %s\n", image.c_str(), DescribeImageStatus(reading.status));
        const bool unreadable =
            reading.status == ImageStatus::CannotOpen || reading.status == ImageStatus::ReadFailed;
        return unreadable ? UpdateOutcome::kImageUnreadable : UpdateOutcome::kImageRefused;
    }
    ui.JoinWorkers();
    face.EndLine();
    return OutcomeOfStatus(face.LastStatus());
}

}  // namespace

int RunUpdate(const UpdateOptions& options, std::FILE* out, std::FILE* err) {
    if (options.verbose) InstallTrace(err);

    // The file dialog always gives full paths; so does the command line.
    std::error_code code;
    const std::string image = std::filesystem::absolute(options.image, code).string();
    if (code) {
        std::fprintf(err, "skylift: %s: %s\n", options.image.c_str(), code.message().c_str());
        return kExitNoInput;
    }

    ProgramFolder programFolder;
    std::string error;
    if (!programFolder.Prepare(CurrentProgramPath(), options.agent, options.scatter, &error)) {
        std::fprintf(err, "skylift: %s\n", error.c_str());
        return kExitNoInput;
    }

    TerminalFace face(out, TerminalStyle(out));
    CountdownClock clock(face);
    SystemClock engineClock;
    PlatformOptions platformOptions;
    platformOptions.programDir = std::filesystem::path(CurrentProgramPath()).parent_path().string();
    platformOptions.engineClock = &engineClock;
    platformOptions.portOverrides = options.portMaps;
    platformOptions.settingsFolder = options.settingsFolder;
    std::unique_ptr<PlatformSet> platforms = SetUpPlatforms(platformOptions, err);
    if (!platforms) return kExitUsage;
    face.SetPortFailureReason([&platforms] { return platforms->LastOpenFailure(); });
    Trace(platforms->FlashNote());

    std::optional<int> number = RequestedPort(options.port, platforms->Table(), err);
    if (!number) return kExitUsage;

    TracingSerialPort tracingSerial(platforms->Serial());
    SerialPortApi& serial =
        options.verbose ? static_cast<SerialPortApi&>(tracingSerial) : platforms->Serial();
    HeadlessFramework ui(programFolder.ProgramPath());
    CSkyliftDlg dlg(DialogPlatform{ui, clock, serial, platforms->Registry(), platforms->Flash(),
                                   platforms->Ports()});
    dlg.OnInitDialog();

    if (*number == 0) {
        number = FoundPort(dlg, ui, *platforms, err);
        if (!number) return kExitUnavailable;
    }
    ui.ComboSetSelection(IDC_PORT_COMBO, *number - 1);
    std::fprintf(out, "Port COM%d", *number);
    if (platforms->Table()) {
        if (auto path = platforms->Table()->PathOf(*number))
            std::fprintf(out, " (%s)", path->c_str());
    }
    std::fprintf(out, ", image %s\n", image.c_str());

    return ExitCodeFor(RunDialogUpdate(dlg, ui, face, image, programFolder, err));
}

}  // namespace skylift::cli
