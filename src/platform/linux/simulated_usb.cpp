#include "platform/linux/simulated_usb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tool/logger_memory.h"

namespace skylift {

namespace {

constexpr std::string_view kRecordTag = "usb-serial ";
constexpr std::string_view kAddressTag = "usb-address ";
constexpr std::string_view kPtyFolder = "/dev/pts/";
constexpr std::size_t kMaxRecordSize = 128;

// "pts-5" for /dev/pts/5; empty for any other device.
std::string RecordName(const std::string& ptyPath) {
    if (ptyPath.compare(0, kPtyFolder.size(), kPtyFolder) != 0) return std::string();
    const std::string number = ptyPath.substr(kPtyFolder.size());
    if (number.empty() || number.size() > 10 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    return "pts-" + number;
}

bool IsOwnPrivate(const struct stat& status) {
    return status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

bool Newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

}  // namespace

std::string UsbLocationText(int bus, int device) {
    return "bus " + std::to_string(bus) + ", device " + std::to_string(device);
}

std::optional<std::string> ParseUsbAddressOption(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto number = [](std::string_view digits, int most) -> std::optional<int> {
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        int value = 0;
        for (char c : digits) value = value * 10 + (c - '0');
        if (value < 1 || value > most) return std::nullopt;
        return value;
    };
    const auto bus = number(text.substr(0, dot), 255);
    const auto device = number(text.substr(dot + 1), 127);
    if (!bus || !device) return std::nullopt;
    return UsbLocationText(*bus, *device);
}

std::optional<SimulatedUsb> ParseSimulatedUsb(std::string_view text) {
    if (text.size() > kMaxRecordSize || text.substr(0, kRecordTag.size()) != kRecordTag)
        return std::nullopt;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view serial = text.substr(kRecordTag.size(), end - kRecordTag.size());
    if (serial.empty() || !IsKeepableText(serial, kMaxPortSerialLength)) return std::nullopt;
    SimulatedUsb usb{std::string(serial), std::string()};
    text.remove_prefix(end + 1);
    if (text.empty()) return usb;
    if (text.substr(0, kAddressTag.size()) != kAddressTag || text.back() != '\n')
        return std::nullopt;
    const auto location = ParseUsbAddressOption(
        text.substr(kAddressTag.size(), text.size() - kAddressTag.size() - 1));
    if (!location) return std::nullopt;
    usb.location = *location;
    return usb;
}

std::optional<std::string> ParseSimulatedUsbRecord(std::string_view text) {
    const auto usb = ParseSimulatedUsb(text);
    if (!usb) return std::nullopt;
    return usb->serial;
}

std::filesystem::path SimulatedUsbFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime) / "skylift-sim";
    return std::filesystem::path("/tmp") / ("skylift-sim-" + std::to_string(::getuid()));
}

bool PublishSimulatedUsbSerial(const std::string& ptyPath, const std::string& serial,
                               std::string& error) {
    return PublishSimulatedUsb(ptyPath, serial, std::string(), error);
}

bool PublishSimulatedUsb(const std::string& ptyPath, const std::string& serial,
                         const std::string& busDevice, std::string& error) {
    const std::string name = RecordName(ptyPath);
    if (name.empty()) {
        error = ptyPath + " is no pseudo-terminal";
        return false;
    }
    std::string text = std::string(kRecordTag) + serial + "\n";
    if (!ParseSimulatedUsb(text)) {
        error = "a serial number is 1 to 64 printable characters without blanks";
        return false;
    }
    if (!busDevice.empty()) {
        text += std::string(kAddressTag) + busDevice + "\n";
        if (!ParseSimulatedUsb(text)) {
            error = "a USB address is BUS.DEVICE, a bus of 1 to 255 and a device of 1 to 127";
            return false;
        }
    }
    const std::filesystem::path folder = SimulatedUsbFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        !IsOwnPrivate(status)) {
        error = folder.string() + " is not a folder private to this user";
        return false;
    }
    // Written whole beside the record, then renamed over it.
    const std::filesystem::path record = folder / name;
    const std::filesystem::path temp = folder / ("." + name + ".new");
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = temp.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), record.c_str()) != 0) {
        error = record.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void WithdrawSimulatedUsbSerial(const std::string& ptyPath) {
    const std::string name = RecordName(ptyPath);
    if (!name.empty()) ::unlink((SimulatedUsbFolder() / name).c_str());
}

std::string SimulatedUsbSerial(const std::string& devicePath) {
    return SimulatedUsbOf(devicePath).serial;
}

SimulatedUsb SimulatedUsbOf(const std::string& devicePath) {
    char resolved[PATH_MAX] = {};
    if (::realpath(devicePath.c_str(), resolved) == nullptr) return {};
    const std::string name = RecordName(resolved);
    if (name.empty()) return {};
    struct stat terminal {};
    if (::stat(resolved, &terminal) != 0 || !S_ISCHR(terminal.st_mode)) return {};

    const std::filesystem::path folder = SimulatedUsbFolder();
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !IsOwnPrivate(status))
        return {};
    const int fd = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat record {};
    char text[kMaxRecordSize + 1] = {};
    ssize_t got = -1;
    // A record left by an earlier terminal of the same number is older than this one.
    if (::fstat(fd, &record) == 0 && S_ISREG(record.st_mode) && record.st_uid == ::getuid() &&
        Newer(record.st_mtim, terminal.st_ctim))
        got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got <= 0) return {};
    return ParseSimulatedUsb(std::string_view(text, static_cast<std::size_t>(got)))
        .value_or(SimulatedUsb{});
}

}  // namespace skylift
