#include "pty_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/linux/tty_line.h"

namespace skylift::sim {

namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PtyTransport::PtyTransport() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0) Fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ::close(m_master);
        Fail("grantpt/unlockpt");
    }
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        ::close(m_master);
        Fail("ptsname_r");
    }
    m_slavePath = name;
    // Open the slave once to make the line raw (the settings outlive this open),
    // and so that from now on the master reports when no host holds the slave.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(m_master);
        Fail("open pseudo-terminal slave");
    }
    if (!SetRawLine(slave, B38400, 1)) {
        const int error = errno;
        ::close(slave);
        ::close(m_master);
        errno = error;
        Fail("set up the pseudo-terminal's line");
    }
    ::close(slave);
}

PtyTransport::~PtyTransport() {
    if (m_master >= 0) ::close(m_master);
    if (m_heldName >= 0) ::close(m_heldName);
}

bool PtyTransport::HostPresent() const {
    if (m_master < 0) return false;
    struct pollfd p = {m_master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

bool PtyTransport::Wait(std::chrono::nanoseconds timeout) {
    if (timeout.count() < 0) timeout = std::chrono::nanoseconds(0);
    if (m_master < 0) {
        IdleStep(timeout);
        return false;
    }
    // Microsecond waits: the emulated line paces single bytes at 921600 bit/s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const struct timespec limit = {static_cast<time_t>(seconds.count()),
                                   static_cast<long>((timeout - seconds).count())};
    struct pollfd p = {m_master, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, &limit, nullptr);
    if (ready <= 0) return false;
    // What the host wrote before it closed the port is still to be read.
    if (p.revents & POLLIN) return true;
    if (p.revents & POLLHUP) IdleStep(timeout);
    return false;
}

void PtyTransport::IdleStep(std::chrono::nanoseconds timeout) {
    // Without a host the hang-up shows at once: sleep rather than spin.
    const auto step = std::min<std::chrono::nanoseconds>(timeout, kIdleStep);
    if (step.count() > 0) std::this_thread::sleep_for(step);
}

std::size_t PtyTransport::Read(std::span<std::uint8_t> buffer) {
    const std::size_t n = ReadNow(buffer);
    // EIO: no host has the port open and nothing is left of what it sent.
    if (n == 0 && m_lastReadError == EIO) IdleStep(kIdleStep);
    return n;
}

std::size_t PtyTransport::ReadNow(std::span<std::uint8_t> buffer) {
    m_lastReadError = 0;
    if (m_master < 0) return 0;
    for (;;) {
        const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) m_lastReadError = errno;
        return 0;
    }
}

bool PtyTransport::Write(std::span<const std::uint8_t> bytes) {
    if (!HostPresent()) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;  // the host's input queue is full: the rest is lost
    }
    return true;
}

std::uint32_t PtyTransport::LineSpeed() const {
    // On Linux the master reports the termios that the host set on the slave.
    struct termios tio {};
    if (m_master < 0 || ::tcgetattr(m_master, &tio) != 0) return 0;
    switch (::cfgetospeed(&tio)) {
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        case B460800:
            return 460800;
        case B921600:
            return 921600;
        default:
            return 0;
    }
}

void PtyTransport::DiscardInput() {
    std::uint8_t sink[512];
    while (Read(sink) > 0) {
    }
}

void PtyTransport::Close() {
    if (m_master < 0) return;
    // Best effort: a host's exclusive hold refuses it to a user without the right
    // to override it, and the name is then free at once.
    m_heldName = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::close(m_master);
    m_master = -1;
}

}  // namespace skylift::sim
