#include "platform/linux/linux_port_platform.h"

#include <fcntl.h>
#include <libserialport.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "platform/linux/simulated_usb.h"

namespace skylift {

namespace {

// Texts come from USB descriptors, that is from the device: keep them to what a
// Windows property buffer would hold.
std::string BoundedText(const char* text) {
    if (!text) return std::string();
    return std::string(text, strnlen(text, kDevicePropertyBufferSize - 1));
}

struct PortDetails {
    bool usb = false;
    std::string product;
    std::string description;
    std::string usbSerial;
    std::string usbLocation;
};

PortDetails DetailsOf(const sp_port* port) {
    PortDetails details;
    details.usb = sp_get_port_transport(port) == SP_TRANSPORT_USB;
    if (details.usb) {
        details.product = BoundedText(sp_get_port_usb_product(port));
        details.usbSerial = BoundedText(sp_get_port_usb_serial(port));
        int bus = 0;
        int address = 0;
        if (sp_get_port_usb_bus_address(port, &bus, &address) == SP_OK)
            details.usbLocation = UsbLocationText(bus, address);
    }
    details.description = BoundedText(sp_get_port_description(port));
    return details;
}

struct PortListFree {
    void operator()(sp_port** ports) const { sp_free_port_list(ports); }
};
struct PortFree {
    void operator()(sp_port* port) const { sp_free_port(port); }
};

bool IsCharacterDevice(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

// Nothing where the path is no device now.
std::optional<PortDetails> DetailsOfPath(const std::map<std::string, PortDetails>& listed,
                                         const std::string& path) {
    if (const auto it = listed.find(path); it != listed.end()) return it->second;
    if (!IsCharacterDevice(path)) return std::nullopt;
    // Named by the table only, such as a pseudo-terminal: details where
    // libserialport knows the device.
    PortDetails details;
    sp_port* rawPort = nullptr;
    if (sp_get_port_by_name(path.c_str(), &rawPort) == SP_OK) {
        const std::unique_ptr<sp_port, PortFree> port(rawPort);
        details = DetailsOf(rawPort);
    }
    return details;
}

LinuxSerialDevice DeviceOf(const std::string& path, int number, PortDetails details) {
    LinuxSerialDevice device;
    device.devicePath = path;
    device.portName = "COM" + std::to_string(number);
    device.usb = details.usb;
    device.product = std::move(details.product);
    device.description = std::move(details.description);
    if (details.usb) {
        device.usbSerial = std::move(details.usbSerial);
        device.usbLocation = std::move(details.usbLocation);
    } else {
        const SimulatedUsb simulated = SimulatedUsbOf(path);
        device.usbSerial = simulated.serial;
        device.usbLocation = simulated.location;
    }
    return device;
}

}  // namespace

void LinuxPortPlatform::Fail(int error, std::string text) {
    m_lastError = static_cast<std::uint32_t>(error);
    m_lastErrorText = std::move(text);
}

bool LinuxPortPlatform::CanOpenExclusive(const std::string& devicePath) {
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno, std::strerror(errno));
        return false;
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked) Fail(errno, std::strerror(errno));
    ::close(fd);
    return locked;
}

std::optional<std::vector<LinuxSerialDevice>> LinuxPortPlatform::ListSerialDevices() {
    sp_port** rawPorts = nullptr;
    std::map<std::string, PortDetails> listed;
    std::error_code noFolder;
    // Without /sys (a container, a chroot) there is nothing to list: the port
    // table's entries still stand.
    if (!std::filesystem::is_directory(m_ttyClass, noFolder)) {
        if (m_table.Entries().empty()) {
            Fail(ENOENT, "this system has no " + m_ttyClass.string() +
                             " (a container or a chroot without /sys), where Linux lists its "
                             "serial devices; name the logger's port with --port");
            return std::nullopt;
        }
    } else if (sp_list_ports(&rawPorts) == SP_OK) {
        const std::unique_ptr<sp_port*, PortListFree> ports(rawPorts);
        for (std::size_t i = 0; rawPorts[i] != nullptr; ++i) {
            const char* name = sp_get_port_name(rawPorts[i]);
            if (name) listed[BoundedText(name)] = DetailsOf(rawPorts[i]);
        }
    } else if (m_table.Entries().empty()) {
        const int code = sp_last_error_code();
        char* message = sp_last_error_message();
        Fail(code != 0 ? code : EIO, message != nullptr && message[0] != '\0'
                                         ? BoundedText(message)
                                         : std::strerror(code != 0 ? code : EIO));
        sp_free_error_message(message);
        return std::nullopt;
    }

    PortTable table = m_table;
    for (const auto& entry : listed) table.Enter(entry.first);  // in path order

    std::vector<LinuxSerialDevice> devices;
    for (const auto& [number, path] : table.Entries()) {
        auto details = DetailsOfPath(listed, path);
        if (!details) continue;  // no such device now
        LinuxSerialDevice device = DeviceOf(path, number, std::move(*details));
        device.entered = m_table.Entered(path);
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace skylift
