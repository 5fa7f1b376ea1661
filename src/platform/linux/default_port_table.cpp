#include "platform/linux/default_port_table.h"

#include <libserialport.h>

#include <cstdlib>
#include <vector>

namespace skylift {

bool LoadDefaultPortTable(PortTable& table, std::string* error) {
    std::vector<std::string> devices;
    sp_port** list = nullptr;
    if (sp_list_ports(&list) == SP_OK && list != nullptr) {
        for (sp_port** port = list; *port != nullptr; ++port) {
            const char* name = sp_get_port_name(*port);
            if (name != nullptr && name[0] == '/') devices.emplace_back(name);
        }
        sp_free_port_list(list);
    }
    table = PortTable::Numbered(PortTable::InStableOrder(std::move(devices)));
    const char* overrides = std::getenv(kPortsVariable);
    if (overrides == nullptr) return true;
    if (table.ApplyOverrides(overrides, error)) return true;
    if (error != nullptr) *error = std::string(kPortsVariable) + ": " + *error;
    return false;
}

}  // namespace skylift
