#pragma once
// A strict reader of JSON text for the tests, written apart from the writer
// under test: what --json prints must read back as a JSON program reads it.
// Whole text or nothing: trailing bytes, raw control characters in strings,
// bad escapes and bytes that are not UTF-8 all make it refuse.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skylift::test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
    std::vector<std::string> order;  // the members' names as they came

    bool Has(const std::string& name) const { return members.count(name) != 0; }
    const JsonValue& operator[](const std::string& name) const {
        static const JsonValue missing;
        const auto found = members.find(name);
        return found == members.end() ? missing : found->second;
    }
    bool IsNull() const { return kind == Kind::Null; }
};

class JsonReader {
  public:
    static std::optional<JsonValue> Read(std::string_view text) {
        JsonReader reader(text);
        JsonValue value;
        if (!reader.Value(value, 0)) return std::nullopt;
        reader.Space();
        if (reader.m_at != text.size()) return std::nullopt;
        return value;
    }

  private:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    void Space() {
        while (m_at < m_text.size() &&
               std::string_view(" \t\r\n").find(m_text[m_at]) != std::string_view::npos)
            ++m_at;
    }
    bool Take(char c) {
        Space();
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }
    bool Value(JsonValue& value, int depth) {
        if (depth > 32) return false;
        Space();
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        if (c == '{') return Object(value, depth);
        if (c == '[') return Array(value, depth);
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return String(value.text);
        }
        if (Word("null")) return true;
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
            return true;
        }
        return Number(value);
    }
    bool Number(JsonValue& value) {
        const std::size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
        const std::size_t digits = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
        if (m_at == digits) return false;
        if (m_text[digits] == '0' && m_at - digits > 1) return false;
        value.kind = JsonValue::Kind::Number;
        value.number = std::stod(std::string(m_text.substr(start, m_at - start)));
        return true;
    }
    bool Object(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Object;
        ++m_at;
        if (Take('}')) return true;
        do {
            Space();
            std::string name;
            if (!String(name) || !Take(':')) return false;
            JsonValue member;
            if (!Value(member, depth + 1)) return false;
            if (!value.members.emplace(name, member).second) return false;
            value.order.push_back(name);
        } while (Take(','));
        return Take('}');
    }
    bool Array(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Array;
        ++m_at;
        if (Take(']')) return true;
        do {
            JsonValue item;
            if (!Value(item, depth + 1)) return false;
            value.items.push_back(item);
        } while (Take(','));
        return Take(']');
    }
    static void AppendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    // The length of a well-formed UTF-8 sequence at m_at; 0 for none.
    std::size_t Utf8At() const {
        const auto byte = [&](std::size_t i) {
            return m_at + i < m_text.size() ? static_cast<unsigned char>(m_text[m_at + i]) : 0;
        };
        const unsigned lead = byte(0);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (lead > 0xF4 || length == 0) return 0;
        std::uint32_t code = lead & (0x3F >> (length - 1));
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) return 0;
            code = (code << 6) | (byte(i) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        return length;
    }
    bool String(std::string& out) {
        if (m_at >= m_text.size() || m_text[m_at] != '"') return false;
        ++m_at;
        while (m_at < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t length = Utf8At();
                if (length == 0) return false;
                out.append(m_text.substr(m_at, length));
                m_at += length;
                continue;
            }
            ++m_at;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (m_at >= m_text.size()) return false;
            const char e = m_text[m_at++];
            const std::string_view simple = "\"\\/bfnrt";
            const std::string_view meant = "\"\\/\b\f\n\r\t";
            if (const std::size_t i = simple.find(e); i != std::string_view::npos) {
                out.push_back(meant[i]);
                continue;
            }
            if (e != 'u' || m_at + 4 > m_text.size()) return false;
            std::uint32_t code = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = m_text[m_at++];
                const int digit = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                if (digit < 0) return false;
                code = code * 16 + static_cast<std::uint32_t>(digit);
            }
            // The writer never splits a character into surrogates.
            if (code >= 0xD800 && code <= 0xDFFF) return false;
            AppendUtf8(out, code);
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// Each line of text read as one JSON value; nothing when a line is not one.
inline std::optional<std::vector<JsonValue>> ReadJsonLines(const std::string& text) {
    std::vector<JsonValue> values;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;  // every object ends its line
        const std::optional<JsonValue> value =
            JsonReader::Read(std::string_view(text).substr(at, end - at));
        if (!value) return std::nullopt;
        values.push_back(*value);
        at = end + 1;
    }
    return values;
}

}  // namespace skylift::test
