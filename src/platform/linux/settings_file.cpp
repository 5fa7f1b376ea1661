#include "platform/linux/settings_file.h"

#include <algorithm>
#include <cctype>

#include "tool/decimal.h"
#include "tool/hex.h"

namespace skylift {

namespace {

constexpr std::string_view kHeader = "skylift-settings 1";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '%') {
            out += '%';
            out += HexDigitChar(static_cast<std::uint8_t>(byte >> 4));
            out += HexDigitChar(static_cast<std::uint8_t>(byte & 0x0F));
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte > 0x7E) return std::nullopt;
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

std::optional<SettingsData> ParseSettings(std::string_view text) {
    if (text.size() > kMaxSettingsFileSize) return std::nullopt;
    SettingsData data;
    data.keys[""];
    bool header = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!header) {
            if (line != kHeader) return std::nullopt;
            header = true;
            continue;
        }
        const auto fields = SplitTabs(line);
        if (fields[0] == "key" && fields.size() == 2) {
            const auto path = Unescape(fields[1]);
            const auto canonical = path ? CanonicalKeyPath(*path) : std::nullopt;
            if (!canonical) return std::nullopt;
            AddKey(data, *canonical);
        } else if (fields[0] == "value" && fields.size() == 5) {
            const auto path = Unescape(fields[1]);
            const auto canonical = path ? CanonicalKeyPath(*path) : std::nullopt;
            const auto name = Unescape(fields[2]);
            const auto type = ParseDecimalField(fields[3]);
            auto bytes = Unhex(fields[4]);
            if (!canonical || !name || !type || !bytes) return std::nullopt;
            AddKey(data, *canonical);
            auto& key = data.keys[*canonical];
            if (key.count(*name)) return std::nullopt;  // named twice
            key[*name] = SettingsValue{*type, std::move(*bytes)};
        } else {
            return std::nullopt;
        }
    }
    if (!header) return std::nullopt;
    return data;
}

std::string FormatSettings(const SettingsData& data) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [path, values] : data.keys) {
        if (path.empty()) continue;
        out += "key\t" + Escape(path) + '\n';
    }
    for (const auto& [path, values] : data.keys) {
        for (const auto& [name, value] : values) {
            out += "value\t" + Escape(path) + '\t' + Escape(name) + '\t' +
                   std::to_string(value.type) + '\t';
            for (std::uint8_t byte : value.data) {
                out += HexDigitChar(static_cast<std::uint8_t>(byte >> 4));
                out += HexDigitChar(static_cast<std::uint8_t>(byte & 0x0F));
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace skylift
