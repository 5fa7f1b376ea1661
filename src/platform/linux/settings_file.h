#pragma once
// The text form of the per-user settings store: keys and their values as the
// registry holds them, in lines a person can read and mend. The file is our
// own, but read as untrusted input.
//
//   skylift-settings 2
//   # comment lines and blank lines are left out
//   [Software\Telvora\R5300X]
//   K204BTMacAddress=5F:4E:3D:2C:1B:0A
//   K204Loggers:logger=5F:4E:3D:2C:1B:0A serial=FT1 release=R1 seen=2026-12-19T16:05:00Z
//   Mode:4=01000000
//
// NAME=TEXT is a string value (REG_SZ with its terminator). NAME:logger=... is
// one remembered logger of a logger memory value, oldest first; serial numbers
// and releases are kept without blanks, so these lines need no escapes.
// NAME:TYPE=HEX is any other value as its exact bytes (a decimal type).
// In key paths, names and texts %XX stands for the byte XX: '%' itself,
// control bytes (a new line is %0A), bytes above 0x7E and, where they would be
// read otherwise, '=', ':', ']', a leading '#' or '[' and an outer blank.
// Key paths have non-empty parts separated by single backslashes; names compare
// without regard to ASCII case, as Windows does.
//
// The first form ("skylift-settings 1": tab-separated key and value lines with
// hexadecimal data) is still read; what is written is always this one.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skylift {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct SettingsValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const SettingsValue&) const = default;
};

using SettingsKey = std::map<std::string, SettingsValue, CaseInsensitiveLess>;

struct SettingsData {
    // Every key, parents included; "" is the root and always present.
    std::map<std::string, SettingsKey, CaseInsensitiveLess> keys;
    bool operator==(const SettingsData&) const = default;
};

// A line that was left out, and why.
struct SettingsProblem {
    std::size_t line = 0;  // from 1
    std::string reason;
    bool operator==(const SettingsProblem&) const = default;
};

struct ParsedSettings {
    SettingsData data;
    std::vector<SettingsProblem> problems;
};

// Largest store file that is read at all.
inline constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// The canonical form of a key path: parts joined by single backslashes; nothing
// for a path with an empty part (a leading, trailing or doubled backslash) or a
// zero byte. "" is the root.
std::optional<std::string> CanonicalKeyPath(std::string_view path);

// Adds the key and every parent that is missing.
void AddKey(SettingsData& data, const std::string& canonicalPath);

// Nothing when the text is not a store at all (too large, or a first line of
// neither form); otherwise what could be read, every other line named in problems.
std::optional<ParsedSettings> ParseSettings(std::string_view text);
std::string FormatSettings(const SettingsData& data);

}  // namespace skylift
