// What --json prints must be valid JSON whatever a USB bridge or a file name
// holds: quotes, backslashes and control characters escaped, bytes that are not
// UTF-8 replaced, well-formed UTF-8 kept as it is.
#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include "support/json_reader.h"

namespace skylift::test {
namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndReplacesWhatIsNotUtf8) {
    struct Case {
        std::string text;
        std::string json;
        std::string readBack;  // what a JSON reader makes of it
    };
    const Case cases[] = {
        {"FT232R A50285BI", "\"FT232R A50285BI\"", "FT232R A50285BI"},
        {"say \"hi\"", R"("say \"hi\"")", "say \"hi\""},
        {"C:\\logs\\a.bin", R"("C:\\logs\\a.bin")", "C:\\logs\\a.bin"},
        {"a\nb\rc\td", R"("a\nb\rc\td")", "a\nb\rc\td"},
        {std::string("\x01\x1b[31m\x7f", 7), R"("\u0001\u001b[31m\u007f")",
         std::string("\x01\x1b[31m\x7f", 7)},
        {std::string("nul\0in", 6), R"("nul\u0000in")", std::string("nul\0in", 6)},
        // Well-formed UTF-8 (two, three and four bytes) stays as it is.
        {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x9B\xB0",
         "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x9B\xB0\"",
         "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x9B\xB0"},
        // A Latin-1 byte, a lone continuation byte, a cut-off sequence, an
        // overlong '/', a surrogate and a value past U+10FFFF: each bad byte one U+FFFD.
        {"M\xFCller", R"("M\ufffdller")", "M\xEF\xBF\xBDller"},
        {"\x80x", R"("\ufffdx")", "\xEF\xBF\xBDx"},
        {"ab\xE2\x82", R"("ab\ufffd\ufffd")", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", R"("\ufffd\ufffd")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"", "\"\"", ""},
    };
    for (const Case& c : cases) {
        const std::string json = cli::JsonString(c.text);
        EXPECT_EQ(json, c.json);
        const std::optional<JsonValue> read = JsonReader::Read(json);
        ASSERT_TRUE(read.has_value()) << json;
        EXPECT_EQ(read->text, c.readBack) << json;
    }
}

TEST(JsonObject, KeepsItsMembersInOrderWithTheirTypes) {
    cli::JsonObject inner;
    inner.String("release", "AXN_1.30");
    cli::JsonObject object;
    object.String("port", "COM7")
        .StringOrNull("serial_number", std::nullopt)
        .StringOrNull("address", std::optional<std::string>("5F:4E:3D:2C:1B:0A"))
        .Number("exit_code", 75)
        .Number("started_at", -1)
        .Bool("usb", true)
        .Null("answered")
        .Strings("files_written", {"a \"b\".bin", "c"})
        .Strings("none", {})
        .Object("restart", inner)
        .Objects("loggers", {inner, inner});
    const std::string text = object.Text();
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one object, one line";

    const std::optional<JsonValue> read = JsonReader::Read(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->order, (std::vector<std::string>{
                               "port", "serial_number", "address", "exit_code", "started_at", "usb",
                               "answered", "files_written", "none", "restart", "loggers"}));
    EXPECT_EQ((*read)["port"].text, "COM7");
    EXPECT_TRUE((*read)["serial_number"].IsNull());
    EXPECT_EQ((*read)["address"].text, "5F:4E:3D:2C:1B:0A");
    EXPECT_EQ((*read)["exit_code"].number, 75);
    EXPECT_EQ((*read)["started_at"].number, -1);
    EXPECT_TRUE((*read)["usb"].boolean);
    EXPECT_EQ((*read)["answered"].kind, JsonValue::Kind::Null);
    ASSERT_EQ((*read)["files_written"].items.size(), 2u);
    EXPECT_EQ((*read)["files_written"].items[0].text, "a \"b\".bin");
    EXPECT_EQ((*read)["none"].kind, JsonValue::Kind::Array);
    EXPECT_EQ((*read)["restart"]["release"].text, "AXN_1.30");
    EXPECT_EQ((*read)["loggers"].items.size(), 2u);
    EXPECT_EQ(cli::JsonObject().Text(), "{}");
}

}  // namespace
}  // namespace skylift::test
