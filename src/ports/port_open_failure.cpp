#include "ports/port_open_failure.h"

#include <cerrno>
#include <system_error>

#include "ports/printable_text.h"

namespace skylift {

namespace {

// The system's own words first, then what skylift's rule does and what to try.
std::string NoRightText(int error, const std::string& group) {
    std::string text = std::generic_category().message(error) + ". skylift's udev rule (" +
                       std::string(kLoggerUdevRule) +
                       ") gives the logger's port to the dialout group and to the user at the "
                       "machine's seat; it takes hold when the logger is plugged in.";
    // Joining root's group is no advice to give.
    if (!group.empty() && group != "root") {
        text += " Plug the logger in again, or join the device's group with \"sudo usermod -aG " +
                group + " $USER\" and log in again.";
    } else {
        text +=
            " Install the skylift package (or the rule) and plug the logger in again, or ask the "
            "machine's administrator for access.";
    }
    return text;
}

}  // namespace

std::string DescribePortOpenFailure(const PortOpenFailure& failure) {
    std::string text = "cannot open " + PrintableText(failure.path) + ": ";
    switch (failure.error) {
        case EACCES:
        case EPERM:
            return text + NoRightText(failure.error, PrintableText(failure.group));
        case EBUSY:
        case EWOULDBLOCK:
            text += "another program is using it";
            if (!failure.holder.empty()) text += " (" + PrintableText(failure.holder) + ")";
            return text + ". Close that program and try again.";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return text +
                   "no such device. The logger was unplugged, or the path is wrong "
                   "(skylift ports lists the serial ports).";
        case ENOTTY:
            return text + "not a serial device.";
        default:
            return text + std::generic_category().message(failure.error) + ".";
    }
}

}  // namespace skylift
