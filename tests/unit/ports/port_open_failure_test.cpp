#include "ports/port_open_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace skylift {
namespace {

TEST(DescribePortOpenFailure, SaysWhatToDoForEachReason) {
    const std::string rule = kLoggerUdevRule;
    struct Case {
        PortOpenFailure failure;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{EACCES, "/dev/ttyUSB0", "dialout", ""},
         "cannot open /dev/ttyUSB0: Permission denied. skylift's udev rule (" + rule +
             ") gives the logger's port to the dialout group and to the user at the machine's "
             "seat; it takes hold when the logger is plugged in. Plug the logger in again, or "
             "join the device's group with \"sudo usermod -aG dialout $USER\" and log in again."},
        {{EPERM, "/dev/skylift-logger", "uucp", ""},
         "cannot open /dev/skylift-logger: Operation not permitted. skylift's udev rule (" + rule +
             ") gives the logger's port to the dialout group and to the user at the machine's "
             "seat; it takes hold when the logger is plugged in. Plug the logger in again, or "
             "join the device's group with \"sudo usermod -aG uucp $USER\" and log in again."},
        {{EACCES, "/dev/ttyUSB0", "root", ""},
         "cannot open /dev/ttyUSB0: Permission denied. skylift's udev rule (" + rule +
             ") gives the logger's port to the dialout group and to the user at the machine's "
             "seat; it takes hold when the logger is plugged in. Install the skylift package (or "
             "the rule) and plug the logger in again, or ask the machine's administrator for "
             "access."},
        {{EACCES, "/dev/ttyUSB0", "", ""},
         "cannot open /dev/ttyUSB0: Permission denied. skylift's udev rule (" + rule +
             ") gives the logger's port to the dialout group and to the user at the machine's "
             "seat; it takes hold when the logger is plugged in. Install the skylift package (or "
             "the rule) and plug the logger in again, or ask the machine's administrator for "
             "access."},
        {{EBUSY, "/dev/ttyUSB0", "", "ModemManager (pid 812)"},
         "cannot open /dev/ttyUSB0: another program is using it (ModemManager (pid 812)). Close "
         "that program and try again."},
        {{EBUSY, "/dev/ttyUSB0", "", ""},
         "cannot open /dev/ttyUSB0: another program is using it. Close that program and try "
         "again."},
        {{EWOULDBLOCK, "/dev/ttyACM0", "", "locked by minicom (pid 77)"},
         "cannot open /dev/ttyACM0: another program is using it (locked by minicom (pid 77)). "
         "Close that program and try again."},
        {{ENOENT, "/dev/ttyUSB3", "", ""},
         "cannot open /dev/ttyUSB3: no such device. The logger was unplugged, or the path is "
         "wrong (skylift ports lists the serial ports)."},
        {{ENXIO, "/dev/ttyUSB0", "", ""},
         "cannot open /dev/ttyUSB0: no such device. The logger was unplugged, or the path is "
         "wrong (skylift ports lists the serial ports)."},
        {{ENODEV, "COM9", "", ""},
         "cannot open COM9: no such device. The logger was unplugged, or the path is wrong "
         "(skylift ports lists the serial ports)."},
        {{ENOTTY, "/tmp/image.bin", "", ""}, "cannot open /tmp/image.bin: not a serial device."},
        {{EIO, "/dev/ttyUSB0", "", ""},
         "cannot open /dev/ttyUSB0: " + std::generic_category().message(EIO) + "."},
        {{EBUSY, "/dev/tty\x1b[2J", "", "evil\r\nname (pid 1)"},
         "cannot open /dev/tty?[2J: another program is using it (evil??name (pid 1)). Close "
         "that program and try again."},
        {{EACCES, "/dev/ttyUSB0", "bad\ngroup", ""},
         "cannot open /dev/ttyUSB0: Permission denied. skylift's udev rule (" + rule +
             ") gives the logger's port to the dialout group and to the user at the machine's "
             "seat; it takes hold when the logger is plugged in. Plug the logger in again, or "
             "join the device's group with \"sudo usermod -aG bad?group $USER\" and log in "
             "again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.path + " errno " + std::to_string(c.failure.error));
        EXPECT_EQ(DescribePortOpenFailure(c.failure), c.text);
    }
}

}  // namespace
}  // namespace skylift
