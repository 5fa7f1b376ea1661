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

std::optional<std::string> ParseSimulatedUsbRecord(std::string_view text) {
    if (text.size() > kMaxRecordSize || text.substr(0, kRecordTag.size()) != kRecordTag ||
        text.empty() || text.back() != '\n')
        return std::nullopt;
    const std::string_view serial =
        text.substr(kRecordTag.size(), text.size() - kRecordTag.size() - 1);
    if (serial.empty() || !IsKeepableText(serial, kMaxPortSerialLength)) return std::nullopt;
    return std::string(serial);
}

std::filesystem::path SimulatedUsbFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime) / "skylift-sim";
    return std::filesystem::path("/tmp") / ("skylift-sim-" + std::to_string(::getuid()));
}

bool PublishSimulatedUsbSerial(const std::string& ptyPath, const std::string& serial,
                               std::string& error) {
    const std::string name = RecordName(ptyPath);
    if (name.empty()) {
        error = ptyPath + " is no pseudo-terminal";
        return false;
    }
    const std::string text = std::string(kRecordTag) + serial + "\n";
    if (!ParseSimulatedUsbRecord(text)) {
        error = "a serial number is 1 to 64 printable characters without blanks";
        return false;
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
    char resolved[PATH_MAX] = {};
    if (::realpath(devicePath.c_str(), resolved) == nullptr) return std::string();
    const std::string name = RecordName(resolved);
    if (name.empty()) return std::string();
    struct stat terminal {};
    if (::stat(resolved, &terminal) != 0 || !S_ISCHR(terminal.st_mode)) return std::string();

    const std::filesystem::path folder = SimulatedUsbFolder();
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !IsOwnPrivate(status))
        return std::string();
    const int fd = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::string();
    struct stat record {};
    char text[kMaxRecordSize + 1] = {};
    ssize_t got = -1;
    // A record left by an earlier terminal of the same number is older than this one.
    if (::fstat(fd, &record) == 0 && S_ISREG(record.st_mode) && record.st_uid == ::getuid() &&
        Newer(record.st_mtim, terminal.st_ctim))
        got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got <= 0) return std::string();
    return ParseSimulatedUsbRecord(std::string_view(text, static_cast<std::size_t>(got)))
        .value_or(std::string());
}

}  // namespace skylift
