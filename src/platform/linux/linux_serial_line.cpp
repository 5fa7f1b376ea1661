#include "platform/linux/linux_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "framework/trace.h"
#include "platform/linux/device_holders.h"
#include "platform/linux/tty_line.h"

namespace skylift {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Output of one write must be gone in this time, plus the time of its bytes at
// the slowest speed the engine uses.
constexpr int kWriteBaseMs = 2000;
constexpr int kDrainMs = 3000;

int RemainingMs(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WriteFailed(const char* reason) {
    Trace(std::string("engine: write failed: ") + reason);
    return false;
}

}  // namespace

LinuxSerialLine::LinuxSerialLine(const PortTable& ports) : m_ports(ports) {}

LinuxSerialLine::~LinuxSerialLine() { Close(); }

bool LinuxSerialLine::Open(int portNumber) {
    Close();
    const std::optional<std::string> path = m_ports.PathOf(portNumber);
    if (!path) return false;
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Trace("engine: " + DescribeDeviceOpenFailure(errno, *path));
        return false;
    }
    if (!TakeExclusive(fd)) {
        ::close(fd);
        Trace("engine: " + DescribeDeviceOpenFailure(EBUSY, *path));
        return false;
    }
    // With VMIN 1 an empty non-blocking read is EAGAIN, so 0 can only mean hang-up.
    if (!SetRawLine(fd, B38400, 1)) {
        Trace("engine: " + *path + ": the line cannot be set up: " + std::strerror(errno));
        ReleaseExclusive(fd);
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    return true;
}

bool LinuxSerialLine::SupportsBaud(std::uint32_t baud) const { return TermiosSpeed(baud) != B0; }

bool LinuxSerialLine::WaitSent() {
    // tcdrain() has no bound; poll the output queue instead.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kDrainMs);
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0) return false;
        if (queued == 0) return true;
        if (SteadyClock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool LinuxSerialLine::SetBaud(std::uint32_t baud) {
    const speed_t speed = TermiosSpeed(baud);
    if (m_fd < 0 || speed == B0 || !WaitSent()) return false;
    termios tio{};
    bool set = ::tcgetattr(m_fd, &tio) == 0;
    if (set) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        set = ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    if (!set) TraceFormat("engine: the line refuses %u bit/s: %s", baud, std::strerror(errno));
    return set;
}

bool LinuxSerialLine::Write(const std::uint8_t* data, std::size_t count) {
    if (m_fd < 0) return false;
    const auto deadline =
        SteadyClock::now() + std::chrono::milliseconds(kWriteBaseMs + static_cast<int>(count / 3));
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return WriteFailed(std::strerror(errno));
        pollfd p{m_fd, POLLOUT, 0};
        const int left = RemainingMs(deadline);
        if (left == 0) return WriteFailed("the line takes nothing more (timed out)");
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno != EINTR) return WriteFailed(std::strerror(errno));
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return WriteFailed("the device hung up or failed");
    }
    return true;
}

LineStatus LinuxSerialLine::ReadExact(std::uint8_t* data, std::size_t count,
                                      std::uint32_t timeoutMs) {
    if (m_fd < 0) return LineStatus::kLost;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return LineStatus::kLost;  // the other end hung up
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Trace(std::string("engine: read failed: ") + std::strerror(errno));
            return LineStatus::kLost;
        }
        const int left = RemainingMs(deadline);
        if (left == 0) return LineStatus::kTimeout;
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno != EINTR) return LineStatus::kLost;
        if (r > 0 && !(p.revents & POLLIN) && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return LineStatus::kLost;
    }
    return LineStatus::kOk;
}

void LinuxSerialLine::DiscardInput() {
    if (m_fd >= 0) ::tcflush(m_fd, TCIFLUSH);
}

void LinuxSerialLine::Close() {
    if (m_fd < 0) return;
    ReleaseExclusive(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace skylift
