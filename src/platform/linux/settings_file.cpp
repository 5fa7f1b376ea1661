#include "platform/linux/settings_file.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/linux/settings_logger_lines.h"
#include "tool/decimal.h"
#include "tool/hex.h"
#include "tool/logger_memory.h"
#include "tool/registry_api.h"

namespace skylift {

namespace {

constexpr std::string_view kSettingsHeader = "skylift-settings 2";
constexpr std::string_view kFirstHeader = "skylift-settings 1";
constexpr std::string_view kLoggerForm = "logger";
constexpr std::string_view kIntro =
    "# Skylift's settings. A line that cannot be read is named when the file is\n"
    "# read and left out; the next change writes the file anew, without it.\n"
    "#   [KEY]            the key the lines below belong to\n"
    "#   NAME=TEXT        a text\n"
    "#   NAME:logger=...  one remembered logger, oldest first\n"
    "#   NAME:TYPE=HEX    a value of another type, as its bytes\n"
    "# %XX is the byte XX: %25 is '%', %0A a new line, %3D '=', %3A ':'.\n"
    "# A logger line names its address as skylift address --list shows it;\n"
    "# K204BTMacAddress keeps the Windows program's order, the same six bytes reversed.\n";

enum class Spot { kKey, kName, kText };

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool NeedsEscape(char c, Spot spot, bool first, bool last) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || c == '%') return true;
    switch (spot) {
        case Spot::kKey:
            return c == ']';
        case Spot::kName:
            if (c == '=' || c == ':' || (first && (c == '#' || c == '['))) return true;
            break;
        case Spot::kText:
            break;
    }
    return c == ' ' && (first || last);
}

std::string Escape(std::string_view text, Spot spot) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (NeedsEscape(c, spot, i == 0, i + 1 == text.size())) {
            const auto byte = static_cast<std::uint8_t>(c);
            out += '%';
            out += HexDigitChar(static_cast<std::uint8_t>(byte >> 4));
            out += HexDigitChar(static_cast<std::uint8_t>(byte & 0x0F));
        } else {
            out += c;
        }
    }
    return out;
}

// Raw control bytes are refused: they are never written, so they were not meant.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t byte : bytes) {
        out += HexDigitChar(static_cast<std::uint8_t>(byte >> 4));
        out += HexDigitChar(static_cast<std::uint8_t>(byte & 0x0F));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

std::optional<std::string> KeyPathOf(std::string_view escaped) {
    const auto path = Unescape(escaped);
    return path ? CanonicalKeyPath(*path) : std::nullopt;
}

// Splits the text into lines, numbered from 1; a last line without its end is
// passed with ended false.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(++number, text.substr(0, end), end != std::string_view::npos);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

// The first form: tab-separated, its values' data in hexadecimal.
void ParseFirstForm(std::string_view body, ParsedSettings& parsed) {
    SettingsData& data = parsed.data;
    ForEachLine(body, [&](std::size_t number, std::string_view line, bool ended) {
        auto problem = [&](std::string reason) {
            parsed.problems.push_back({number + 1, std::move(reason)});
        };
        if (!ended) return problem("cut short");
        const auto fields = SplitTabs(line);
        if (fields[0] == "key" && fields.size() == 2) {
            const auto path = KeyPathOf(fields[1]);
            if (!path) return problem("the key path cannot be read");
            AddKey(data, *path);
        } else if (fields[0] == "value" && fields.size() == 5) {
            const auto path = KeyPathOf(fields[1]);
            const auto name = Unescape(fields[2]);
            const auto type = ParseDecimalField(fields[3]);
            auto bytes = Unhex(fields[4]);
            if (!path || !name || !type || !bytes) return problem("the value cannot be read");
            AddKey(data, *path);
            auto& key = data.keys[*path];
            if (key.count(*name)) return problem("a value named twice");
            key[*name] = SettingsValue{*type, std::move(*bytes)};
        } else {
            problem("neither a key nor a value");
        }
    });
}

// Logger lines gathered per value and per key, made one value at the end.
using LoggerMemories = std::map<std::string, LoggerMemory, CaseInsensitiveLess>;
using LoggerLines = std::map<std::string, LoggerMemories, CaseInsensitiveLess>;

// One "ADDRESS serial=... release=... seen=..." line added to its value's memory;
// the reason where it cannot be.
std::optional<std::string> AddLoggerLine(std::string_view valueText, const std::string& name,
                                         LoggerMemories& memories) {
    const auto entry = ParseLoggerLine(valueText);
    if (!entry)
        return "not a logger (ADDRESS serial=TEXT release=TEXT "
               "seen=YYYY-MM-DDTHH:MM:SSZ)";
    LoggerMemory& memory = memories[name];
    if (EntryOf(memory, entry->address)) return "a logger listed twice";
    if (memory.size() == kMaxRememberedLoggers) return "one logger too many";
    memory.push_back(*entry);
    return std::nullopt;
}

// One "name[:form]=value" line below the key; the reason where it cannot be read.
std::optional<std::string> ParseSecondFormValue(std::string_view line, const std::string& key,
                                                SettingsData& data, LoggerLines& loggers) {
    const std::size_t equals = line.find('=');
    std::string_view nameText = line.substr(0, equals);
    const std::string_view valueText = line.substr(equals + 1);
    std::string_view form;
    if (const std::size_t colon = nameText.find(':'); colon != std::string_view::npos) {
        form = nameText.substr(colon + 1);
        nameText = nameText.substr(0, colon);
    }
    const auto name = Unescape(nameText);
    if (!name) return "the name cannot be read";
    auto& values = data.keys[key];
    auto& memories = loggers[key];
    if (values.count(*name)) return "a value named twice";
    if (form == kLoggerForm) return AddLoggerLine(valueText, *name, memories);
    if (memories.count(*name)) return "a value named twice";
    if (form.empty()) {
        const auto text = Unescape(valueText);
        if (!text) return "the text cannot be read";
        SettingsValue value{kRegSz, std::vector<std::uint8_t>(text->begin(), text->end())};
        value.data.push_back(0);
        values[*name] = std::move(value);
        return std::nullopt;
    }
    const auto type = ParseDecimalField(form);
    if (!type) return "not a type number after ':'";
    auto bytes = Unhex(valueText);
    if (!bytes) return "not hexadecimal bytes";
    values[*name] = SettingsValue{*type, std::move(*bytes)};
    return std::nullopt;
}

// Each value's gathered logger lines as the one text value the memory is kept in.
void StoreLoggerLines(const LoggerLines& loggers, SettingsData& data) {
    for (const auto& [path, memories] : loggers) {
        for (const auto& [name, memory] : memories) {
            const std::string text = FormatLoggerMemory(memory);
            SettingsValue value{kRegSz, std::vector<std::uint8_t>(text.begin(), text.end())};
            value.data.push_back(0);
            data.keys[path][name] = std::move(value);
        }
    }
}

void ParseSecondForm(std::string_view body, ParsedSettings& parsed) {
    SettingsData& data = parsed.data;
    LoggerLines loggers;
    std::optional<std::string> key = std::string();
    ForEachLine(body, [&](std::size_t number, std::string_view line, bool) {
        auto problem = [&](std::string reason) {
            parsed.problems.push_back({number + 1, std::move(reason)});
        };
        // A file mended on Windows keeps its carriage returns.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') return;
        if (line.front() == '[') {
            key = line.back() == ']' && line.size() >= 2
                      ? KeyPathOf(line.substr(1, line.size() - 2))
                      : std::nullopt;
            if (!key) return problem("not a key path in brackets");
            AddKey(data, *key);
            return;
        }
        if (line.find('=') == std::string_view::npos) return problem("no '=' after the name");
        if (!key) return problem("below a key line that cannot be read");
        if (auto reason = ParseSecondFormValue(line, *key, data, loggers))
            problem(std::move(*reason));
    });
    StoreLoggerLines(loggers, data);
}

// A parent needs no line of its own where its first child brings it back in
// the same spelling.
bool CaseInsensitiveStartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Which keys need a line of their own: every key with values, and one without
// whose first written descendant would bring it back spelled otherwise (a
// reader makes the parents of a key from that key's own path). Descendants come
// after their parent in the map, so they are decided first.
std::set<std::string> KeysWithALine(const SettingsData& data) {
    std::set<std::string> written;
    for (auto key = data.keys.rbegin(); key != data.keys.rend(); ++key) {
        const std::string& path = key->first;
        if (path.empty()) continue;
        if (!key->second.empty()) {
            written.insert(path);
            continue;
        }
        const std::string prefix = path + '\\';
        bool comesBack = false;
        for (auto next = data.keys.lower_bound(prefix);
             next != data.keys.end() && CaseInsensitiveStartsWith(next->first, prefix); ++next) {
            if (!written.contains(next->first)) continue;
            comesBack = next->first.compare(0, prefix.size(), prefix) == 0;
            break;
        }
        if (!comesBack) written.insert(path);
    }
    return written;
}

void FormatValue(std::string& out, const std::string& name, const SettingsValue& value) {
    const std::string escapedName = Escape(name, Spot::kName);
    if (value.type == kRegSz && !value.data.empty() && value.data.back() == 0) {
        const std::string_view text(reinterpret_cast<const char*>(value.data.data()),
                                    value.data.size() - 1);
        if (const auto lines = LoggerLinesOf(text)) {
            for (const std::string& line : *lines)
                out += escapedName + ':' + std::string(kLoggerForm) + '=' + line + '\n';
            return;
        }
        out += escapedName + '=' + Escape(text, Spot::kText) + '\n';
        return;
    }
    out += escapedName + ':' + std::to_string(value.type) + '=' + Hex(value.data) + '\n';
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

std::optional<std::string> CanonicalKeyPath(std::string_view path) {
    if (path.empty()) return std::string();
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    if (path.front() == '\\' || path.back() == '\\') return std::nullopt;
    if (path.find("\\\\") != std::string_view::npos) return std::nullopt;
    return std::string(path);
}

void AddKey(SettingsData& data, const std::string& canonicalPath) {
    data.keys[""];
    std::size_t cut = 0;
    while ((cut = canonicalPath.find('\\', cut)) != std::string::npos) {
        data.keys[canonicalPath.substr(0, cut)];
        ++cut;
    }
    if (!canonicalPath.empty()) data.keys[canonicalPath];
}

std::optional<ParsedSettings> ParseSettings(std::string_view text) {
    if (text.size() > kMaxSettingsFileSize) return std::nullopt;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view header = text.substr(0, end);
    const std::string_view body = text.substr(end + 1);
    ParsedSettings parsed;
    parsed.data.keys[""];
    if (header == kFirstHeader) {
        ParseFirstForm(body, parsed);
        return parsed;
    }
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    if (header != kSettingsHeader) return std::nullopt;
    ParseSecondForm(body, parsed);
    return parsed;
}

std::string FormatSettings(const SettingsData& data) {
    std::string out(kSettingsHeader);
    out += '\n';
    out += kIntro;
    const std::set<std::string> withALine = KeysWithALine(data);
    for (const auto& [path, values] : data.keys) {
        if (path.empty()) {
            for (const auto& [name, value] : values) FormatValue(out, name, value);
            continue;
        }
        if (!withALine.contains(path)) continue;
        out += '[' + Escape(path, Spot::kKey) + "]\n";
        for (const auto& [name, value] : values) FormatValue(out, name, value);
    }
    return out;
}

}  // namespace skylift
