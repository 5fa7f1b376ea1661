#include "cli/batch/status.h"

#include <array>
#include <cctype>

namespace skylift::cli {

namespace {

struct Tag {
    StatusKind kind;
    std::string_view name;
};

constexpr std::array<Tag, 5> kTags{{{StatusKind::kStep, "step"},
                                    {StatusKind::kPercent, "percent"},
                                    {StatusKind::kAddress, "address"},
                                    {StatusKind::kBefore, "before"},
                                    {StatusKind::kAfter, "after"}}};

// Releases are one word, as the logger memory keeps them.
constexpr std::size_t kMaxReleaseText = 64;

bool Printable(std::string_view text) {
    for (const char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

bool IsAddressText(std::string_view text) {
    if (text.size() != 17) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool colon = at % 3 == 2;
        if (colon ? text[at] != ':' : !std::isxdigit(static_cast<unsigned char>(text[at])))
            return false;
    }
    return true;
}

std::optional<int> PercentOf(std::string_view text) {
    // One spelling for each value: no sign, no leading zero.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 100) return std::nullopt;
    return value;
}

bool IsRelease(std::string_view text) {
    return !text.empty() && text.size() <= kMaxReleaseText && Printable(text) &&
           text.find(' ') == std::string_view::npos;
}

std::string_view NameOf(StatusKind kind) {
    for (const Tag& tag : kTags)
        if (tag.kind == kind) return tag.name;
    return "step";
}

}  // namespace

std::optional<StatusField> ParseStatusLine(std::string_view line) {
    if (line.size() > kMaxStatusLine) return std::nullopt;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    for (const Tag& tag : kTags) {
        if (tag.name != name) continue;
        StatusField field;
        field.kind = tag.kind;
        switch (tag.kind) {
            case StatusKind::kStep:
                if (value.empty() || !Printable(value)) return std::nullopt;
                break;
            case StatusKind::kPercent: {
                const std::optional<int> percent = PercentOf(value);
                if (!percent) return std::nullopt;
                field.percent = *percent;
                return field;
            }
            case StatusKind::kAddress:
                if (!IsAddressText(value)) return std::nullopt;
                break;
            case StatusKind::kBefore:
            case StatusKind::kAfter:
                if (!IsRelease(value)) return std::nullopt;
                break;
        }
        field.text = std::string(value);
        return field;
    }
    return std::nullopt;
}

std::string FormatStatusLine(const StatusField& field) {
    std::string line(NameOf(field.kind));
    line += ' ';
    if (field.kind == StatusKind::kPercent) {
        const int percent = field.percent < 0 ? 0 : (field.percent > 100 ? 100 : field.percent);
        return line + std::to_string(percent) + '\n';
    }
    std::string value;
    for (const char c : field.text) {
        const bool blankNotAllowed = field.kind != StatusKind::kStep && c == ' ';
        value += (c < 0x20 || c > 0x7e || blankNotAllowed) ? '?' : c;
    }
    if (value.empty()) value.push_back('?');
    const std::size_t room = kMaxStatusLine - line.size();
    if (value.size() > room) value.resize(room);
    if (field.kind != StatusKind::kStep && value.size() > kMaxReleaseText)
        value.resize(kMaxReleaseText);
    return line + value + '\n';
}

void LineSplitter::Add(const char* bytes, std::size_t count,
                       const std::function<void(std::string_view)>& onLine) {
    for (std::size_t at = 0; at < count; ++at) {
        const char c = bytes[at];
        if (c == '\n') {
            if (!m_dropping) onLine(m_line);
            m_line.clear();
            m_dropping = false;
            continue;
        }
        if (m_dropping) continue;
        if (m_line.size() == m_maxLength) {
            if (m_dropOverlong) {
                m_dropping = true;
                m_line.clear();
                continue;
            }
            onLine(m_line);
            m_line.clear();
        }
        m_line += c;
    }
}

void LineSplitter::Finish(const std::function<void(std::string_view)>& onLine) {
    if (!m_dropping && !m_line.empty()) onLine(m_line);
    m_line.clear();
    m_dropping = false;
}

void StatusWriter::Write(const StatusField& field) {
    if (m_stream == nullptr) return;
    const std::string line = FormatStatusLine(field);
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fflush(m_stream);
}

void StatusWriter::Step(const std::string& text) {
    if (text == m_lastStep) return;
    m_lastStep = text;
    m_lastPercent = -1;
    Write({StatusKind::kStep, text, 0});
}

void StatusWriter::Percent(int percent) {
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    Write({StatusKind::kPercent, {}, percent});
}

void StatusWriter::Address(const std::string& text) {
    m_addressTold = true;
    Write({StatusKind::kAddress, text, 0});
}
void StatusWriter::Before(const std::string& release) {
    m_beforeTold = true;
    Write({StatusKind::kBefore, release, 0});
}
void StatusWriter::After(const std::string& release) { Write({StatusKind::kAfter, release, 0}); }

}  // namespace skylift::cli
