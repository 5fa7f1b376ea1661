#include "cli/address_report.h"

#include <cstdio>
#include <string_view>

#include "tool/hex.h"

namespace skylift::cli {

std::string SetAddressCommand(const std::string& port, int number,
                              const std::vector<std::string>& portMaps,
                              const std::string& settingsFolder) {
    const bool byPath = port.find('/') != std::string::npos;
    std::string command =
        "skylift address --set ADDRESS --port " + (byPath ? port : "COM" + std::to_string(number));
    for (const auto& map : portMaps) command += " --map " + map;
    if (!settingsFolder.empty()) command += " --settings " + settingsFolder;
    return command;
}

std::string AddressText(const BluetoothAddress& address) {
    char text[20] = {};
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4],
                  address[3], address[2], address[1], address[0]);
    return text;
}

std::string AddressDigits(const BluetoothAddress& address) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", address[5], address[4], address[3],
                  address[2], address[1], address[0]);
    return text;
}

std::string DescribeReplies(const std::vector<std::string>& replies) {
    std::string text;
    for (const std::string& digits : replies) {
        const auto address = ParseAddressDigits(digits);
        if (!text.empty()) text += ", then ";
        text += address ? AddressText(*address) : digits;
    }
    return text.empty() ? "no address" : text;
}

std::optional<BluetoothAddress> ParseAddressDigits(const std::string& digits) {
    if (digits.size() != 12) return std::nullopt;
    BluetoothAddress address = {};
    for (std::size_t k = 0; k < 6; ++k) {
        const auto value = ParseHexField(std::string_view(digits).substr(2 * k, 2));
        if (!value) return std::nullopt;
        address[5 - k] = static_cast<std::uint8_t>(*value);
    }
    return address;
}

std::string BridgeChange(const UpdateReport& report) {
    if (report.portSerial == report.portSerialNow && !report.portLocation.empty()) {
        const std::string now = report.portLocationNow.empty()
                                    ? "no USB location"
                                    : "the USB location " + report.portLocationNow;
        return "the port's USB bridge now shows " + now + ", not " + report.portLocation +
               " that the address was read through: it was plugged in again, or another took "
               "its place";
    }
    const std::string before = "serial number " + report.portSerial;
    if (report.portSerialNow.empty())
        return "the port no longer shows the USB bridge with " + before +
               " that the address was read through";
    return "the port now leads to the USB bridge with serial number " + report.portSerialNow +
           ", not the one with " + before + " that the address was read through";
}

namespace {

// Where the address came from; false when there is none to tell more of.
bool PrintAddressSource(const UpdateReport& update, const std::string& address, std::FILE* out,
                        std::FILE* err) {
    switch (update.addressSource) {
        case AddressSource::Logger:
            std::fprintf(out, "Bluetooth address %s, read from the logger.\n", address.c_str());
            return true;
        case AddressSource::Remembered:
            std::fprintf(out,
                         "Bluetooth address %s, remembered for this logger's USB serial number "
                         "%s: the logger did not tell its own.\n",
                         address.c_str(), update.portSerial.c_str());
            return true;
        case AddressSource::StoredCopy:
            std::fprintf(out,
                         "Bluetooth address %s, from the copy stored by the last update on this "
                         "computer: the logger did not tell its own.\n",
                         address.c_str());
            return true;
        case AddressSource::Unknown:
            break;
    }
    std::fprintf(err,
                 "skylift: warning: the logger did not tell its Bluetooth address, and no "
                 "address stored here is certain to be its own; nothing was written "
                 "back.\n");
    return false;
}

// What became of the write; false when the restart's replies are another logger's.
// A missing acknowledgement needs the owner only when nothing proved the address since.
bool PrintAddressRestore(const UpdateReport& update, const std::string& writeIt, bool proved,
                         std::FILE* out, std::FILE* err) {
    switch (update.addressRestore) {
        case AddressRestore::Acknowledged:
            std::fprintf(out, "Bluetooth address written back; the logger acknowledged it.\n");
            break;
        case AddressRestore::NotAcknowledged:
            if (proved)
                std::fprintf(out,
                             "Bluetooth address written back; the logger did not acknowledge "
                             "it.\n");
            else
                std::fprintf(err,
                             "skylift: the Bluetooth address was written back, but the logger did "
                             "not acknowledge it. Write it with: %s\n",
                             writeIt.c_str());
            break;
        case AddressRestore::PortNotOpened:
            if (proved)
                std::fprintf(out,
                             "The port could not be opened again right after the flash to write "
                             "the Bluetooth address back.\n");
            else
                std::fprintf(err,
                             "skylift: the port could not be opened again to write the Bluetooth "
                             "address back. Write it with: %s\n",
                             writeIt.c_str());
            break;
        case AddressRestore::AnotherLogger:
            std::fprintf(err,
                         "skylift: %s: the flashed logger was unplugged, or another took its "
                         "port. Nothing was written to that one. Plug the flashed logger in "
                         "again and write its address with: %s\n",
                         BridgeChange(update).c_str(), writeIt.c_str());
            return false;
        case AddressRestore::NothingToRestore:
            break;
    }
    return true;
}

// What the restarted logger said its address was, each reply as it came.
void PrintAddressReadBack(const UpdateReport& update, const std::string& address,
                          const std::string& writeIt, std::FILE* out, std::FILE* err) {
    const RestartReport& report = update.restart;
    // Every address the logger told after the restart, as it came.
    std::vector<std::string> before = report.replies;
    if (!before.empty()) before.pop_back();
    switch (report.readBack) {
        case AddressReadBack::Same:
            std::fprintf(out, "Bluetooth address %s read back after the restart.\n",
                         address.c_str());
            break;
        case AddressReadBack::SameAfterRewrite:
            std::fprintf(out,
                         "Bluetooth address read back after the restart as %s; written once more, "
                         "it read back as %s.\n",
                         DescribeReplies(before).c_str(), address.c_str());
            break;
        case AddressReadBack::Different:
            std::fprintf(err,
                         "skylift: after the restart the logger reported %s as its Bluetooth "
                         "address, though %s was written twice. Write it with: %s\n",
                         DescribeReplies(report.replies).c_str(), address.c_str(), writeIt.c_str());
            break;
        case AddressReadBack::AnotherLogger:
            std::fprintf(err,
                         "skylift: after the restart the port reported %s as the Bluetooth "
                         "address, and %s: it was not written again. Plug the flashed logger in "
                         "again and write its address with: %s\n",
                         DescribeReplies(report.replies).c_str(), BridgeChange(update).c_str(),
                         writeIt.c_str());
            break;
        case AddressReadBack::NoAnswer:
            std::fprintf(err,
                         "skylift: warning: the Bluetooth address was not read back after the "
                         "restart: the logger did not answer the address query.\n");
            break;
        case AddressReadBack::NotAsked:
            if (update.addressRestore == AddressRestore::Acknowledged ||
                update.addressRestore == AddressRestore::NotAcknowledged)
                std::fprintf(err,
                             "skylift: warning: the Bluetooth address was not read back: %s.\n",
                             update.stopped ? "the update was stopped before the restart was "
                                              "watched"
                                            : "the restart was not watched");
            break;
    }
}

}  // namespace

void PrintAddressReport(const UpdateReport& update, const std::string& setCommand, std::FILE* out,
                        std::FILE* err) {
    const std::string address = AddressText(update.address);
    if (!PrintAddressSource(update, address, out, err)) return;
    std::string writeIt = setCommand;
    if (const std::size_t at = writeIt.find("ADDRESS"); at != std::string::npos)
        writeIt.replace(at, 7, AddressDigits(update.address));
    const AddressReadBack readBack = update.restart.readBack;
    const bool proved =
        readBack == AddressReadBack::Same || readBack == AddressReadBack::SameAfterRewrite;
    if (!PrintAddressRestore(update, writeIt, proved, out, err)) return;
    PrintAddressReadBack(update, address, writeIt, out, err);
}

void PrintRestartReport(const RestartReport& report, std::uint32_t waitSeconds, std::FILE* out,
                        std::FILE* err) {
    if (report.release) {
        std::fprintf(out, "Logger restarted: firmware %s\n",
                     DescribeRelease(*report.release).c_str());
    } else if (report.spoke) {
        std::fprintf(out, "Logger restarted; it did not tell its firmware release.\n");
    } else {
        std::fprintf(err,
                     "skylift: warning: the logger did not speak within %u s of its restart; "
                     "check that it starts before you use it.\n",
                     waitSeconds);
    }
}

}  // namespace skylift::cli
