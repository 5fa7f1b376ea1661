#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "framework/trace.h"
#include "platform/port_lock.h"

namespace skylift {

namespace {

namespace fs = std::filesystem;

// The folder UUCP lock files live in: SKYLIFT_LOCK_FOLDER where a system keeps
// them elsewhere, else /var/lock (on most systems a link to /run/lock), or
// /run/lock itself where /var/lock is missing.
std::optional<fs::path> LockFolder() {
    const char* chosen = std::getenv("SKYLIFT_LOCK_FOLDER");
    const bool given = chosen != nullptr && *chosen != '\0';
    for (const char* folder : {given ? chosen : "/var/lock", given ? chosen : "/run/lock"}) {
        struct stat info {};
        if (stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && access(folder, W_OK | X_OK) == 0)
            return fs::path(folder);
    }
    return std::nullopt;
}

// "LCK..ttyUSB0"; a device below /dev/pts gives "LCK..pts_3". Links (the udev
// rule's /dev/skylift-logger) lead to the device's own name, so every name of
// one device meets the same lock.
std::string LockFileName(const std::string& port) {
    std::error_code code;
    fs::path device = fs::canonical(port, code);
    if (code) device = port;
    std::string name = device.string();
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

// The process a lock file names: ten ASCII digits (or fewer, padded), as
// UUCP, minicom and lockdev write it. 0 when the file says nothing usable.
pid_t LockHolder(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || pid > 0x3FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::string DescribeHolder(pid_t pid) {
    std::string text = "process " + std::to_string(pid);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (comm && std::getline(comm, name) && !name.empty()) text += " (" + name + ")";
    return text;
}

class UucpLock final : public PortLock {
  public:
    // owner: this lock made the file and removes it again.
    UucpLock(fs::path file, bool owner) : m_file(std::move(file)), m_owner(owner) {}
    ~UucpLock() override {
        // Only our own file: a stale-lock cleaner may have put another in its place.
        if (m_owner && LockHolder(m_file) == getpid()) unlink(m_file.c_str());
    }

  private:
    fs::path m_file;
    bool m_owner;
};

class NoLock final : public PortLock {};

}  // namespace

std::unique_ptr<PortLock> LockLoggerPort(const std::string& port, std::string* holder) {
    const std::optional<fs::path> folder = LockFolder();
    if (!folder) {
        Trace(
            "port lock: no writable lock folder (/var/lock, /run/lock); the port is held "
            "only while each step has it open");
        return std::make_unique<NoLock>();
    }
    const fs::path file = *folder / LockFileName(port);
    // Written whole under a name of our own, then linked into place in one step.
    const fs::path temporary = file.string() + "." + std::to_string(getpid());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        Trace("port lock: " + temporary.string() + " cannot be made; the port is held only " +
              "while each step has it open");
        return std::make_unique<NoLock>();
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
    close(fd);
    std::unique_ptr<PortLock> lock;
    for (int attempt = 0; written && attempt < 2 && !lock; ++attempt) {
        if (link(temporary.c_str(), file.c_str()) == 0) {
            lock = std::make_unique<UucpLock>(file, true);
            break;
        }
        if (errno != EEXIST) break;
        const pid_t other = LockHolder(file);
        if (other == getpid()) {
            // This process holds it already (the log saved before the update).
            lock = std::make_unique<UucpLock>(file, false);
        } else if (other > 0 && Alive(other)) {
            if (holder) *holder = DescribeHolder(other);
            unlink(temporary.c_str());
            return nullptr;
        } else {
            // Left behind by a program that is gone: taken over.
            TraceFormat("port lock: %s was stale (process %d is gone)", file.c_str(),
                        static_cast<int>(other));
            unlink(file.c_str());
        }
    }
    unlink(temporary.c_str());
    if (!lock) {
        Trace("port lock: " + file.string() + " cannot be made; the port is held only while " +
              "each step has it open");
        return std::make_unique<NoLock>();
    }
    Trace("port lock: " + file.string());
    return lock;
}

}  // namespace skylift
