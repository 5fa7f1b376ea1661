// Any bytes a USB bridge, a driver or a file name may hold, written as a JSON
// string and read back by a strict reader: always valid JSON, and the same
// text where the bytes were UTF-8 already.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cli/json_writer.h"
#include "support/json_reader.h"

using namespace skylift;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string json = cli::JsonString(text);
    for (const char c : json)
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    const std::optional<test::JsonValue> read = test::JsonReader::Read(json);
    if (!read || read->kind != test::JsonValue::Kind::String) std::abort();
    if (json.find("\\ufffd") == std::string::npos && read->text != text) std::abort();
    cli::JsonObject object;
    object.String(text, text)
        .Strings(std::string(text) + "+", {std::string(text), std::string(text)});
    if (!test::JsonReader::Read(object.Text())) std::abort();
    return 0;
}
