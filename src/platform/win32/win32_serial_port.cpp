#include "platform/win32/win32_serial_port.h"

#include <windows.h>

#include "platform/win32/comm_line.h"
#include "platform/win32/system_message.h"

namespace skylift {

namespace {

HANDLE AsHandle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

// Per thread: the dialog's worker and its window each see their own calls' failures.
thread_local std::string t_lastFailure;

// "read COM3: The device is not ready", the system's error of the moment kept
// for the caller that still wants the code.
void KeepFailure(const char* call, const std::string& name) {
    const DWORD error = ::GetLastError();
    t_lastFailure = std::string(call) + " " + name + ": " + SystemMessage(error);
    ::SetLastError(error);
}

}  // namespace

static_assert(sizeof(PortHandle) == sizeof(HANDLE));

void Win32SerialPort::Fail(const char* step, const std::string& name) {
    const DWORD error = ::GetLastError();
    std::lock_guard lock(m_mutex);
    m_lastFailure = std::string(step) + " " + name + ": " + SystemMessage(error) + ".";
    // The caller may still want the code itself.
    ::SetLastError(error);
}

bool Win32SerialPort::SetUpStep(PortHandle port, const char* call, const char* step, bool ok) {
    if (!ok) {
        KeepFailure(call, NameOf(port));
        std::string name;
        {
            std::lock_guard lock(m_mutex);
            name = m_lastName;
        }
        Fail(step, name);
    }
    return ok;
}

bool Win32SerialPort::Failed(const char* call, PortHandle port) {
    KeepFailure(call, NameOf(port));
    return false;
}

std::string Win32SerialPort::NameOf(PortHandle port) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_names.find(port);
    return found == m_names.end() ? "port" : found->second;
}

std::string Win32SerialPort::DescribeLastOpenFailure() const {
    std::lock_guard lock(m_mutex);
    return m_lastFailure;
}

std::string Win32SerialPort::DescribeLastFailure() { return t_lastFailure; }

PortHandle Win32SerialPort::Open(const std::string& name) {
    {
        std::lock_guard lock(m_mutex);
        m_lastName = name;
    }
    HANDLE handle = OpenCommExclusive(name.c_str());
    if (handle == INVALID_HANDLE_VALUE) {
        KeepFailure("open", name);
        Fail("cannot open", name);
        return kInvalidPortHandle;
    }
    const auto port = reinterpret_cast<PortHandle>(handle);
    std::lock_guard lock(m_mutex);
    m_names[port] = name;
    return port;
}

bool Win32SerialPort::ConfigureLine(PortHandle port, std::uint32_t baud) {
    DCB dcb;
    ::ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(AsHandle(port), &dcb);
    SetRawLine(dcb, baud);
    return SetUpStep(port, "set up", "cannot set up the line of",
                     ::SetCommState(AsHandle(port), &dcb) != 0);
}

bool Win32SerialPort::SetupQueues(PortHandle port, std::uint32_t inQueue, std::uint32_t outQueue) {
    return SetUpStep(port, "set up the queues of", "cannot set up the queues of",
                     ::SetupComm(AsHandle(port), inQueue, outQueue) != 0);
}

bool Win32SerialPort::SetNonWaitingTimeouts(PortHandle port) {
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    return SetUpStep(port, "set up the timeouts of", "cannot set up the timeouts of",
                     ::SetCommTimeouts(AsHandle(port), &timeouts) != 0);
}

bool Win32SerialPort::Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
                           std::uint32_t* got) {
    DWORD n = 0;
    const BOOL ok = ::ReadFile(AsHandle(port), buffer, count, &n, nullptr);
    *got = n;
    return ok != 0 || Failed("read", port);
}

bool Win32SerialPort::Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* written) {
    DWORD n = 0;
    const BOOL ok = ::WriteFile(AsHandle(port), buffer, count, &n, nullptr);
    *written = n;
    return ok != 0 || Failed("write", port);
}

bool Win32SerialPort::Purge(PortHandle port) {
    // The driver may still hold bytes of the last write (the address, the
    // post-update command): they go out before the queues are cleared. After a
    // good flush the transmit queue is empty, and clearing it anyway loses bytes
    // where the flush returns before the peer has them (Wine on a pseudo-terminal:
    // about one write in twenty).
    const bool flushed = ::FlushFileBuffers(AsHandle(port)) != 0;
    return ::PurgeComm(AsHandle(port), (flushed ? 0 : PURGE_TXCLEAR) | PURGE_RXCLEAR) != 0 ||
           Failed("purge", port);
}

bool Win32SerialPort::Close(PortHandle port) {
    const bool closed = ::CloseHandle(AsHandle(port)) != 0 || Failed("close", port);
    std::lock_guard lock(m_mutex);
    m_names.erase(port);
    return closed;
}

}  // namespace skylift
