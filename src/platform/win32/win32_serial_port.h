#pragma once
// The serial driver on Windows: CreateFileA & co. on "COMn" or "\\.\COMn".

#include <mutex>
#include <string>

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

    // Why the last open, or the set-up that follows it, failed, with the
    // system's own words; empty when none failed.
    std::string DescribeLastOpenFailure() const;

  private:
    // Records the failed step with the system's error of the moment.
    void Fail(const char* step, const std::string& name);
    bool SetUpStep(PortHandle port, const char* step, bool ok);

    mutable std::mutex m_mutex;
    std::string m_lastName;     // the port of the last open
    std::string m_lastFailure;  // its failure, in words
};

}  // namespace skylift
