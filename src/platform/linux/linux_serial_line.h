#pragma once
// The engine's serial line on a POSIX terminal device: the port table names the
// device of COMn; the device is held exclusively (flock and TIOCEXCL) and run
// raw, 8N1, without flow control. Every wait is bounded by poll().

#include <string>

#include "device/port_table.h"
#include "flash/serial_line.h"

namespace skylift {

class LinuxSerialLine final : public SerialLine {
  public:
    explicit LinuxSerialLine(const PortTable& ports);
    ~LinuxSerialLine() override;
    LinuxSerialLine(const LinuxSerialLine&) = delete;
    LinuxSerialLine& operator=(const LinuxSerialLine&) = delete;

    bool Open(int portNumber) override;
    bool SupportsBaud(std::uint32_t baud) const override;
    bool SetBaud(std::uint32_t baud) override;
    bool Write(const std::uint8_t* data, std::size_t count) override;
    LineStatus ReadExact(std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void DiscardInput() override;
    void Close() override;

  private:
    bool WaitSent();

    const PortTable& m_ports;
    int m_fd = -1;
};

}  // namespace skylift
