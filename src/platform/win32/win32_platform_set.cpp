#include <windows.h>

#include "flash/bind_flash_library.h"
#include "flash/unavailable_flash_library.h"
#include "platform/platform_set.h"
#include "platform/win32/win32_port_platform.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_serial_line.h"
#include "platform/win32/win32_serial_port.h"

namespace skylift {

namespace {

class Win32PlatformSet final : public PlatformSet {
  public:
    explicit Win32PlatformSet(const PlatformOptions& options) {
        m_flash = BindFlashLibrary(
            options.programDir, *options.engineClock,
            [] { return std::make_unique<Win32SerialLine>(); }, &m_flashNote);
        if (!m_flash) {
            m_flash = std::make_unique<UnavailableFlashLibrary>(
                m_flashNote +
                "; remove it to use the built-in flash engine, or put a complete copy in its "
                "place");
        }
    }

    SerialPortApi& Serial() override { return m_serial; }
    RegistryApi& Registry() override { return m_registry; }
    FlashLibrary& Flash() override { return *m_flash; }
    PortPlatform& Ports() override { return m_ports; }
    PortTable* Table() override { return nullptr; }
    const std::string& FlashNote() const override { return m_flashNote; }
    std::string LastOpenFailure() override { return m_serial.DescribeLastOpenFailure(); }

  private:
    Win32SerialPort m_serial;
    Win32Registry m_registry;
    Win32PortPlatform m_ports;
    std::unique_ptr<FlashLibrary> m_flash;
    std::string m_flashNote;
};

}  // namespace

std::unique_ptr<PlatformSet> CreatePlatformSet(const PlatformOptions& options, std::string*) {
    return std::make_unique<Win32PlatformSet>(options);
}

std::string CurrentProgramPath() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

std::vector<std::string> InstalledDataFolders() { return {}; }

}  // namespace skylift
