#include "platform/linux/linux_registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/trace.h"

namespace skylift {

namespace {

constexpr char kFileName[] = "settings";
constexpr char kLockName[] = ".settings.lock";
// Held around a whole read-change-write; each write inside takes kLockName.
constexpr char kChangeLockName[] = ".change.lock";
constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorDiskFull = 112;
constexpr long kErrorBadPathname = 161;
constexpr long kErrorLockViolation = 33;
constexpr std::uint32_t kLockPollMs = 100;
constexpr std::uint32_t kLockPatienceMs = 3000;

thread_local std::uint32_t t_lastError = 0;

long ErrorOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        default:
            return kSystemErrorFlag | error;
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Serialises the read-modify-write of processes sharing the store. Waits a few
// seconds at most: a lock held elsewhere for longer means the store is not
// written this time, never that the update hangs.
class StoreLock {
  public:
    StoreLock(const std::filesystem::path& folder, Clock& clock, const char* name = kLockName) {
        m_fd = ::open((folder / name).c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
        if (m_fd < 0) return;
        for (std::uint32_t waited = 0;; waited += kLockPollMs) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kLockPatienceMs) return;
            clock.SleepMs(kLockPollMs);
        }
    }
    ~StoreLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Without the lock a write could lose another process's change.
    bool Held() const { return m_held; }

  private:
    int m_fd = -1;
    bool m_held = false;
};

// The store's folder, private to its user when we create it.
long MakeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::create_directories(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        return kErrorSuccess;
    }
    return error ? ErrorOf(error.value()) : kErrorSuccess;
}

}  // namespace

std::optional<std::filesystem::path> DefaultSettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "skylift";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / ".config" / "skylift";
}

LinuxRegistry::LinuxRegistry() : m_folder(DefaultSettingsFolder()) {}

LinuxRegistry::LinuxRegistry(std::filesystem::path folder, Clock* lockClock)
    : m_folder(std::move(folder)), m_clock(lockClock != nullptr ? lockClock : &m_systemClock) {}

std::filesystem::path LinuxRegistry::File() const {
    return m_folder ? *m_folder / kFileName : std::filesystem::path();
}

void LinuxRegistry::SetLastError(std::uint32_t code) { t_lastError = code; }
std::uint32_t LinuxRegistry::GetLastError() const { return t_lastError; }

std::optional<std::string> LinuxRegistry::Resolve(RegKey root, const std::string& path) {
    std::string base;
    if (root != kHkeyCurrentUser) {
        auto it = m_handles.find(root);
        if (it == m_handles.end()) return std::nullopt;
        base = it->second;
    }
    const auto relative = CanonicalKeyPath(path);
    if (!relative) return std::nullopt;
    if (base.empty()) return relative;
    if (relative->empty()) return base;
    return base + '\\' + *relative;
}

RegKey LinuxRegistry::NewHandle(const std::string& path) {
    const RegKey handle = m_next++;
    m_handles[handle] = path;
    return handle;
}

long LinuxRegistry::Load(SettingsData& data) const {
    data = SettingsData{};
    data.keys[""];
    if (!m_folder) return kErrorFileNotFound;
    // Non-blocking: a FIFO or device put in the file's place must not hang the update.
    const int fd = ::open(File().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? kErrorSuccess : ErrorOf(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Not a store at all: as an unparsable one, empty, replaced by the next write.
        ::close(fd);
        return kErrorSuccess;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const long error = ErrorOf(errno);
            ::close(fd);
            return error;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kMaxSettingsFileSize) break;
    }
    ::close(fd);
    auto parsed = ParseSettings(text);
    std::string report;
    if (!parsed) {
        report = "settings: " + File().string() +
                 " is not a skylift settings file; it is read as empty and replaced at the "
                 "next change\n";
    } else {
        for (const SettingsProblem& problem : parsed->problems)
            report += "settings: " + File().string() + ":" + std::to_string(problem.line) + ": " +
                      problem.reason + "; the line is left out\n";
        data = std::move(parsed->data);
    }
    ReportOnce(report);
    return kErrorSuccess;
}

void LinuxRegistry::ReportOnce(const std::string& report) const {
    // The store is read for every value: the same file's faults are told once.
    if (report == m_reported) return;
    m_reported = report;
    if (report.empty()) return;
    std::fputs(report.c_str(), stderr);
    Trace(report.substr(0, report.size() - 1));
}

long LinuxRegistry::Save(const SettingsData& data) const {
    if (!m_folder) return kErrorFileNotFound;
    const std::string text = FormatSettings(data);
    if (text.size() > kMaxSettingsFileSize) return kErrorDiskFull;
    std::string temp = (*m_folder / ".settings.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return ErrorOf(errno);
    int error = 0;
    if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, text) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), File().c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return ErrorOf(error);
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(m_folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return kErrorSuccess;
}

long LinuxRegistry::OpenKey(RegKey root, const std::string& path, RegKey* key) {
    std::lock_guard lock(m_mutex);
    const auto resolved = Resolve(root, path);
    if (!resolved) return root == kHkeyCurrentUser ? kErrorBadPathname : kErrorInvalidHandle;
    SettingsData data;
    if (const long error = Load(data); error != kErrorSuccess) return error;
    if (!data.keys.count(*resolved)) return kErrorFileNotFound;
    *key = NewHandle(*resolved);
    return kErrorSuccess;
}

long LinuxRegistry::QueryValue(RegKey key, const std::string& name, std::uint32_t* type,
                               std::uint8_t* data, std::uint32_t* size) {
    std::lock_guard lock(m_mutex);
    auto handle = m_handles.find(key);
    if (handle == m_handles.end()) return kErrorInvalidHandle;
    SettingsData store;
    if (const long error = Load(store); error != kErrorSuccess) return error;
    auto k = store.keys.find(handle->second);
    if (k == store.keys.end()) return kErrorFileNotFound;
    auto v = k->second.find(name);
    if (v == k->second.end()) return kErrorFileNotFound;
    if (type != nullptr) *type = v->second.type;
    const auto needed = static_cast<std::uint32_t>(v->second.data.size());
    if (size == nullptr) return data == nullptr ? kErrorSuccess : kErrorInvalidData;
    if (data == nullptr) {
        *size = needed;
        return kErrorSuccess;
    }
    if (needed > *size) {
        *size = needed;
        return kErrorMoreData;
    }
    std::copy(v->second.data.begin(), v->second.data.end(), data);
    *size = needed;
    return kErrorSuccess;
}

long LinuxRegistry::CreateKey(RegKey root, const std::string& path, RegKey* key) {
    std::lock_guard lock(m_mutex);
    const auto resolved = Resolve(root, path);
    if (!resolved) return root == kHkeyCurrentUser ? kErrorBadPathname : kErrorInvalidHandle;
    if (!m_folder) return kErrorFileNotFound;
    if (const long error = MakeFolder(*m_folder); error != kErrorSuccess) return error;
    StoreLock storeLock(*m_folder, *m_clock);
    if (!storeLock.Held()) return kErrorLockViolation;
    SettingsData data;
    if (const long error = Load(data); error != kErrorSuccess) return error;
    if (!data.keys.count(*resolved)) {
        AddKey(data, *resolved);
        if (const long error = Save(data); error != kErrorSuccess) return error;
    }
    *key = NewHandle(*resolved);
    return kErrorSuccess;
}

long LinuxRegistry::SetValue(RegKey key, const std::string& name, std::uint32_t type,
                             const std::uint8_t* data, std::uint32_t size) {
    std::lock_guard lock(m_mutex);
    auto handle = m_handles.find(key);
    if (handle == m_handles.end()) return kErrorInvalidHandle;
    if (data == nullptr && size != 0) return kErrorInvalidData;
    if (!m_folder) return kErrorFileNotFound;
    if (const long error = MakeFolder(*m_folder); error != kErrorSuccess) return error;
    StoreLock storeLock(*m_folder, *m_clock);
    if (!storeLock.Held()) return kErrorLockViolation;
    SettingsData store;
    if (const long error = Load(store); error != kErrorSuccess) return error;
    AddKey(store, handle->second);
    SettingsValue value;
    value.type = type;
    if (size != 0) value.data.assign(data, data + size);
    store.keys[handle->second][name] = std::move(value);
    return Save(store);
}

long LinuxRegistry::CloseKey(RegKey key) {
    std::lock_guard lock(m_mutex);
    return m_handles.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

bool LinuxRegistry::HoldForChange(const std::function<bool()>& change) {
    if (!m_folder) return false;
    if (MakeFolder(*m_folder) != kErrorSuccess) return false;
    const StoreLock changeLock(*m_folder, *m_clock, kChangeLockName);
    return changeLock.Held() && change();
}

}  // namespace skylift
