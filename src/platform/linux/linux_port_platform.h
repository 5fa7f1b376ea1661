#pragma once
// Port discovery on Linux: the machine's serial devices through libserialport,
// named COMn by the port table, and the exclusive-open test.

#include <cstdint>

#include "device/port_table.h"
#include "ports/port_platform.h"

namespace skylift {

class LinuxPortPlatform final : public PortPlatform, public LinuxPortListing {
  public:
    // Devices the table does not name get the lowest free numbers, in path order.
    // The table must outlive the platform.
    explicit LinuxPortPlatform(const PortTable& table) : m_table(table) {}
    explicit LinuxPortPlatform(PortTable&&) = delete;

    WindowsPortCalls* Windows() override { return nullptr; }
    LinuxPortListing* Linux() override { return this; }
    std::uint32_t GetLastError() override { return m_lastError; }

    // open(O_RDWR | O_NOCTTY | O_NONBLOCK) and flock(LOCK_EX | LOCK_NB), closed at once.
    bool CanOpenExclusive(const std::string& devicePath) override;

    // Every character device the table names and every port libserialport lists,
    // in port number order.
    std::optional<std::vector<LinuxSerialDevice>> ListSerialDevices() override;

  private:
    const PortTable& m_table;  // the caller's, so later entries are seen
    std::uint32_t m_lastError = 0;
};

}  // namespace skylift
