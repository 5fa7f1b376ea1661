#include "cli/json_reports.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "cli/address_report.h"
#include "dialog/skylift_dlg.h"
#include "ports/logger_port.h"

namespace skylift::cli {
namespace {

const char* OutcomeName(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::NotRun:
            return "not-run";
        case UpdateOutcome::NoImage:
            return "no-image";
        case UpdateOutcome::FlashUnavailable:
            return "flash-unavailable";
        case UpdateOutcome::ImageUnreadable:
            return "image-unreadable";
        case UpdateOutcome::ImageRefused:
            return "image-refused";
        case UpdateOutcome::StagingFailed:
            return "staging-failed";
        case UpdateOutcome::PortInUse:
            return "port-in-use";
        case UpdateOutcome::WorkerNotStarted:
            return "worker-not-started";
        case UpdateOutcome::PortFailed:
            return "port-failed";
        case UpdateOutcome::AddressFailed:
            return "address-failed";
        case UpdateOutcome::StoppedBeforeFlash:
            return "stopped-before-flash";
        case UpdateOutcome::FlashFailed:
            return "flash-failed";
        case UpdateOutcome::ImageRefusedByFlash:
            return "image-refused-by-flash";
        case UpdateOutcome::AddressNotRestored:
            return "address-not-restored";
        case UpdateOutcome::Succeeded:
            return "succeeded";
    }
    return "unknown";
}

const char* SourceName(AddressSource source) {
    switch (source) {
        case AddressSource::Unknown:
            return "unknown";
        case AddressSource::Logger:
            return "logger";
        case AddressSource::Remembered:
            return "remembered";
        case AddressSource::StoredCopy:
            return "stored-copy";
    }
    return "unknown";
}

std::optional<std::string> Unless(bool missing, std::string value) {
    if (missing) return std::nullopt;
    return value;
}

// The twelve digits the logger sent, "5F4E3D2C1B0A", as "5F:4E:3D:2C:1B:0A".
std::optional<std::string> ToldAddress(const std::string& digits) {
    if (digits.size() != 12) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) text.push_back(':');
        text.append(digits, i, 2);
    }
    return text;
}

JsonObject& Time(JsonObject& object, const char* key, std::int64_t seconds) {
    return seconds == 0 ? object.Null(key) : object.Number(key, seconds);
}

}  // namespace

JsonObject UpdateJson(const UpdateReport& report, int exitCode,
                      const std::optional<std::string>& releaseBefore) {
    const bool known =
        report.addressSource != AddressSource::Unknown && !IsUnknownAddress(report.address);
    const RestartReport& restart = report.restart;
    JsonObject object;
    object.String("command", "update")
        .StringOrNull("port", Unless(report.port.empty(), report.port))
        .StringOrNull("serial_number", Unless(report.portSerial.empty(), report.portSerial))
        .StringOrNull("usb_location", Unless(report.portLocation.empty(), report.portLocation))
        .StringOrNull("address_before", Unless(!known, AddressText(report.address)))
        .String("address_source", SourceName(report.addressSource))
        .String("address_restore", AddressRestoreName(report.addressRestore))
        .StringOrNull("address_after", ToldAddress(restart.readDigits))
        .String("address_read_back", AddressReadBackName(restart.readBack))
        .StringOrNull("release_before", releaseBefore)
        .StringOrNull("release_after",
                      Unless(!restart.release, restart.release ? restart.release->release : ""))
        .String("verdict", OutcomeName(report.outcome))
        .Number("exit_code", exitCode)
        .Strings("files_written", report.filesWritten);
    Time(object, "started_at", report.startedAt);
    Time(object, "ended_at", report.endedAt);
    return object;
}

const char* AddressRestoreName(AddressRestore restore) {
    switch (restore) {
        case AddressRestore::NothingToRestore:
            return "nothing-to-restore";
        case AddressRestore::Acknowledged:
            return "acknowledged";
        case AddressRestore::NotAcknowledged:
            return "not-acknowledged";
        case AddressRestore::PortNotOpened:
            return "port-not-opened";
        case AddressRestore::AnotherLogger:
            return "another-logger";
    }
    return "unknown";
}

const char* AddressReadBackName(AddressReadBack readBack) {
    switch (readBack) {
        case AddressReadBack::NotAsked:
            return "not-asked";
        case AddressReadBack::NoAnswer:
            return "no-answer";
        case AddressReadBack::Same:
            return "same";
        case AddressReadBack::SameAfterRewrite:
            return "same-after-rewrite";
        case AddressReadBack::Different:
            return "different";
        case AddressReadBack::AnotherLogger:
            return "another-logger";
    }
    return "unknown";
}

const char* ProbeName(ProbeVerdict verdict) {
    switch (verdict) {
        case ProbeVerdict::Answered:
            return "yes";
        case ProbeVerdict::Silent:
            return "no";
        case ProbeVerdict::SpeedRefused:
            return "speed-refused";
        case ProbeVerdict::NotOpened:
            return "cannot-open";
    }
    return "unknown";
}

std::vector<JsonObject> PortsJson(const SerialPortList& list,
                                  const std::vector<ProbeResult>* probe) {
    std::optional<std::size_t> chosen = FindLoggerPortEntry(list);
    std::optional<std::vector<ProbeResult>> answering;
    if (probe != nullptr) answering = AnsweringPorts(*probe);
    std::vector<JsonObject> objects;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SerialPortInfo& port = list[i];
        const ProbeResult* result = nullptr;
        for (std::size_t r = 0; probe != nullptr && r < probe->size(); ++r)
            if ((*probe)[r].port.devicePath == port.strDevicePath) result = &(*probe)[r];
        const bool onlyAnswer = !chosen && answering && answering->size() == 1 &&
                                answering->front().port.devicePath == port.strDevicePath;
        JsonObject object;
        object.String("command", "ports")
            .StringOrNull("port", Unless(port.strPortName.empty(), port.strPortName))
            .String("device_path", port.strDevicePath)
            .String("friendly_name", port.strFriendlyName)
            .Bool("usb", port.bUsb != 0)
            .StringOrNull("serial_number",
                          Unless(port.strSerialNumber.empty(), port.strSerialNumber))
            .StringOrNull("usb_location", Unless(port.strUsbLocation.empty(), port.strUsbLocation))
            .StringOrNull("answered",
                          Unless(result == nullptr, result ? ProbeName(result->verdict) : ""))
            .Bool("chosen", chosen == i || onlyAnswer);
        objects.push_back(object);
    }
    return objects;
}

std::int64_t UnixTimeNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PrintJson(const JsonObject& object, std::FILE* out) {
    std::fprintf(out, "%s\n", object.Text().c_str());
    std::fflush(out);
}

}  // namespace skylift::cli
