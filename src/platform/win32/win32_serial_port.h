#pragma once
// The serial driver on Windows: CreateFileA & co. on "COMn" or "\\.\COMn".

#include "device/serial_port_api.h"

namespace skylift {

class Win32SerialPort final : public SerialPortApi {
  public:
    PortHandle Open(const std::string& name) override;
    bool ConfigureLine(PortHandle port, std::uint32_t baud) override;
    bool SetupQueues(PortHandle port, std::uint32_t inQueue, std::uint32_t outQueue) override;
    bool SetNonWaitingTimeouts(PortHandle port) override;
    bool Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
              std::uint32_t* got) override;
    bool Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t* written) override;
    bool Purge(PortHandle port) override;
    bool Close(PortHandle port) override;
};

}  // namespace skylift
