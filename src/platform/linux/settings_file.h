#pragma once
// The text form of the per-user settings store: keys and their values as the
// registry holds them. The file is our own, but read as untrusted input.
//
//   skylift-settings 1
//   key<TAB>Software\Telvora\R5300X
//   value<TAB>Software\Telvora\R5300X<TAB>K204BTMacAddress<TAB>1<TAB>35463A...00
//
// Key paths and value names escape '%', control bytes and bytes above 0x7E as
// %XX; a value's type is decimal and its data hexadecimal (exact bytes, the
// terminator of a string included). Key paths have non-empty parts separated by
// single backslashes; names compare without regard to ASCII case, as Windows does.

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

// Largest store file that is read at all.
inline constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// The canonical form of a key path: parts joined by single backslashes; nothing
// for a path with an empty part (a leading, trailing or doubled backslash) or a
// zero byte. "" is the root.
std::optional<std::string> CanonicalKeyPath(std::string_view path);

// Adds the key and every parent that is missing.
void AddKey(SettingsData& data, const std::string& canonicalPath);

// Nothing when the text is not a well-formed store.
std::optional<SettingsData> ParseSettings(std::string_view text);
std::string FormatSettings(const SettingsData& data);

}  // namespace skylift
