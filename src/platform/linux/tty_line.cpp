#include "platform/linux/tty_line.h"

#include <sys/file.h>
#include <sys/ioctl.h>

namespace skylift {

speed_t TermiosSpeed(std::uint32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return B0;
    }
}

bool SetRawLine(int fd, speed_t speed, cc_t minBytes) {
    termios tio{};
    if (speed == B0 || ::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    // What cfmakeraw leaves: parity checks, software and hardware flow control,
    // two stop bits, and the modem lines.
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cc[VMIN] = minBytes;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool TakeExclusive(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    ::ioctl(fd, TIOCEXCL);
    return true;
}

void ReleaseExclusive(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
}

}  // namespace skylift
