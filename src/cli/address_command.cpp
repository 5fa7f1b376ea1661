#include "cli/address_command.h"

#include <filesystem>
#include <memory>

#include "cli/address_report.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/json_reports.h"
#include "cli/logger_memory_report.h"
#include "cli/logging_left_off.h"
#include "cli/platform_setup.h"
#include "cli/port_hold.h"
#include "cli/port_selection.h"
#include "cli/stop_signals.h"
#include "cli/trace_output.h"
#include "cli/tracing_serial_port.h"
#include "device/firmware_line_speed.h"
#include "dialog/skylift_dlg.h"
#include "framework/headless_framework.h"
#include "framework/trace.h"
#include "platform/platform_set.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "tool/logger_memory_store.h"
#include "tool/tool.h"

namespace skylift::cli {

namespace {

// What the command found and did, for --json.
struct AddressRun {
    std::string action = "read";
    std::string port;
    std::string serialNumber;
    std::optional<std::string> loggerAddress;  // what the logger told
    std::optional<std::string> storedCopy;
    std::optional<std::string> written;  // the address written
    AddressRestore restore = AddressRestore::NothingToRestore;
    AddressReadBack readBack = AddressReadBack::NotAsked;
};

int ReadAddresses(CSkyliftDlg& dlg, const std::string& port, std::FILE* out, std::FILE* err,
                  AddressRun& run) {
    if (!dlg.OpenPort()) {
        std::fprintf(err, "skylift: %s cannot be opened\n", port.c_str());
        return kExitUnavailable;
    }
    const bool answered = dlg.QueryLoggerAddress();
    dlg.ClosePort();
    dlg.m_hPort = 0;
    BluetoothAddress stored = {};
    const bool haveCopy = dlg.ReadStoredAddress(stored);
    std::string storedText;
    dlg.m_tool.ReadRegString(kHkeyCurrentUser, kStoredAddressValueName, storedText);
    if (haveCopy) run.storedCopy = AddressText(stored);
    std::fprintf(out, "stored copy: %s\n",
                 haveCopy             ? AddressText(stored).c_str()
                 : storedText.empty() ? "none (no update stored one yet)"
                                      : "none (what is stored there is no address)");
    if (!answered) {
        std::fprintf(out, "logger:      no answer\n");
        std::fprintf(err, "skylift: the logger on %s did not tell its address\n", port.c_str());
        return kExitUnavailable;
    }
    if (!IsUnknownAddress(dlg.m_btAddress)) run.loggerAddress = AddressText(dlg.m_btAddress);
    std::fprintf(
        out, "logger:      %s%s\n", AddressText(dlg.m_btAddress).c_str(),
        IsUnknownAddress(dlg.m_btAddress) ? " (unknown: the logger holds no address)" : "");
    return kExitSuccess;
}

// A logger that an interrupted read left at a higher speed would not hear the
// write: found and set back first. A port that cannot be opened is left to the write.
void SetBackLoggerLeftFastOn(CSkyliftDlg& dlg) {
    constexpr std::uint32_t kTestAnswerMs = 1000;
    if (!dlg.OpenPort()) return;
    SerialPortApi& serial = dlg.Platform().serial;
    if (!TestPacketAnswered(serial, dlg.m_hPort, dlg.GetClock(), kTestAnswerMs))
        SetBackLoggerLeftFast(serial, dlg.m_hPort, dlg.GetClock());
    dlg.ClosePort();
    dlg.m_hPort = 0;
}

// What became of the write: kExitSuccess when it reached the logger, otherwise
// why not on err and the exit code.
int ReportWrite(const CSkyliftDlg& dlg, const std::string& port, std::FILE* out, std::FILE* err) {
    switch (dlg.m_report.addressRestore) {
        case AddressRestore::Acknowledged:
            std::fprintf(out, "Written; the logger acknowledged it.\n");
            break;
        case AddressRestore::NotAcknowledged:
            std::fprintf(out, "Written; the logger did not acknowledge it.\n");
            break;
        case AddressRestore::PortNotOpened:
            std::fprintf(err, "skylift: %s cannot be opened; nothing was written\n", port.c_str());
            return kExitUnavailable;
        case AddressRestore::AnotherLogger:
            std::fprintf(err,
                         "skylift: %s: %s: nothing was written; run the command again with the "
                         "logger plugged in\n",
                         port.c_str(), BridgeChange(dlg.m_report).c_str());
            return kExitUnavailable;
        case AddressRestore::NothingToRestore:
            std::fprintf(err, "skylift: an unknown address is never written\n");
            return kExitUsage;
    }
    return kExitSuccess;
}

// The written address as the logger tells it back: it took only then.
int ReadWrittenAddressBack(CSkyliftDlg& dlg, const BluetoothAddress& address,
                           const std::string& port, const std::string& setCommand, std::FILE* out,
                           std::FILE* err, AddressRun& run) {
    const std::string text = AddressText(address);
    const RestartReport back = dlg.ReadAddressBack();
    run.readBack = back.readBack;
    std::string again = setCommand;
    again.replace(again.find("ADDRESS"), 7, AddressDigits(address));
    switch (back.readBack) {
        case AddressReadBack::Same:
            if (back.replies.size() > 1)
                std::fprintf(out, "Read back from the logger as %s: the address took.\n",
                             DescribeReplies(back.replies).c_str());
            else
                std::fprintf(out, "Read back from the logger as %s: the address took.\n",
                             text.c_str());
            return kExitSuccess;
        case AddressReadBack::Different:
            std::fprintf(err,
                         "skylift: read back from the logger as %s, not %s: the address did not "
                         "take. Write it again with: %s\n",
                         DescribeReplies(back.replies).c_str(), text.c_str(), again.c_str());
            return kExitTempFail;
        case AddressReadBack::NoAnswer:
        case AddressReadBack::NotAsked:
        case AddressReadBack::SameAfterRewrite:
        case AddressReadBack::AnotherLogger:
            break;
    }
    if (StopRequested()) {
        std::fprintf(err,
                     "skylift: stopped on request before the address was read back: whether %s "
                     "took is not known. Check it with: skylift address --port %s\n",
                     text.c_str(), port.c_str());
        return kExitInterrupted;
    }
    // A logger whose firmware does not tell its address: its acknowledgement is
    // all there is, and nothing contradicts it.
    if (dlg.m_report.addressRestore == AddressRestore::Acknowledged) {
        std::fprintf(out,
                     "Not read back: the logger did not answer the address query; the write of "
                     "%s was acknowledged.\n",
                     text.c_str());
        return kExitSuccess;
    }
    std::fprintf(err,
                 "skylift: not read back: the logger did not answer the address query, and it "
                 "did not acknowledge the write, so whether %s took is not known. Write it again "
                 "with: %s\n",
                 text.c_str(), again.c_str());
    return kExitTempFail;
}

// setCommand: the command that writes a given address, "ADDRESS" standing for it.
int WriteAddress(CSkyliftDlg& dlg, const BluetoothAddress& address, const std::string& port,
                 const std::string& setCommand, std::FILE* out, std::FILE* err, AddressRun& run) {
    dlg.m_btAddress = address;
    SetBackLoggerLeftFastOn(dlg);
    const std::string text = AddressText(address);
    std::fprintf(out, "writing %s to the logger on %s\n", text.c_str(), port.c_str());
    dlg.WriteBluetoothAddress();
    run.restore = dlg.m_report.addressRestore;
    if (run.restore == AddressRestore::Acknowledged ||
        run.restore == AddressRestore::NotAcknowledged)
        run.written = text;
    if (const int written = ReportWrite(dlg, port, out, err); written != kExitSuccess)
        return written;
    return ReadWrittenAddressBack(dlg, address, port, setCommand, out, err, run);
}

// The address as --forget takes it: twelve digits, or as --list shows it.
std::optional<BluetoothAddress> ParseListedAddress(std::string text) {
    if (text.size() == 17) {
        for (std::size_t at = 2; at < 17; at += 3) {
            if (text[at] != ':') return std::nullopt;
        }
        std::string digits;
        for (std::size_t at = 0; at < 17; ++at)
            if (at % 3 != 2) digits += text[at];
        text = digits;
    }
    return ParseAddressDigits(text);
}

// The address memory and the last address, as the settings store holds them;
// for the commands that touch no port.
struct AddressStore {
    AddressStore(RegistryApi& registry, const std::string& key)
        : tool(registry, key), memory(registry, key) {}
    // The last address stored; nothing when there is none or it is no address.
    std::optional<BluetoothAddress> LastAddress() {
        std::string stored;
        tool.ReadRegString(kHkeyCurrentUser, kStoredAddressValueName, stored);
        BluetoothAddress address = {};
        if (!CSkyliftDlg::StoredTextAsAddress(stored, address)) return std::nullopt;
        return address;
    }
    CTool tool;
    LoggerMemoryStore memory;
};

int ListLoggers(AddressStore& store, std::FILE* out) {
    PrintLoggerMemory(store.memory.Load(), out);
    if (const auto last = store.LastAddress())
        std::fprintf(out, "Last address stored: %s\n", AddressText(*last).c_str());
    return kExitSuccess;
}

int ForgetLogger(AddressStore& store, const std::string& text, std::FILE* out, std::FILE* err) {
    const std::optional<BluetoothAddress> address = ParseListedAddress(text);
    if (!address) {
        std::fprintf(err,
                     "skylift: --forget takes an address as --list shows it, 0A:1B:2C:3D:4E:5F "
                     "or 0A1B2C3D4E5F; not \"%s\"\n",
                     text.c_str());
        return kExitUsage;
    }
    const bool known = EntryOf(store.memory.Load(), *address) != nullptr;
    if (!known) {
        std::fprintf(err, "skylift: %s is not remembered here\n", AddressText(*address).c_str());
        return kExitNoInput;
    }
    if (!store.memory.Forget(*address)) {
        std::fprintf(err, "skylift: the settings store could not be written\n");
        return kExitCantCreate;
    }
    // Nor is it offered as the last address any more.
    if (store.LastAddress() == address)
        store.tool.WriteRegString(kHkeyCurrentUser, kStoredAddressValueName, "");
    std::fprintf(out, "Forgot %s.\n", AddressText(*address).c_str());
    return kExitSuccess;
}

// Writes back the address certain to be this logger's, chosen as the update
// chooses it. A logger that tells an address of its own keeps it: another
// written over it would give two loggers one address.
int RestoreAddress(CSkyliftDlg& dlg, const std::string& port, const std::string& setCommand,
                   std::FILE* out, std::FILE* err, AddressRun& run) {
    BluetoothAddress stored = {};
    if (!dlg.ReadStoredAddress(stored) && dlg.m_loggerMemory.Load().empty()) {
        std::fprintf(err, "skylift: no address is stored; nothing to restore\n");
        return kExitNoInput;
    }
    dlg.m_bPortOk = 1;
    dlg.ReadBluetoothAddress();
    if (!dlg.m_bPortOk) {
        std::fprintf(err, "skylift: %s cannot be opened\n", port.c_str());
        return kExitUnavailable;
    }
    if (dlg.m_report.addressSource == AddressSource::Logger)
        run.loggerAddress = AddressText(dlg.m_btAddress);
    switch (dlg.m_report.addressSource) {
        case AddressSource::Logger:
            std::fprintf(out,
                         "The logger tells its own Bluetooth address %s; nothing to restore.\n",
                         AddressText(dlg.m_btAddress).c_str());
            return kExitSuccess;
        case AddressSource::Remembered:
        case AddressSource::StoredCopy:
            return WriteAddress(dlg, dlg.m_btAddress, port, setCommand, out, err, run);
        case AddressSource::Unknown:
            break;
    }
    if (StopRequested()) {
        std::fprintf(err, "skylift: stopped on request; nothing was written\n");
        return kExitInterrupted;
    }
    std::fprintf(err,
                 "skylift: the logger did not tell its Bluetooth address, and no stored one is "
                 "certain to be its own; nothing was written\n");
    PrintKnownAddresses(dlg.m_loggerMemory.Load(), setCommand, err);
    return kExitNoInput;
}

// --set's address; false, with the reason on err, when it is none or unknown.
bool ParseGivenAddress(const std::string& text, std::optional<BluetoothAddress>& given,
                       std::FILE* err) {
    if (text.empty()) return true;
    given = ParseAddressDigits(text);
    if (given && !IsUnknownAddress(*given)) return true;
    std::fprintf(err,
                 "skylift: --set takes the address as twelve hexadecimal digits, "
                 "0A1B2C3D4E5F say, and never FFFFFFFFFFFF; not \"%s\"\n",
                 text.c_str());
    return false;
}

// --restore, --set or the read, on the logger's port held.
int RunAddressAction(const AddressOptions& options, CSkyliftDlg& dlg,
                     const std::optional<BluetoothAddress>& given, int number,
                     const std::string& port, std::FILE* out, std::FILE* err, AddressRun& run) {
    const std::string setCommand =
        SetAddressCommand(options.port, number, options.portMaps, options.settingsFolder);
    if (options.restore) {
        dlg.m_storedCopyDecision = [&options, out](const StoredCopyOffer& offer) {
            return DecideStoredCopy(offer, options.addressFromCopy, stdin, out);
        };
        run.action = "restore";
        return RestoreAddress(dlg, port, setCommand, out, err, run);
    }
    if (given) {
        run.action = "set";
        const int code = WriteAddress(dlg, *given, port, setCommand, out, err, run);
        // The next update restores this one when the logger does not tell it.
        if (code == kExitSuccess) {
            dlg.StoreAddress(*given);
            dlg.m_report.portSerial = dlg.SelectedPortSerial();
            dlg.RememberLogger();
        }
        return code;
    }
    return ReadAddresses(dlg, port, out, err, run);
}

constexpr char kStopAddress[] =
    "\nskylift: stopping once the exchange with the logger under way is over\n";

// The command, what it found and did told to run.
int AddressAndReport(const AddressOptions& options, Clock& clock, std::FILE* out, std::FILE* err,
                     AddressRun& run) {
    // An exchange under way is finished (a write cut off leaves the owner guessing).
    const StopSignals stopSignals(kStopAddress);
    if (options.verbose) InstallTraceOutput(err);
    std::optional<BluetoothAddress> given;
    if (!ParseGivenAddress(options.set, given, err)) return kExitUsage;

    std::unique_ptr<PlatformSet> platforms =
        SetUpPlatforms(clock, options.portMaps, options.settingsFolder, err);
    if (!platforms) return kExitUsage;
    std::optional<int> number = RequestedPort(options.port, platforms->Table(), err);
    if (!number) return kExitUsage;

    if (options.list || !options.forget.empty()) {
        AddressStore store(platforms->Registry(), std::string(StringTableText(IDS_REGISTRY_KEY)));
        if (!options.forget.empty()) return ForgetLogger(store, options.forget, out, err);
        return ListLoggers(store, out);
    }

    TracingSerialPort tracingSerial(platforms->Serial());
    SerialPortApi& serial =
        options.verbose ? static_cast<SerialPortApi&>(tracingSerial) : platforms->Serial();
    HeadlessFramework ui(CurrentProgramPath());
    CSkyliftDlg dlg(DialogPlatform{ui, clock, serial, platforms->Registry(), platforms->Flash(),
                                   platforms->Ports()});
    dlg.OnInitDialog();
    if (*number == 0) {
        number = FoundPort(dlg, ui, *platforms, clock, err);
        if (!number) return kExitUnavailable;
    }
    SelectPort(dlg, ui, *number);
    const std::string port = DescribePort(*number, platforms->Table());
    run.port = "COM" + std::to_string(*number);
    run.serialNumber = dlg.SelectedPortSerial();
    TurnLoggingBackOnIfLeftOff(serial, clock, "COM" + std::to_string(*number), platforms->Table(),
                               out, err);
    if (StopRequested()) {
        std::fprintf(err, "skylift: stopped before the logger was asked anything\n");
        return kExitInterrupted;
    }

    // Held while the logger is asked or written to: never in the middle of an update.
    const std::unique_ptr<PortLock> portLock =
        HoldLoggerPort("COM" + std::to_string(*number), platforms->Table(), err);
    if (!portLock) return kExitUnavailable;

    return RunAddressAction(options, dlg, given, *number, port, out, err, run);
}

std::optional<std::string> Given(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

int RunAddress(const AddressOptions& options, Clock& clock, std::FILE* out, std::FILE* err) {
    AddressRun run;
    if (!options.json) return AddressAndReport(options, clock, out, err, run);
    const std::int64_t startedAt = UnixTimeNow();
    // Everything shown goes to err; out carries the object alone.
    const int code = AddressAndReport(options, clock, err, err, run);
    if (run.port.empty()) run.port = options.port;
    JsonObject object;
    object.String("command", "address")
        .String("action", run.action)
        .StringOrNull("port", Given(run.port))
        .StringOrNull("serial_number", Given(run.serialNumber))
        .StringOrNull("address_before", run.loggerAddress)
        .StringOrNull("stored_copy", run.storedCopy)
        .StringOrNull("address_after", run.written)
        .String("address_restore", AddressRestoreName(run.restore))
        .String("address_read_back", AddressReadBackName(run.readBack))
        .String("verdict", code == kExitSuccess ? "ok" : "failed")
        .Number("exit_code", code)
        .Number("started_at", startedAt)
        .Number("ended_at", UnixTimeNow());
    PrintJson(object, out);
    return code;
}

namespace {

// --restore, --set, --list, --forget and what they exclude.
void AddAddressActions(CLI::App& command, AddressOptions& address) {
    CLI::Option* restoreFlag =
        command.add_flag("--restore", address.restore,
                         "Write back the stored address of this logger (its USB serial "
                         "number's, or the last one, asked on a terminal); never over an "
                         "address the logger tells");
    command
        .add_flag("--address-from-copy", address.addressFromCopy,
                  "With --restore, without a terminal to ask: the last address stored here may "
                  "be written (never one remembered for another USB serial number, nor when "
                  "its serial number is shared with another logger)")
        ->needs(restoreFlag);
    CLI::Option* setOption =
        command
            .add_option("--set", address.set,
                        "Write this address: twelve hexadecimal digits, 0A1B2C3D4E5F say")
            ->type_name("ADDRESS")
            ->excludes(restoreFlag);
    CLI::Option* listFlag =
        command
            .add_flag("--list", address.list, "Show every logger remembered here; touches no port")
            ->excludes(restoreFlag)
            ->excludes(setOption);
    CLI::Option* forgetOption =
        command
            .add_option("--forget", address.forget,
                        "Drop this address (as --list shows it) from the memory; touches no port")
            ->type_name("ADDRESS")
            ->excludes(restoreFlag)
            ->excludes(setOption)
            ->excludes(listFlag);
    command.add_flag("-v,--verbose", address.verbose, "Trace on stderr");
    command
        .add_flag("--json", address.json,
                  "What the logger told and what was written as one JSON object on stdout, "
                  "everything else on stderr; not with --list or --forget")
        ->excludes(listFlag)
        ->excludes(forgetOption);
}

}  // namespace

Subcommand AddAddressCommand(CLI::App& app, const ProgramOptions& program) {
    const auto address = std::make_shared<AddressOptions>();
    CLI::App* command = app.add_subcommand(
        "address", "Read the logger's Bluetooth address and the stored copy, or write one back");
    command
        ->add_option("--port", address->port,
                     "COM1..COM22 or a device path; default: the logger's port")
        ->type_name("PORT");
    command->add_option("--map", address->portMaps, "Port table entry COMn=/dev/path")
        ->type_name("ENTRY");
    command
        ->add_option("--settings", address->settingsFolder,
                     "Folder of the settings store (default: the user's)")
        ->type_name("FOLDER");
    AddAddressActions(*command, *address);
    return {command, [address, &program] {
                AddressOptions options = *address;
                options.verbose = options.verbose || program.verbose;
                SystemClock clock;
                return RunAddress(options, clock, stdout, stderr);
            }};
}

}  // namespace skylift::cli
