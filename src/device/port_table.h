#pragma once
// Where the dialog thinks in COM1..COM22 and the flash library in port numbers,
// a Linux machine has device paths. The port table maps COMn to a device path.
// Overrides are written "COM5=/dev/ttyUSB0", several joined by ';' or ','.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace skylift {

class PortTable {
  public:
    // Highest port number a name may carry.
    static constexpr int kMaxPortNumber = 255;

    // Numbers the devices COM1, COM2, ... in the order given.
    static PortTable Numbered(const std::vector<std::string>& devicePaths);

    // The default numbering order of a machine's serial devices, independent of
    // the order the system lists them in: ttyS by number, then ttyUSB by number,
    // then ttyACM by number, then every other device by path.
    static std::vector<std::string> InStableOrder(std::vector<std::string> devicePaths);

    // Applies overrides such as "COM5=/dev/ttyUSB0;COM7=/tmp/sim". A path already
    // in the table under another number moves to the new one. On a malformed entry
    // nothing is applied and error says which entry.
    bool ApplyOverrides(std::string_view text, std::string* error);

    // Whether an override (the user's entry) named this path.
    bool Entered(const std::string& devicePath) const { return m_entered.count(devicePath) > 0; }

    void Set(int number, const std::string& devicePath);
    std::optional<std::string> PathOf(int number) const;
    std::optional<int> NumberOf(const std::string& devicePath) const;

    // The number a port name carries: "COM5", "//.//COM10", "\\.\COM10" (any case of
    // "com"); nothing for other names.
    static std::optional<int> NumberInName(std::string_view name);

    // The device path to open for a port name: a COM name through the table, a
    // whole path as it is, a relative one (POSIX) made whole against the working
    // folder; nothing when the name is unknown.
    std::optional<std::string> Resolve(const std::string& name) const;

    // The number of a device path, entering it under the lowest free number first
    // when the table does not hold it yet; nothing when every number is taken.
    std::optional<int> Enter(const std::string& devicePath);

    const std::map<int, std::string>& Entries() const { return m_entries; }

  private:
    std::map<int, std::string> m_entries;
    std::set<std::string> m_entered;
};

}  // namespace skylift
