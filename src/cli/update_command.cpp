#include "cli/update_command.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/program_folder.h"
#include "cli/save_log_command.h"
#include "cli/terminal_face.h"
#include "cli/tracing_serial_port.h"
#include "device/port_table.h"
#include "dialog/firmware_image.h"
#include "dialog/skylift_dlg.h"
#include "framework/headless_framework.h"
#include "framework/trace.h"
#include "platform/platform_set.h"
#include "ports/port_report.h"
#include "ports/serial_ports.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift::cli {

namespace {

// The dialog's list offers COM1 to COM22.
constexpr int kListedPorts = 22;

std::string Text(int id) { return std::string(StringTableText(id)); }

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

}  // namespace

int RunUpdate(const UpdateOptions& options, std::FILE* out, std::FILE* err) {
    if (options.verbose) InstallTrace(err);
    // The update wipes the log: without its copy, nothing starts.
    if (!options.saveLog.empty())
        if (const int saved = SaveLogBeforeUpdate(options, out, err); saved != kExitSuccess)
            return saved;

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
    std::unique_ptr<PlatformSet> platforms = CreatePlatformSet(platformOptions, &error);
    if (!platforms) {
        std::fprintf(err, "skylift: %s\n", error.c_str());
        return kExitUsage;
    }
    Trace(platforms->FlashNote());

    // Which COMn the dialog is to select.
    int number = 0;
    if (!options.port.empty()) {
        if (auto inName = PortTable::NumberInName(options.port)) {
            number = *inName;
        } else if (platforms->Table() && options.port.front() == '/') {
            auto listed = ListedNumberFor(*platforms->Table(), options.port);
            if (!listed) {
                std::fprintf(err, "skylift: COM1 to COM22 are all taken; cannot select %s\n",
                             options.port.c_str());
                return kExitUsage;
            }
            number = *listed;
        }
        if (number < 1 || number > kListedPorts) {
            std::fprintf(err, "skylift: --port takes COM1 to COM22 or a device path, not \"%s\"\n",
                         options.port.c_str());
            return kExitUsage;
        }
    }

    TracingSerialPort tracingSerial(platforms->Serial());
    SerialPortApi& serial =
        options.verbose ? static_cast<SerialPortApi&>(tracingSerial) : platforms->Serial();
    HeadlessFramework ui(programFolder.ProgramPath());
    CSkyliftDlg dlg(DialogPlatform{ui, clock, serial, platforms->Registry(), platforms->Flash(),
                                   platforms->Ports()});
    dlg.OnInitDialog();

    if (number == 0) {
        if (dlg.m_bPortFound != 1 || ui.ComboGetSelection(IDC_PORT_COMBO) < 0) {
            std::fprintf(err, "skylift: no logger found on any port; name it with --port.\n");
            SerialPortList list;
            try {
                EnumerateSerialPorts(platforms->Ports(), list, false);
                std::fprintf(err, "%s", FormatPortReport(list).c_str());
            } catch (const std::string& failure) {
                std::fprintf(err, "skylift: the ports cannot be listed: %s\n", failure.c_str());
            }
            return kExitUnavailable;
        }
        number = ui.ComboGetSelection(IDC_PORT_COMBO) + 1;
    }
    ui.ComboSetSelection(IDC_PORT_COMBO, number - 1);
    std::fprintf(out, "Port COM%d", number);
    if (platforms->Table()) {
        if (auto path = platforms->Table()->PathOf(number))
            std::fprintf(out, " (%s)", path->c_str());
    }
    std::fprintf(out, ", image %s\n", image.c_str());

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
        if (boxes.back().text == Text(IDS_BAD_IMAGE)) {
            std::fprintf(err, "skylift: %s: %s\n", image.c_str(),
                         DescribeImageStatus(reading.status));
            const bool unreadable = reading.status == ImageStatus::CannotOpen ||
                                    reading.status == ImageStatus::ReadFailed;
            return unreadable ? kExitNoInput : kExitDataError;
        }
        return kExitNoInput;
    }
    ui.JoinWorkers();
    face.EndLine();

    const std::string last = face.LastStatus();
    if (last == Text(IDS_SUCCESS)) return kExitSuccess;
    if (last == Text(IDS_PORT_FAILED) || last == Text(IDS_ADDRESS_FAILED)) return kExitUnavailable;
    if (last == Text(IDS_FAILED)) return kExitProtocol;
    return kExitSoftware;
}

}  // namespace skylift::cli
