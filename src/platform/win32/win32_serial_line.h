#pragma once
// The engine's serial line on Windows: "\\.\COMn", opened exclusively, 8N1
// without flow control; COMMTIMEOUTS bound every read and write.

#include <cstdint>

#include "flash/serial_line.h"

namespace skylift {

class Win32SerialLine final : public SerialLine {
  public:
    Win32SerialLine() = default;
    ~Win32SerialLine() override;
    Win32SerialLine(const Win32SerialLine&) = delete;
    Win32SerialLine& operator=(const Win32SerialLine&) = delete;

    bool Open(int portNumber) override;
    bool SupportsBaud(std::uint32_t baud) const override;
    bool SetBaud(std::uint32_t baud) override;
    bool Write(const std::uint8_t* data, std::size_t count) override;
    LineStatus ReadExact(std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void DiscardInput() override;
    void Close() override;

  private:
    bool SetReadTimeout(std::uint32_t timeoutMs);

    void* m_handle = nullptr;  // HANDLE; kept opaque so no header pulls in windows.h
    std::uint32_t m_readTimeout = 0xFFFFFFFF;
};

}  // namespace skylift
