#include "ports/port_open_failure.h"

#include <cerrno>
#include <system_error>

namespace skylift {

namespace {

std::string Printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return text;
}

std::string NoRightText(const std::string& group) {
    std::string text = "you lack the right to use this device.";
    // Joining root's group is no advice to give.
    if (!group.empty() && group != "root") {
        text += " Join its group with \"sudo usermod -aG " + group +
                " $USER\", then log out and in again;";
        text += " or install skylift's udev rule (" + std::string(kLoggerUdevRule) +
                ", in the skylift package), which gives the logger's port to the plugdev group.";
    } else {
        text += " Install skylift's udev rule (" + std::string(kLoggerUdevRule) +
                ", in the skylift package), which gives the logger's port to the plugdev group,"
                " or ask the machine's administrator for access.";
    }
    return text;
}

}  // namespace

std::string DescribePortOpenFailure(const PortOpenFailure& failure) {
    std::string text = "cannot open " + Printable(failure.path) + ": ";
    switch (failure.error) {
        case EACCES:
        case EPERM:
            return text + NoRightText(Printable(failure.group));
        case EBUSY:
        case EWOULDBLOCK:
            text += "another program is using it";
            if (!failure.holder.empty()) text += " (" + Printable(failure.holder) + ")";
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
