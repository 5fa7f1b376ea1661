#include "platform/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace skylift {

std::FILE* CreateNewFile(const char* path) {
    // _O_EXCL fails on any existing name, a reparse point included.
    const int fd = ::_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) ::_close(fd);
    return file;
}

namespace {

// The flash library opens the staging file by its path, perhaps sharing only
// reading: a handle of ours with write access, or a byte-range lock, would make
// that open or its reads fail. So the file itself is left alone and the hold is
// a named mutex that stands for the file, as the port lock stands for a port.
class MutexHold final : public FileHold {
  public:
    explicit MutexHold(HANDLE mutex) : m_mutex(mutex) {}
    ~MutexHold() override { CloseHandle(m_mutex); }

  private:
    HANDLE m_mutex;
};

// The mutex's name for the staging file at path: its folder's volume and file
// index, which every spelling of the folder shares (short name, letter case,
// a second drive letter); the folder's full path in capitals where the system
// gives no index. Global: the folder may be another session's too.
std::string HoldName(const char* path) {
    char full[MAX_PATH * 2] = {};
    char* name = nullptr;
    const DWORD length = GetFullPathNameA(path, sizeof full, full, &name);
    if (length == 0 || length >= sizeof full || name == nullptr) return std::string();
    const std::string file(name);
    *name = '\0';
    std::string key;
    const HANDLE folder =
        CreateFileA(full, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info = {};
        if (GetFileInformationByHandle(folder, &info)) {
            char id[64];
            std::snprintf(id, sizeof id, "%08lX.%08lX%08lX",
                          static_cast<unsigned long>(info.dwVolumeSerialNumber),
                          static_cast<unsigned long>(info.nFileIndexHigh),
                          static_cast<unsigned long>(info.nFileIndexLow));
            key = id;
        }
        CloseHandle(folder);
    }
    if (key.empty()) key = full;
    key += file;
    // A backslash would name a namespace; file names ignore letter case.
    for (char& c : key) {
        if (c == '\\') c = '/';
    }
    CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
    // Names are limited to MAX_PATH characters: a long key keeps its end.
    constexpr std::size_t kRoom = MAX_PATH - 40;
    if (key.size() > kRoom) key.erase(0, key.size() - kRoom);
    return "Global\\Skylift.Staging." + key;
}

}  // namespace

std::unique_ptr<FileHold> HoldFile(std::FILE*, const char* path) {
    const std::string name = HoldName(path);
    if (name.empty()) return nullptr;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<MutexHold>(mutex);
}

bool FileHeldElsewhere(const char* path) {
    const std::string name = HoldName(path);
    if (name.empty()) return false;
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (mutex != nullptr) {
        CloseHandle(mutex);
        return true;
    }
    // Another user's hold may be closed to us: it is there all the same.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace skylift
