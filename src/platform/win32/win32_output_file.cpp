#include <algorithm>

#include "platform/output_file.h"
#include "platform/win32/system_message.h"
#include "platform/win32/win32_windows.h"

namespace skylift {

namespace {

std::string Describe(const std::string& path, DWORD code) {
    return path + ": " + SystemMessage(code);
}

// Why what stands at path may not be replaced: only a plain file (or nothing)
// is. A device name (NUL, COM1, \\.\...) would swallow the log or be written to;
// a link or junction points elsewhere. Empty when it may be replaced.
std::string NotReplaceable(const std::string& path) {
    const HANDLE existing = CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return std::string();  // nothing there to replace
    BY_HANDLE_FILE_INFORMATION information{};
    const bool disk = GetFileType(existing) == FILE_TYPE_DISK;
    const bool known = disk && GetFileInformationByHandle(existing, &information);
    CloseHandle(existing);
    if (!disk) return path + ": is a device, not a file; it is not replaced";
    if (!known) return std::string();  // left to the replacement itself to fail
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return path + ": is a link or junction, not a file; it is not replaced";
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return path + ": is a folder";
    return std::string();
}

class Win32OutputFile final : public OutputFile {
  public:
    Win32OutputFile(std::string path, std::string temporary, HANDLE file, bool replace)
        : m_path(std::move(path)),
          m_temporary(std::move(temporary)),
          m_file(file),
          m_replace(replace) {}

    ~Win32OutputFile() override {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        if (!m_temporary.empty()) DeleteFileA(m_temporary.c_str());
    }

    OutputFileError Commit(const std::uint8_t* data, std::size_t size,
                           std::string* error) override {
        if (m_file == INVALID_HANDLE_VALUE || m_temporary.empty()) {
            *error = m_path + ": already written";
            return OutputFileError::kWriteFailed;
        }
        std::size_t done = 0;
        while (done < size) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(m_file, data + done, chunk, &written, nullptr) || written == 0)
                return Failed(error, Describe(m_temporary, GetLastError()));
            done += written;
        }
        // A reservation larger than the bytes is given back.
        if (!SetEndOfFile(m_file)) return Failed(error, Describe(m_temporary, GetLastError()));
        if (!FlushFileBuffers(m_file)) return Failed(error, Describe(m_temporary, GetLastError()));
        HANDLE file = m_file;
        m_file = INVALID_HANDLE_VALUE;
        if (!CloseHandle(file)) return Failed(error, Describe(m_temporary, GetLastError()));
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (m_replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExA(m_temporary.c_str(), m_path.c_str(), flags)) {
            const DWORD code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
                return KeptWhole(error,
                                 m_path + ": a file appeared there meanwhile; it is left as it is",
                                 OutputFileError::kExists);
            }
            // The old file open in a viewer, say: the new bytes are whole on the disk.
            return KeptWhole(error, Describe(m_path, code), OutputFileError::kWriteFailed);
        }
        m_temporary.clear();
        return OutputFileError::kNone;
    }

    bool Reserve(std::uint64_t size, std::string* error) override {
        if (size == 0) return true;  // an erased log: nothing to make room for
        if (m_file == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        LARGE_INTEGER start{};
        // Setting the end allocates the room (or fails with the disk full).
        const bool reserved =
            SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) && SetEndOfFile(m_file);
        const DWORD code = GetLastError();
        SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN);
        if (reserved) return true;
        *error =
            Describe(m_temporary, code) + " (the log needs " + std::to_string(size) + " bytes)";
        return false;
    }

  private:
    OutputFileError KeptWhole(std::string* error, std::string text, OutputFileError kind) {
        *error = std::move(text) + "; the complete file is kept as " + m_temporary;
        m_temporary.clear();
        return kind;
    }

    OutputFileError Failed(std::string* error, std::string text) {
        *error = std::move(text);
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        DeleteFileA(m_temporary.c_str());
        m_temporary.clear();
        return OutputFileError::kWriteFailed;
    }

    std::string m_path;
    std::string m_temporary;
    HANDLE m_file;
    bool m_replace;
};

}  // namespace

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path, bool replace,
                                             OutputFileError* kind, std::string* error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *kind = OutputFileError::kCannotCreate;
        *error = path + ": is a folder";
        return nullptr;
    }
    if (!replace && attributes != INVALID_FILE_ATTRIBUTES) {
        *kind = OutputFileError::kExists;
        *error = path + ": exists";
        return nullptr;
    }
    if (std::string refusal = NotReplaceable(path); !refusal.empty()) {
        *kind = OutputFileError::kCannotCreate;
        *error = std::move(refusal);
        return nullptr;
    }
    // A name of its own beside the target: the process id and a counter.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = path + ".part-" + std::to_string(GetCurrentProcessId()) +
                                      "-" + std::to_string(InterlockedIncrement(&counter));
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            *kind = OutputFileError::kNone;
            return std::make_unique<Win32OutputFile>(path, temporary, file, replace);
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            *kind = OutputFileError::kCannotCreate;
            *error = Describe(temporary, code);
            return nullptr;
        }
    }
    *kind = OutputFileError::kCannotCreate;
    *error = path + ": no free name for the temporary file beside it";
    return nullptr;
}

}  // namespace skylift
