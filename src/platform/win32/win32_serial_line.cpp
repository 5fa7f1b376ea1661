#include "platform/win32/win32_serial_line.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/comm_line.h"

namespace skylift {

namespace {

// A write must be done in this time plus one millisecond a byte (38400 bit/s
// and faster carry more than four bytes a millisecond).
constexpr DWORD kWriteBaseMs = 2000;

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

}  // namespace

Win32SerialLine::~Win32SerialLine() { Close(); }

bool Win32SerialLine::Open(int portNumber) {
    Close();
    if (portNumber < 1 || portNumber > 255) return false;
    char name[16];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", portNumber);
    HANDLE h = OpenCommExclusive(name);
    if (h == INVALID_HANDLE_VALUE) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        CloseHandle(h);
        return false;
    }
    SetRawLine(dcb, 38400);
    dcb.fParity = FALSE;
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = kWriteBaseMs;
    if (!SetCommState(h, &dcb) || !SetupComm(h, 4096, 4096) || !SetCommTimeouts(h, &timeouts)) {
        CloseHandle(h);
        return false;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_handle = h;
    m_readTimeout = 0xFFFFFFFF;
    return true;
}

bool Win32SerialLine::SupportsBaud(std::uint32_t baud) const {
    switch (baud) {
        case 38400:
        case 115200:
        case 230400:
        case 460800:
        case 921600:
            return true;
        default:
            return false;
    }
}

bool Win32SerialLine::SetBaud(std::uint32_t baud) {
    if (!m_handle || !SupportsBaud(baud)) return false;
    // What was written must leave at the old speed; with no flow control the
    // flush ends once the bytes are on the wire.
    FlushFileBuffers(H(m_handle));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(H(m_handle), &dcb)) return false;
    dcb.BaudRate = baud;
    return SetCommState(H(m_handle), &dcb) != 0;
}

bool Win32SerialLine::SetReadTimeout(std::uint32_t timeoutMs) {
    if (timeoutMs == m_readTimeout) return true;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = timeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = kWriteBaseMs;
    if (!SetCommTimeouts(H(m_handle), &timeouts)) return false;
    m_readTimeout = timeoutMs;
    return true;
}

bool Win32SerialLine::Write(const std::uint8_t* data, std::size_t count) {
    if (!m_handle) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(H(m_handle), data, static_cast<DWORD>(count), &written, nullptr);
    return ok && written == count;
}

LineStatus Win32SerialLine::ReadExact(std::uint8_t* data, std::size_t count,
                                      std::uint32_t timeoutMs) {
    if (!m_handle) return LineStatus::kLost;
    // The 32-bit tick count, which every Windows has: differences of it stay
    // right across its wrap every 49.7 days.
    const DWORD start = GetTickCount();
    auto elapsed = [start] { return static_cast<std::uint32_t>(GetTickCount() - start); };
    std::size_t done = 0;
    for (;;) {
        const std::uint32_t spent = elapsed();
        const std::uint32_t left = spent < timeoutMs ? timeoutMs - spent : 0;
        // At least one short read, so a zero timeout still takes what is queued.
        if (!SetReadTimeout(left == 0 ? 1 : left)) return LineStatus::kLost;
        DWORD got = 0;
        if (!ReadFile(H(m_handle), data + done, static_cast<DWORD>(count - done), &got, nullptr))
            return LineStatus::kLost;
        done += got;
        if (done == count) break;
        if (elapsed() >= timeoutMs) return LineStatus::kTimeout;
    }
    return LineStatus::kOk;
}

void Win32SerialLine::DiscardInput() {
    if (m_handle) PurgeComm(H(m_handle), PURGE_RXCLEAR);
}

void Win32SerialLine::Close() {
    if (!m_handle) return;
    CloseHandle(H(m_handle));
    m_handle = nullptr;
}

}  // namespace skylift
