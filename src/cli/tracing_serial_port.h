#pragma once
// The serial driver with every open, sentence and close written to the trace.

#include <map>
#include <mutex>
#include <string>

#include "device/serial_port_api.h"

namespace skylift::cli {

class TracingSerialPort final : public SerialPortApi {
  public:
    explicit TracingSerialPort(SerialPortApi& inner) : m_inner(inner) {}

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
    std::string DescribeLastFailure() override;

  private:
    std::string NameOf(PortHandle port);

    SerialPortApi& m_inner;
    std::mutex m_mutex;
    std::map<PortHandle, std::string> m_names;
};

}  // namespace skylift::cli
