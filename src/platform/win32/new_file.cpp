#include "platform/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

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

// A byte range far past any image: locking it keeps every byte of the file
// readable (Windows' range locks are mandatory) while marking the file taken.
constexpr DWORD kMarkOffsetHigh = 0x7FFFFFFF;

bool LockMark(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = kMarkOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

class RangeHold final : public FileHold {
  public:
    explicit RangeHold(HANDLE file) : m_file(file) {}
    ~RangeHold() override { CloseHandle(m_file); }

  private:
    HANDLE m_file;
};

HANDLE OpenShared(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

}  // namespace

std::unique_ptr<FileHold> HoldFile(std::FILE* file) {
    HANDLE original = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    HANDLE own = nullptr;
    if (original == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    if (!LockMark(own)) {
        CloseHandle(own);
        return nullptr;
    }
    return std::make_unique<RangeHold>(own);
}

bool FileHeldElsewhere(const char* path) {
    const HANDLE file = OpenShared(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool plain =
        GetFileType(file) == FILE_TYPE_DISK &&
        !(GetFileAttributesA(path) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    bool held = false;
    if (plain) {
        if (LockMark(file)) {
            OVERLAPPED at{};
            at.OffsetHigh = kMarkOffsetHigh;
            UnlockFileEx(file, 0, 1, 0, &at);
        } else {
            held = GetLastError() == ERROR_LOCK_VIOLATION;
        }
    }
    CloseHandle(file);
    return held;
}

}  // namespace skylift
