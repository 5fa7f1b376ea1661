#pragma once
// The serial driver on Windows: CreateFileA & co. on "COMn" or "\\.\COMn".

#include <map>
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

    // This thread's last failed call on a port ("read COM3: The device is not
    // ready"), with the system's own words.
    std::string DescribeLastFailure() override;

  private:
    // Records the failed step with the system's error of the moment.
    void Fail(const char* step, const std::string& name);
    bool SetUpStep(PortHandle port, const char* call, const char* step, bool ok);
    // Records a failed call on an open port for this thread; false.
    bool Failed(const char* call, PortHandle port);
    std::string NameOf(PortHandle port) const;

    mutable std::mutex m_mutex;
    std::string m_lastName;                     // the port of the last open
    std::string m_lastFailure;                  // its failure, in words
    std::map<PortHandle, std::string> m_names;  // the open ports, by the name they were opened by
};

}  // namespace skylift
