#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdint>

#include "cli/batch/child.h"
#include "cli/batch/verdict.h"
#include "cli/stop_signals.h"
#include "cli/windows_command_line.h"
#include "platform/win32/system_message.h"
#include "platform/win32/win32_windows.h"

namespace skylift::cli {

namespace {

// CreateProcessW takes no longer line, its ending NUL counted.
constexpr std::size_t kLongestCommandLine = 32766;
// Folder names tried before the batch gives up.
constexpr int kFolderAttempts = 8;

void Close(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// The text as the C runtime gave it to main (the ANSI code page), as UTF-16;
// nothing for bytes that are no text of that code page.
std::optional<std::wstring> Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) !=
        length)
        return std::nullopt;
    return wide;
}

HANDLE HandleOf(int value) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value)); }

bool IsStandardHandle(HANDLE handle) {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        if (GetStdHandle(which) == handle) return true;
    return false;
}

// A handle this process holds that the batch may have given it; the standard
// ones are the C runtime's already.
bool IsGivenHandle(int value) {
    DWORD flags = 0;
    return value > 0 && !IsStandardHandle(HandleOf(value)) &&
           GetHandleInformation(HandleOf(value), &flags) != 0;
}

std::string HandleValue(HANDLE handle) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

class Win32Child final : public ChildProcess {
  public:
    Win32Child(HANDLE process, HANDLE stop, const std::array<HANDLE, kChildStreams>& reads)
        : m_process(process), m_stop(stop), m_reads(reads) {}
    ~Win32Child() override {
        for (HANDLE& read : m_reads) Close(read);
        Close(m_stop);
        Close(m_process);
    }

    std::size_t Read(ChildStream stream, char* buffer, std::size_t size) override {
        const HANDLE read = m_reads[static_cast<std::size_t>(stream)];
        const DWORD most = static_cast<DWORD>(size > 0x10000 ? 0x10000 : size);
        for (;;) {
            DWORD got = 0;
            // The write end closed (ERROR_BROKEN_PIPE) is the stream's end.
            if (!ReadFile(read, buffer, most, &got, nullptr)) return 0;
            // A pipe passes on an empty write as an empty read: no end.
            if (got > 0) return got;
        }
    }

    int Wait() override {
        WaitForSingleObject(m_process, INFINITE);
        DWORD code = 0;
        if (!GetExitCodeProcess(m_process, &code)) return kExitKilled;
        // Ended from outside or by an exception (0xC0000005...), not by exit().
        return code <= 255 ? static_cast<int>(code) : kExitKilled;
    }

    void PassStop() override { SetEvent(m_stop); }

  private:
    HANDLE m_process;
    HANDLE m_stop;
    std::array<HANDLE, kChildStreams> m_reads;
};

// What a child is given, closed once it has its own copies.
struct ChildEnds {
    std::array<HANDLE, kChildStreams> reads{};
    std::array<HANDLE, kChildStreams> writes{};
    HANDLE input = nullptr;
    HANDLE stop = nullptr;

    void CloseAll() {
        for (HANDLE& read : reads) Close(read);
        CloseGiven();
        Close(stop);
    }
    void CloseGiven() {
        for (HANDLE& write : writes) Close(write);
        Close(input);
    }
};

// The pipes (only their write ends inheritable), the null device for input
// and the stop event; false, with the reason, when one cannot be had.
bool OpenEnds(ChildEnds& ends, std::string& error) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    for (std::size_t stream = 0; stream < kChildStreams; ++stream) {
        if (!CreatePipe(&ends.reads[stream], &ends.writes[stream], nullptr, 0) ||
            !SetHandleInformation(ends.writes[stream], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            error = "no pipe: " + SystemMessage(GetLastError());
            return false;
        }
    }
    ends.input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
    if (ends.input == INVALID_HANDLE_VALUE) {
        ends.input = nullptr;
        error = "no null device: " + SystemMessage(GetLastError());
        return false;
    }
    // Manual reset: set before the child's guard is up, it is still set then.
    ends.stop = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    if (ends.stop == nullptr) {
        error = "no stop event: " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

// A list of attributes that hands the child only the handles named.
class HandleList {
  public:
    explicit HandleList(const std::array<HANDLE, 5>& handles) : m_handles(handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        m_initialized = true;
        m_ready =
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                      sizeof(HANDLE) * m_handles.size(), nullptr, nullptr) != 0;
    }
    ~HandleList() {
        if (m_initialized) DeleteProcThreadAttributeList(List());
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    bool Ready() const { return m_ready; }
    LPPROC_THREAD_ATTRIBUTE_LIST List() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    }

  private:
    std::array<HANDLE, 5> m_handles;  // must live as long as the list
    std::vector<std::uint64_t> m_storage;
    bool m_initialized = false;
    bool m_ready = false;
};

// The program and its command line as CreateProcessW takes them; false, with
// the reason, when they cannot be.
bool WideCommandLine(const std::string& program, const std::vector<std::string>& arguments,
                     std::wstring& wideProgram, std::wstring& line, std::string& error) {
    const std::optional<std::wstring> widened = Widen(program);
    std::vector<std::wstring> wideArguments;
    for (const std::string& argument : arguments) {
        const std::optional<std::wstring> wide = Widen(argument);
        if (!wide) {
            error = "an argument is no text of this system's code page: " + argument;
            return false;
        }
        wideArguments.push_back(*wide);
    }
    if (!widened) {
        error = "no program to start: " + program;
        return false;
    }
    const std::optional<std::wstring> made = WindowsCommandLine<wchar_t>(*widened, wideArguments);
    if (!made) {
        error = "no program to start: " + program;
        return false;
    }
    if (made->size() > kLongestCommandLine) {
        error = "the command line is too long";
        return false;
    }
    wideProgram = *widened;
    line = *made;
    return true;
}

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         std::string& error) {
    ChildEnds ends;
    if (!OpenEnds(ends, error)) {
        ends.CloseAll();
        return nullptr;
    }
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--status-fd", HandleValue(ends.writes[2]), "--stop-event",
                           HandleValue(ends.stop)});
    std::wstring wideProgram;
    std::wstring line;
    if (!WideCommandLine(program, all, wideProgram, line, error)) {
        ends.CloseAll();
        return nullptr;
    }

    // Only these are inherited, whatever else this process holds.
    HandleList inherited({ends.input, ends.writes[0], ends.writes[1], ends.writes[2], ends.stop});
    if (!inherited.Ready()) {
        error = "no list of handles to give: " + SystemMessage(GetLastError());
        ends.CloseAll();
        return nullptr;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = ends.input;
    startup.StartupInfo.hStdOutput = ends.writes[0];
    startup.StartupInfo.hStdError = ends.writes[1];
    startup.lpAttributeList = inherited.List();
    PROCESS_INFORMATION process{};
    // No console: the console's Ctrl-C, Ctrl-Break and close reach only the
    // batch, which passes the stop on; a flash under way outlives a closed console.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    const BOOL started = CreateProcessW(wideProgram.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        flags, nullptr, nullptr, &startup.StartupInfo, &process);
    const DWORD code = GetLastError();
    // The child holds its own copies now; ours would keep its pipes from ending.
    ends.CloseGiven();
    if (!started) {
        error = "no process: " + SystemMessage(code);
        ends.CloseAll();
        return nullptr;
    }
    CloseHandle(process.hThread);
    return std::make_unique<Win32Child>(process.hProcess, ends.stop, ends.reads);
}

std::optional<std::string> MakePrivateFolder(std::string& error) {
    char base[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) {
        error = "the temporary folder is not known: " + SystemMessage(GetLastError());
        return std::nullopt;
    }
    // The user's temporary folder is the user's alone; a new folder takes its
    // rights. CreateDirectory never takes one that is there already.
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::string stem = std::string(base, length) + "skylift-batch-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(static_cast<std::uint64_t>(counter.QuadPart) % 1000000);
    std::string path;
    for (int attempt = 1; attempt <= kFolderAttempts; ++attempt) {
        path = stem + "-" + std::to_string(attempt);
        if (CreateDirectoryA(path.c_str(), nullptr)) return path;
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS) {
            error = path + ": " + SystemMessage(code);
            return std::nullopt;
        }
    }
    error = path + ": every name tried is taken";
    return std::nullopt;
}

bool CanRedrawInPlace(std::FILE* terminal) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(terminal)));
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    // The console keeps the mode; every console of Windows 10 and later takes it.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool OpenStatusChannel(int value, std::FILE*& stream, std::FILE* err) {
    if (value < 0) return true;
    // The batch gives a pipe; the C runtime then owns the handle.
    if (IsGivenHandle(value) && GetFileType(HandleOf(value)) == FILE_TYPE_PIPE) {
        const int fd = _open_osfhandle(static_cast<std::intptr_t>(value), 0);
        if (fd >= 0) {
            stream = _fdopen(fd, "wb");
            if (stream == nullptr) _close(fd);
        }
    }
    if (stream == nullptr) std::fprintf(err, "skylift: --status-fd %d is not open\n", value);
    return stream != nullptr;
}

bool WatchBatchStop(int value, std::FILE* err) {
    if (value < 0) return true;
    // An event: no file, and it can be waited for.
    const bool event = IsGivenHandle(value) && GetFileType(HandleOf(value)) == FILE_TYPE_UNKNOWN &&
                       WaitForSingleObject(HandleOf(value), 0) != WAIT_FAILED;
    if (!event) {
        std::fprintf(err, "skylift: --stop-event %d is not open\n", value);
        return false;
    }
    WatchStopEvent(HandleOf(value));
    return true;
}

}  // namespace skylift::cli
