#include "platform/linux/linux_serial_port.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/device_holders.h"
#include "platform/linux/tty_line.h"

namespace skylift {

namespace {

thread_local std::string t_lastFailure;

// The call that failed and the system's words for errno, kept for DescribeLastFailure.
bool Failed(const char* call, const std::string& path, int error) {
    t_lastFailure = std::string(call) + " " + path + ": " + std::strerror(error);
    return false;
}

// libserialport's own words where it has them (SP_ERR_FAIL), else its code's.
bool SpFailed(const char* call, const std::string& path, sp_return result) {
    if (result == SP_ERR_FAIL) {
        char* message = sp_last_error_message();
        t_lastFailure = std::string(call) + " " + path + ": " + (message ? message : "failed");
        sp_free_error_message(message);
    } else {
        t_lastFailure = std::string(call) + " " + path + ": " +
                        (result == SP_ERR_ARG    ? "invalid argument"
                         : result == SP_ERR_MEM  ? "out of memory"
                         : result == SP_ERR_SUPP ? "not supported by this port"
                                                 : "failed");
    }
    return false;
}

// Unix98 pseudo-terminal slaves (devices.txt: 136-143).
bool IsPseudoTerminal(const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) return false;
    const unsigned int majorNumber = major(info.st_rdev);
    return majorNumber >= 136 && majorNumber <= 143;
}

}  // namespace

struct LinuxSerialPort::Channel {
    sp_port* port = nullptr;  // libserialport; null for a pseudo-terminal
    int fd = -1;
    std::string path;

    ~Channel() {
        if (port != nullptr) {
            sp_close(port);
            sp_free_port(port);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
};

LinuxSerialPort::LinuxSerialPort(const PortTable& table) : m_table(table) {}

LinuxSerialPort::~LinuxSerialPort() {
    for (auto& [handle, channel] : m_channels) ReleaseExclusive(channel->fd);
}

LinuxSerialPort::Channel* LinuxSerialPort::Find(PortHandle port) {
    std::lock_guard lock(m_mutex);
    auto it = m_channels.find(port);
    return it == m_channels.end() ? nullptr : it->second.get();
}

PortHandle LinuxSerialPort::Open(const std::string& name) {
    const auto path = m_table.Resolve(name);
    // errno is saved before the channel's clean-up can change it.
    auto fail = [&](int error) {
        std::lock_guard lock(m_mutex);
        m_lastFailure = OpenFailure{error, path ? *path : name};
        errno = error;
        return kInvalidPortHandle;
    };
    if (!path) return fail(ENOENT);
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0) return fail(errno);
    if (!S_ISCHR(info.st_mode)) return fail(ENOTTY);

    auto channel = std::make_unique<Channel>();
    // libserialport knows a device only through /sys, which a container or a
    // chroot may lack: such a terminal is driven directly, as a pseudo-terminal is.
    if (IsPseudoTerminal(info) || sp_get_port_by_name(path->c_str(), &channel->port) != SP_OK) {
        channel->port = nullptr;
        channel->fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (channel->fd < 0) return fail(errno);
        if (!::isatty(channel->fd)) return fail(ENOTTY);
    } else {
        if (sp_open(channel->port, SP_MODE_READ_WRITE) != SP_OK) {
            const int error = sp_last_error_code();
            return fail(error != 0 ? error : EIO);
        }
        if (sp_get_port_handle(channel->port, &channel->fd) != SP_OK) return fail(EIO);
    }
    if (!TakeExclusive(channel->fd)) return fail(EBUSY);
    channel->path = *path;

    std::lock_guard lock(m_mutex);
    const PortHandle handle = m_next++;
    m_channels[handle] = std::move(channel);
    return handle;
}

std::string LinuxSerialPort::DescribeLastOpenFailure() {
    OpenFailure failure;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lastFailure) return std::string();
        failure = *m_lastFailure;
    }
    return DescribeDeviceOpenFailure(failure.error, failure.path);
}

bool LinuxSerialPort::ConfigureLine(PortHandle port, std::uint32_t baud) {
    Channel* channel = Find(port);
    if (channel == nullptr) return Failed("set up", "port", EBADF);
    if (channel->port != nullptr) {
        sp_port_config* config = nullptr;
        if (const sp_return made = sp_new_config(&config); made != SP_OK)
            return SpFailed("set up", channel->path, made);
        // The first refusal is the one reported.
        sp_return result = sp_get_config(channel->port, config);
        auto then = [&](sp_return next) {
            if (result == SP_OK) result = next;
        };
        then(sp_set_config_baudrate(config, static_cast<int>(baud)));
        then(sp_set_config_bits(config, 8));
        then(sp_set_config_parity(config, SP_PARITY_NONE));
        then(sp_set_config_stopbits(config, 1));
        then(sp_set_config_rts(config, SP_RTS_ON));
        then(sp_set_config_cts(config, SP_CTS_IGNORE));
        then(sp_set_config_dtr(config, SP_DTR_ON));
        then(sp_set_config_dsr(config, SP_DSR_IGNORE));
        then(sp_set_config_xon_xoff(config, SP_XONXOFF_DISABLED));
        then(sp_set_config(channel->port, config));
        if (result != SP_OK) SpFailed("set up", channel->path, result);
        sp_free_config(config);
        return result == SP_OK;
    }
    if (TermiosSpeed(baud) == B0) return Failed("set up", channel->path, EINVAL);
    return SetRawLine(channel->fd, TermiosSpeed(baud), 0) || Failed("set up", channel->path, errno);
}

bool LinuxSerialPort::SetupQueues(PortHandle port, std::uint32_t, std::uint32_t) {
    return Find(port) != nullptr;
}

bool LinuxSerialPort::SetNonWaitingTimeouts(PortHandle port) { return Find(port) != nullptr; }

bool LinuxSerialPort::Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
                           std::uint32_t* got) {
    *got = 0;
    Channel* channel = Find(port);
    if (channel == nullptr) return false;
    if (channel->port != nullptr) {
        const int n = sp_nonblocking_read(channel->port, buffer, count);
        if (n < 0) return SpFailed("read", channel->path, static_cast<sp_return>(n));
        *got = static_cast<std::uint32_t>(n);
        return true;
    }
    for (;;) {
        const ssize_t n = ::read(channel->fd, buffer, count);
        if (n >= 0) {
            *got = static_cast<std::uint32_t>(n);
            return true;
        }
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK || Failed("read", channel->path, errno);
    }
}

bool LinuxSerialPort::Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* written) {
    *written = 0;
    Channel* channel = Find(port);
    if (channel == nullptr) return false;
    if (channel->port != nullptr) {
        const int n = sp_blocking_write(channel->port, buffer, count, 0);
        if (n < 0) return SpFailed("write", channel->path, static_cast<sp_return>(n));
        *written = static_cast<std::uint32_t>(n);
        if (const sp_return drained = sp_drain(channel->port); drained != SP_OK)
            return SpFailed("drain", channel->path, drained);
        return *written == count || Failed("write", channel->path, EIO);
    }
    while (*written < count) {
        const ssize_t n = ::write(channel->fd, buffer + *written, count - *written);
        if (n > 0) {
            *written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd wait = {channel->fd, POLLOUT, 0};
            if (::poll(&wait, 1, -1) < 0 && errno != EINTR)
                return Failed("write", channel->path, errno);
            continue;
        }
        return Failed("write", channel->path, n == 0 ? EIO : errno);
    }
    return true;
}

std::string LinuxSerialPort::DescribeLastFailure() { return t_lastFailure; }

bool LinuxSerialPort::Purge(PortHandle port) {
    Channel* channel = Find(port);
    if (channel == nullptr) return false;
    if (channel->port != nullptr) {
        // As on Windows: what was written goes out first, and the transmit queue
        // is cleared only when it could not be waited for.
        const bool drained = sp_drain(channel->port) == SP_OK;
        return sp_flush(channel->port, drained ? SP_BUF_INPUT : SP_BUF_BOTH) == SP_OK;
    }
    // A pseudo-terminal has no transmit queue: what was written already sits in
    // the other side's input, and flushing our output would delete it there.
    return ::tcflush(channel->fd, TCIFLUSH) == 0;
}

bool LinuxSerialPort::Close(PortHandle port) {
    std::unique_ptr<Channel> channel;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_channels.find(port);
        if (it == m_channels.end()) return false;
        channel = std::move(it->second);
        m_channels.erase(it);
    }
    ReleaseExclusive(channel->fd);
    if (channel->port != nullptr) {
        const bool ok = sp_close(channel->port) == SP_OK;
        sp_free_port(channel->port);
        channel->port = nullptr;
        channel->fd = -1;
        return ok;
    }
    const bool ok = ::close(channel->fd) == 0;
    channel->fd = -1;
    return ok;
}

}  // namespace skylift
