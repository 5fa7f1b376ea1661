#pragma once
// Port discovery on Linux: the machine's serial devices through libserialport,
// named COMn by the port table, and the exclusive-open test.

#include <cstdint>
#include <filesystem>
#include <string>

#include "device/port_table.h"
#include "ports/port_platform.h"

namespace skylift {

class LinuxPortPlatform final : public PortPlatform, public LinuxPortListing {
  public:
    // Devices the table does not name get the lowest free numbers, in path order.
    // The table must outlive the platform.
    explicit LinuxPortPlatform(const PortTable& table) : m_table(table) {}
    explicit LinuxPortPlatform(PortTable&&) = delete;
    // With the kernel's tty class folder somewhere else than /sys/class/tty (tests).
    LinuxPortPlatform(const PortTable& table, std::filesystem::path ttyClass)
        : m_table(table), m_ttyClass(std::move(ttyClass)) {}

    WindowsPortCalls* Windows() override { return nullptr; }
    LinuxPortListing* Linux() override { return this; }
    std::uint32_t GetLastError() override { return m_lastError; }
    std::string GetLastErrorText() override { return m_lastErrorText; }

    // open(O_RDWR | O_NOCTTY | O_NONBLOCK) and flock(LOCK_EX | LOCK_NB), closed at once.
    bool CanOpenExclusive(const std::string& devicePath) override;

    // Every character device the table names and every port libserialport lists,
    // in port number order.
    std::optional<std::vector<LinuxSerialDevice>> ListSerialDevices() override;

  private:
    void Fail(int error, std::string text);

    const PortTable& m_table;  // the caller's, so later entries are seen
    std::filesystem::path m_ttyClass = "/sys/class/tty";
    std::uint32_t m_lastError = 0;
    std::string m_lastErrorText;
};

}  // namespace skylift
