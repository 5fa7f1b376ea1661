#include "platform/linux/device_holders.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "ports/port_open_failure.h"

namespace skylift {

namespace {

constexpr std::size_t kMostHoldersNamed = 4;

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirClose>;

bool IsNumber(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

std::string ProcessName(const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.size() > 64) name.resize(64);
    return name.empty() ? "pid " + pid : name + " (pid " + pid + ")";
}

bool HasDeviceOpen(const std::string& pid, dev_t device) {
    const std::string folder = "/proc/" + pid + "/fd";
    const Dir fds(::opendir(folder.c_str()));
    if (!fds) return false;  // another user's process: Linux does not say
    while (const dirent* entry = ::readdir(fds.get())) {
        if (!IsNumber(entry->d_name)) continue;
        struct stat info {};
        const std::string fd = folder + "/" + entry->d_name;
        if (::stat(fd.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device)
            return true;
    }
    return false;
}

// The pid in a UUCP lock file (/run/lock/LCK..ttyUSB0): ASCII, or a binary int.
std::string LockFileHolder(const std::string& devicePath) {
    const std::size_t slash = devicePath.rfind('/');
    const std::string base = devicePath.substr(slash == std::string::npos ? 0 : slash + 1);
    for (const char* folder : {"/run/lock/", "/var/lock/"}) {
        std::ifstream lock(folder + ("LCK.." + base), std::ios::binary);
        if (!lock) continue;
        char bytes[16] = {};
        lock.read(bytes, sizeof bytes - 1);
        const std::size_t got = static_cast<std::size_t>(lock.gcount());
        std::string digits;
        for (std::size_t i = 0; i < got; ++i) {
            if (bytes[i] >= '0' && bytes[i] <= '9')
                digits.push_back(bytes[i]);
            else if (!digits.empty())
                break;
        }
        if (got == sizeof(int) && digits.empty()) {
            int pid = 0;
            std::copy(bytes, bytes + sizeof pid, reinterpret_cast<char*>(&pid));
            if (pid > 0) digits = std::to_string(pid);
        }
        if (!digits.empty() && digits.size() < 11) return ProcessName(digits);
    }
    return std::string();
}

}  // namespace

std::string DescribeDeviceHolders(const std::string& devicePath) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::string();

    const std::string self = std::to_string(::getpid());
    std::vector<std::string> holders;
    bool more = false;
    if (const Dir proc{::opendir("/proc")}) {
        while (const dirent* entry = ::readdir(proc.get())) {
            if (!IsNumber(entry->d_name) || entry->d_name == self) continue;
            if (!HasDeviceOpen(entry->d_name, device.st_rdev)) continue;
            if (holders.size() == kMostHoldersNamed) {
                more = true;
                break;
            }
            holders.push_back(ProcessName(entry->d_name));
        }
    }
    if (holders.empty()) {
        const std::string locked = LockFileHolder(devicePath);
        return locked.empty() ? locked : "locked by " + locked;
    }
    std::string text;
    for (const std::string& holder : holders) text += (text.empty() ? "" : ", ") + holder;
    if (more) text += ", ...";
    return text;
}

std::string DeviceGroupName(const std::string& devicePath) {
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) != 0) return std::string();
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::string();
    return found->gr_name;
}

std::string DescribeDeviceOpenFailure(int error, const std::string& devicePath) {
    PortOpenFailure failure;
    failure.error = error;
    failure.path = devicePath;
    if (error == EACCES || error == EPERM) failure.group = DeviceGroupName(devicePath);
    if (error == EBUSY || error == EWOULDBLOCK) failure.holder = DescribeDeviceHolders(devicePath);
    return DescribePortOpenFailure(failure);
}

}  // namespace skylift
