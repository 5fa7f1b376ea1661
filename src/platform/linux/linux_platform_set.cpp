#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "device/port_table.h"
#include "flash/bind_flash_library.h"
#include "flash/unavailable_flash_library.h"
#include "platform/linux/data_folders.h"
#include "platform/linux/default_port_table.h"
#include "platform/linux/linux_port_platform.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_serial_line.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/platform_set.h"

namespace skylift {

namespace {

class LinuxPlatformSet final : public PlatformSet {
  public:
    LinuxPlatformSet(PortTable table, const PlatformOptions& options)
        : m_table(std::move(table)),
          m_serial(m_table),
          m_registry(options.settingsFolder.empty()
                         ? std::make_unique<LinuxRegistry>()
                         : std::make_unique<LinuxRegistry>(options.settingsFolder)),
          m_ports(m_table) {
        m_flash = BindFlashLibrary(
            options.programDir, *options.engineClock,
            [this] { return std::make_unique<LinuxSerialLine>(m_table); }, &m_flashNote);
        if (!m_flash) m_flash = std::make_unique<UnavailableFlashLibrary>(m_flashNote);
    }

    SerialPortApi& Serial() override { return m_serial; }
    RegistryApi& Registry() override { return *m_registry; }
    FlashLibrary& Flash() override { return *m_flash; }
    PortPlatform& Ports() override { return m_ports; }
    PortTable* Table() override { return &m_table; }
    const std::string& FlashNote() const override { return m_flashNote; }
    std::string LastOpenFailure() override { return m_serial.DescribeLastOpenFailure(); }

  private:
    PortTable m_table;
    LinuxSerialPort m_serial;
    std::unique_ptr<LinuxRegistry> m_registry;
    LinuxPortPlatform m_ports;
    std::unique_ptr<FlashLibrary> m_flash;
    std::string m_flashNote;
};

}  // namespace

std::unique_ptr<PlatformSet> CreatePlatformSet(const PlatformOptions& options, std::string* error) {
    PortTable table;
    if (!LoadDefaultPortTable(table, error)) return nullptr;
    for (const auto& entry : options.portOverrides) {
        if (!table.ApplyOverrides(entry, error)) return nullptr;
    }
    return std::make_unique<LinuxPlatformSet>(std::move(table), options);
}

std::string CurrentProgramPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::vector<std::string> InstalledDataFolders() {
    return XdgDataFolders(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                          std::getenv("XDG_DATA_DIRS"), "skylift");
}

}  // namespace skylift
