#include "cli/port_selection.h"

#include "cli/logger_search.h"
#include "device/port_table.h"
#include "dialog/skylift_dlg.h"
#include "framework/headless_framework.h"
#include "platform/platform_set.h"
#include "ports/logger_port.h"
#include "resources/resource_ids.h"

namespace skylift::cli {

namespace {

// The dialog's list offers COM1 to COM22.
constexpr int kListedPorts = 22;

// The number under which the dialog selects a device path: its own number in the
// table when listed, otherwise the lowest number the list offers that is free.
std::optional<int> ListedNumberFor(PortTable& table, const std::string& path) {
    if (auto number = table.NumberOf(path); number && *number <= kListedPorts) return number;
    for (int number = 1; number <= kListedPorts; ++number) {
        if (!table.PathOf(number)) {
            table.Set(number, path);
            return number;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> RequestedPort(const std::string& port, PortTable* table, std::FILE* err) {
    if (port.empty()) return 0;
    int number = 0;
    if (auto inName = PortTable::NumberInName(port)) {
        number = *inName;
    } else if (const auto path = table ? table->Resolve(port) : std::nullopt) {
        auto listed = ListedNumberFor(*table, *path);
        if (!listed) {
            std::fprintf(err, "skylift: COM1 to COM22 are all taken; cannot select %s\n",
                         port.c_str());
            return std::nullopt;
        }
        number = *listed;
    }
    if (number < 1 || number > kListedPorts) {
        std::fprintf(err, "skylift: --port takes COM1 to COM22 or a device path, not \"%s\"\n",
                     port.c_str());
        return std::nullopt;
    }
    return number;
}

std::optional<int> FoundPort(const CSkyliftDlg& dlg, HeadlessFramework& ui, PlatformSet& platforms,
                             Clock& clock, std::FILE* err) {
    if (dlg.m_bPortFound == 1 && ui.ComboGetSelection(IDC_PORT_COMBO) >= 0)
        return ui.ComboGetSelection(IDC_PORT_COMBO) + 1;
    const std::optional<std::string> path = FindLoggerByAnswer(platforms, clock, err);
    if (!path || !platforms.Table()) return std::nullopt;
    const std::optional<int> number = ListedNumberFor(*platforms.Table(), *path);
    if (!number)
        std::fprintf(err, "skylift: COM1 to COM22 are all taken; cannot select %s\n",
                     path->c_str());
    return number;
}

void SelectPort(CSkyliftDlg& dlg, HeadlessFramework& ui, int number) {
    ui.ComboSetSelection(IDC_PORT_COMBO, number - 1);
    // As the download button does: above COM9 the long name.
    dlg.m_strPort = PortOpenName("COM" + std::to_string(number), number);
    dlg.m_nPort = number;
}

std::string DescribePort(int number, PortTable* table) {
    std::string text = "COM" + std::to_string(number);
    if (table) {
        if (auto path = table->PathOf(number)) text += " (" + *path + ")";
    }
    return text;
}

}  // namespace skylift::cli
