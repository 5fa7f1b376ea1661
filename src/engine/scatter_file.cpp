#include "engine/scatter_file.h"

#include "tool/hex.h"

namespace skylift {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view NextToken(std::string_view& s) {
    s = TrimBlanks(s);
    std::size_t n = 0;
    while (n < s.size() && !IsSpace(s[n])) ++n;
    std::string_view token = s.substr(0, n);
    s.remove_prefix(n);
    return token;
}

std::optional<std::uint32_t> ParseHex(std::string_view token) {
    if (token.size() < 3 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X'))
        return std::nullopt;
    return ParseHexField(token.substr(2));
}

bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F;
}

std::optional<ScatterRegion> ParseRegion(std::string_view line) {
    ScatterRegion region;
    const std::string_view name = NextToken(line);
    if (name.empty() || name.size() > kMaxRegionName) return std::nullopt;
    for (char c : name) {
        if (!IsNameChar(c)) return std::nullopt;
    }
    region.name = std::string(name);
    const auto start = ParseHex(NextToken(line));
    if (!start) return std::nullopt;
    region.start = *start;
    const std::string_view lengthToken = NextToken(line);
    if (!lengthToken.empty()) {
        const auto length = ParseHex(lengthToken);
        // A region of no bytes, or one past the end of the address space, is a typo.
        if (!length || *length == 0) return std::nullopt;
        if (static_cast<std::uint64_t>(region.start) + *length > 0x100000000ull)
            return std::nullopt;
        region.maxLength = *length;
    }
    if (!TrimBlanks(line).empty()) return std::nullopt;
    return region;
}

}  // namespace

ScatterParse ParseScatterFile(std::string_view text) {
    ScatterParse result;
    if (text.size() > kMaxScatterBytes) {
        result.error = ScatterError::kTooLarge;
        return result;
    }
    ScatterFile file;
    std::size_t lineNumber = 0;
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = TrimBlanks(line);
        if (line.empty() || line.front() == '#' || line == "{" || line == "}") {
            if (text.empty()) break;
            continue;
        }
        std::optional<ScatterRegion> region = ParseRegion(line);
        if (!region || file.regions.size() == kMaxScatterRegions) {
            result.error = ScatterError::kBadLine;
            result.line = lineNumber;
            return result;
        }
        file.regions.push_back(std::move(*region));
        if (text.empty()) break;
    }
    if (file.regions.empty()) {
        result.error = ScatterError::kNoRegion;
        return result;
    }
    result.file = std::move(file);
    return result;
}

}  // namespace skylift
