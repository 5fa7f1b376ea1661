#include "cli/json_writer.h"

#include <cstdio>

namespace skylift::cli {
namespace {

constexpr char kReplacement[] = "\\ufffd";

// The length of the well-formed UTF-8 sequence at the start of text, 0 where
// there is none (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text.substr(i));
            if (length == 0) {
                json += kReplacement;
                ++i;
            } else {
                json.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    json.push_back('"');
    return json;
}

JsonObject& JsonObject::Member(std::string_view key, std::string_view json) {
    if (!m_members.empty()) m_members.push_back(',');
    m_members += JsonString(key);
    m_members.push_back(':');
    m_members.append(json);
    return *this;
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value) {
    return Member(key, JsonString(value));
}

JsonObject& JsonObject::StringOrNull(std::string_view key,
                                     const std::optional<std::string>& value) {
    return value ? String(key, *value) : Null(key);
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value) {
    return Member(key, std::to_string(value));
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    return Member(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key) { return Member(key, "null"); }

JsonObject& JsonObject::Strings(std::string_view key, const std::vector<std::string>& values) {
    std::string json = "[";
    for (const std::string& value : values) {
        if (json.size() > 1) json.push_back(',');
        json += JsonString(value);
    }
    return Member(key, json + "]");
}

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value) {
    return Member(key, value.Text());
}

JsonObject& JsonObject::Objects(std::string_view key, const std::vector<JsonObject>& values) {
    std::string json = "[";
    for (const JsonObject& value : values) {
        if (json.size() > 1) json.push_back(',');
        json += value.Text();
    }
    return Member(key, json + "]");
}

}  // namespace skylift::cli
