#pragma once
// Which COMn the dialog selects for a subcommand: the one --port names, or the
// logger's port as the dialog found it at its start.

#include <cstdio>
#include <optional>
#include <string>

namespace skylift {
class CSkyliftDlg;
class Clock;
class HeadlessFramework;
class PlatformSet;
class PortTable;
}  // namespace skylift

namespace skylift::cli {

// The COMn that --port names, 0 for the automatic choice; nothing, with the
// reason on err, for a port the dialog cannot select. A device path is entered
// in the table.
std::optional<int> RequestedPort(const std::string& port, PortTable* table, std::FILE* err);

// The logger's port as the dialog found it at its start, or else the one that
// answered the test packet (its waits through clock); nothing, with the reason
// on err, when there is none.
std::optional<int> FoundPort(const CSkyliftDlg& dlg, HeadlessFramework& ui, PlatformSet& platforms,
                             Clock& clock, std::FILE* err);

// Selects COMn in the dialog's list and sets the name the dialog opens it by.
void SelectPort(CSkyliftDlg& dlg, HeadlessFramework& ui, int number);

// "COM7 (/dev/pts/3)": the number and, where the table has one, its device.
std::string DescribePort(int number, PortTable* table);

}  // namespace skylift::cli
