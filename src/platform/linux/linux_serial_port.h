#pragma once
// The serial driver on Linux. Port names go through the port table; serial
// devices are reached with libserialport, pseudo-terminals (which libserialport
// does not list or open) with termios directly. Either way the port is held
// exclusively: a flock on the descriptor refuses a second opener that locks too,
// and TIOCEXCL refuses any other opener (root excepted).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/port_table.h"
#include "device/serial_port_api.h"

namespace skylift {

class LinuxSerialPort final : public SerialPortApi {
  public:
    // The table names the devices behind "COMn"; it must outlive this object and
    // may change between opens.
    explicit LinuxSerialPort(const PortTable& table);
    ~LinuxSerialPort() override;
    LinuxSerialPort(const LinuxSerialPort&) = delete;
    LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;

    PortHandle Open(const std::string& name) override;
    bool ConfigureLine(PortHandle port, std::uint32_t baud) override;
    // Linux serial drivers have queues of their own fixed size: nothing to request.
    bool SetupQueues(PortHandle port, std::uint32_t inQueue, std::uint32_t outQueue) override;
    // Every read here is non-waiting already.
    bool SetNonWaitingTimeouts(PortHandle port) override;
    bool Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
              std::uint32_t* got) override;
    // Returns once the bytes have left the driver (drained), so that the purge of
    // the close that follows cannot drop them.
    bool Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t* written) override;
    bool Purge(PortHandle port) override;
    bool Close(PortHandle port) override;
    std::string DescribeLastFailure() override;

    // Why the last failed Open failed, in words that say what to do (who holds
    // a busy device, where Linux tells); empty when no open has failed.
    std::string DescribeLastOpenFailure();

    struct Channel;

  private:
    Channel* Find(PortHandle port);

    const PortTable& m_table;
    std::mutex m_mutex;
    std::map<PortHandle, std::unique_ptr<Channel>> m_channels;
    PortHandle m_next = 1;
    struct OpenFailure {
        int error = 0;
        std::string path;
    };
    std::optional<OpenFailure> m_lastFailure;
};

}  // namespace skylift
