#include "cli/port_hold.h"

#include "device/port_table.h"

namespace skylift::cli {

std::unique_ptr<PortLock> HoldLoggerPort(const std::string& portName, PortTable* table,
                                         std::FILE* err) {
    std::string device = portName;
    if (table)
        if (const auto path = table->Resolve(portName)) device = *path;
    std::string holder;
    std::unique_ptr<PortLock> lock = LockLoggerPort(device, &holder);
    if (!lock) {
        std::fprintf(err,
                     "skylift: %s is in use by another update or track-log save (%s); try again "
                     "when it has finished\n",
                     device.c_str(), holder.c_str());
    }
    return lock;
}

}  // namespace skylift::cli
