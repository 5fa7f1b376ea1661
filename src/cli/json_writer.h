#pragma once
// A small writer of JSON objects for --json: one object, its members in the
// order they were added. Strings come from outside (USB serial numbers, port
// names, file names), so every one is escaped, and bytes that are not UTF-8
// become U+FFFD: the output is always valid JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skylift::cli {

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

class JsonObject {
  public:
    JsonObject& String(std::string_view key, std::string_view value);
    // null where there is no value.
    JsonObject& StringOrNull(std::string_view key, const std::optional<std::string>& value);
    JsonObject& Number(std::string_view key, std::int64_t value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    JsonObject& Strings(std::string_view key, const std::vector<std::string>& values);
    JsonObject& Object(std::string_view key, const JsonObject& value);
    JsonObject& Objects(std::string_view key, const std::vector<JsonObject>& values);

    // The object, "{...}", on one line.
    std::string Text() const { return "{" + m_members + "}"; }

  private:
    JsonObject& Member(std::string_view key, std::string_view json);
    std::string m_members;
};

}  // namespace skylift::cli
