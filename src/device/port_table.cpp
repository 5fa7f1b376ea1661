#include "device/port_table.h"

#include <algorithm>
#include <cctype>

#include "platform/device_path.h"
#include "ports/logger_port.h"

namespace skylift {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Rank of a device family in the default order and the device's number in it.
struct DeviceRank {
    int family = 3;
    unsigned long number = 0;
};

DeviceRank RankOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    constexpr std::string_view kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};
    for (int family = 0; family < 3; ++family) {
        const std::string_view prefix = kFamilies[family];
        if (base.size() <= prefix.size() || base.substr(0, prefix.size()) != prefix) continue;
        const std::string_view digits = base.substr(prefix.size());
        if (digits.size() > 9) continue;
        bool allDigits = true;
        unsigned long number = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                allDigits = false;
                break;
            }
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
        if (allDigits) return {family, number};
    }
    return {};
}

}  // namespace

std::vector<std::string> PortTable::InStableOrder(std::vector<std::string> devicePaths) {
    std::stable_sort(devicePaths.begin(), devicePaths.end(),
                     [](const std::string& a, const std::string& b) {
                         const DeviceRank ra = RankOf(a);
                         const DeviceRank rb = RankOf(b);
                         if (ra.family != rb.family) return ra.family < rb.family;
                         if (ra.number != rb.number) return ra.number < rb.number;
                         return a < b;
                     });
    devicePaths.erase(std::unique(devicePaths.begin(), devicePaths.end()), devicePaths.end());
    return devicePaths;
}

PortTable PortTable::Numbered(const std::vector<std::string>& devicePaths) {
    PortTable table;
    int number = 1;
    for (const auto& path : devicePaths) {
        if (number > kMaxPortNumber) break;
        if (table.NumberOf(path)) continue;
        table.m_entries[number++] = path;
    }
    return table;
}

std::optional<int> PortTable::NumberInName(std::string_view name) {
    name = PortNameInOpenName(name);
    if (name.size() < 4) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
        number = number * 10 + (name[i] - '0');
        if (number > kMaxPortNumber) return std::nullopt;
    }
    if (number < 1) return std::nullopt;
    return number;
}

bool PortTable::ApplyOverrides(std::string_view text, std::string* error) {
    std::vector<std::pair<int, std::string>> parsed;
    while (!text.empty()) {
        const std::size_t cut = text.find_first_of(";,");
        const std::string_view entry = Trim(text.substr(0, cut));
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        if (entry.empty()) continue;
        const std::size_t equals = entry.find('=');
        const auto number = equals == std::string_view::npos
                                ? std::nullopt
                                : NumberInName(Trim(entry.substr(0, equals)));
        const std::string_view path =
            equals == std::string_view::npos ? std::string_view() : Trim(entry.substr(equals + 1));
        if (!number || path.empty() || path.front() != '/') {
            if (error) {
                *error = "port table entry \"" + std::string(entry) +
                         "\" is not of the form COMn=/dev/path";
            }
            return false;
        }
        parsed.emplace_back(*number, std::string(path));
    }
    for (const auto& [number, path] : parsed) {
        Set(number, path);
        m_entered.insert(path);
    }
    return true;
}

void PortTable::Set(int number, const std::string& devicePath) {
    if (auto old = NumberOf(devicePath)) m_entries.erase(*old);
    m_entries[number] = devicePath;
}

std::optional<std::string> PortTable::PathOf(int number) const {
    auto it = m_entries.find(number);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

std::optional<int> PortTable::NumberOf(const std::string& devicePath) const {
    for (const auto& [number, path] : m_entries)
        if (path == devicePath) return number;
    return std::nullopt;
}

std::optional<std::string> PortTable::Resolve(const std::string& name) const {
    if (auto number = NumberInName(name)) return PathOf(*number);
    std::string path = WholeDevicePath(name);
    if (!path.empty() && path.front() == '/') return path;
    return std::nullopt;
}

std::optional<int> PortTable::Enter(const std::string& devicePath) {
    if (auto number = NumberOf(devicePath)) return number;
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        if (!m_entries.count(number)) {
            m_entries[number] = devicePath;
            return number;
        }
    }
    return std::nullopt;
}

}  // namespace skylift
