/*
 * Checks the text form of the settings store, largely by round trips: FormatSettings writes a
 * SettingsData, ParseSettings reads it, and the two must be equal. ParseSettings fails at two
 * levels: text without a known header line, or too long, gives no result at all, while a bad line
 * within a store is listed in the problems with its number and the rest is kept. In the second
 * form a value is a line of name=text, name:type=hexadecimal or name:logger=fields, depending on
 * its type and bytes. The first form is read but no longer written.
 */
#ifndef _WIN32
#include "platform/linux/settings_file.h"

#include <gtest/gtest.h>

#include "support/fake_registry.h"
#include "tool/logger_memory.h"

namespace skylift::test {
namespace {

// Gives a text the closing zero byte that a stored string has. The byte matters to the writer: the
// same text without it is not shown as plain text but as bytes.
std::vector<std::uint8_t> TextBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Holds one value for plain text, one for bytes and one with no data, and a key without values.
// AddKey enters the parents of a path too, which is why "Software" can be looked up later.
SettingsData Sample() {
    SettingsData data;
    AddKey(data, kProductKey);
    data.keys[kProductKey]["K204BTMacAddress"] = SettingsValue{1, TextBytes("5F:4E:3D:2C:1B:0A")};
    // The tab, percent sign, line end and 0xFF in this name cannot stand in a line as they are.
    // Each becomes a percent sign and two hexadecimal digits, which gives odd%09name%25%0A%FF.
    data.keys[kProductKey]["odd\tname%\n\xff"] = SettingsValue{3, {0, 1, 0xFF}};
    data.keys[kProductKey]["empty"] = SettingsValue{4, {}};
    AddKey(data, "Software\\Other key");
    return data;
}

// The memory text as the logger memory writes it: two loggers, the second without a serial.
std::string TwoLoggers() {
    LoggerMemory memory;
    memory.push_back({{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, "FT9X2A", "M-core_1.2", 1766160300});
    memory.push_back({{0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, "", "", 0});
    return FormatLoggerMemory(memory);
}

SettingsData Reparsed(const SettingsData& data) {
    const auto parsed = ParseSettings(FormatSettings(data));
    // EXPECT is used because ASSERT needs a function that returns nothing; the check after it
    // keeps an empty result from being read.
    EXPECT_TRUE(parsed);
    if (!parsed) return {};
    EXPECT_TRUE(parsed->problems.empty());
    return parsed->data;
}

TEST(SettingsFileTest, ValuesAreReadableLinesThatReadBackExactly) {
    const SettingsData data = Sample();
    const std::string text = FormatSettings(data);
    EXPECT_EQ(text.rfind("skylift-settings 2\n", 0), 0u);
    for (const char* line :
         {"\n[Software\\Telvora\\R5300X]\n", "\nK204BTMacAddress=5F:4E:3D:2C:1B:0A\n",
          "\nodd%09name%25%0A%FF:3=0001FF\n", "\nempty:4=\n", "\n[Software\\Other key]\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // A parent with children of its own needs no line: it comes back with them.
    EXPECT_EQ(text.find("[Software]"), std::string::npos);
    const SettingsData again = Reparsed(data);
    EXPECT_EQ(again, data);
    EXPECT_TRUE(again.keys.count("Software"));
    // Looked up in lower case on purpose: key paths match without regard to case.
    EXPECT_TRUE(again.keys.count("software\\telvora"));

    // A parent spelled otherwise than in its child's path keeps its spelling.
    SettingsData spelled;
    AddKey(spelled, "Software\\telvora");
    AddKey(spelled, kProductKey);
    EXPECT_EQ(Reparsed(spelled), spelled);

    // The parent comes back as the first child written spells it, not as the
    // child that happens to sort next to it: "Telvora030" is written before
    // "telvora\\R", so "SOFTWARE" needs its own line.
    SettingsData cousins;
    AddKey(cousins, "SOFTWARE\\telvora\\R");
    AddKey(cousins, "Software\\Telvora030\\x");
    cousins.keys["SOFTWARE\\telvora\\R"]["a"] = SettingsValue{1, TextBytes("1")};
    cousins.keys["Software\\Telvora030\\x"]["b"] = SettingsValue{1, TextBytes("2")};
    EXPECT_EQ(Reparsed(cousins), cousins);
}

TEST(SettingsFileTest, EachRememberedLoggerIsOneLine) {
    SettingsData data;
    AddKey(data, kProductKey);
    // One value with two loggers becomes two lines of the same name, and reading joins them into
    // one value again. The second logger's bytes, 0x66 to 0x11, are shown in reverse as
    // 11:22:33:44:55:66.
    data.keys[kProductKey]["K204Loggers"] = SettingsValue{1, TextBytes(TwoLoggers())};
    const std::string text = FormatSettings(data);
    EXPECT_NE(text.find("\nK204Loggers:logger=5F:4E:3D:2C:1B:0A serial=FT9X2A "
                        "release=M-core_1.2 seen=2025-12-19T16:05:00Z\n"
                        "K204Loggers:logger=11:22:33:44:55:66 serial= release= "
                        "seen=1970-01-01T00:00:00Z\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(Reparsed(data), data);
}

TEST(SettingsFileTest, TextsThatCannotBeShownAsTheyAreStillReadBackExactly) {
    // The cut at 30 characters falls within the first logger: 18 for the header line, 7 for
    // "logger" and its tab, then five digits of the address. Such a text is no longer a logger
    // memory and must survive as ordinary text.
    const std::string texts[] = {
        "two\nlines\n",
        "tab\there, bell\a, zero\0 inside",
        " outer blanks ",
        "100% = all: [x] #",
        "\xc3\xbc and \x7f",
        TwoLoggers() + "trailing words",  // not a memory: one escaped line
        "skylift-loggers 1\n",            // a memory of no logger
        TwoLoggers().substr(0, 30),       // cut short
        "",
    };
    // Apart from the first, these names would be misread if written bare: '#' begins a comment,
    // '[' a key line, '=' or ':' ends the name, and a line end would split the line.
    const std::string names[] = {"plain",   "#hash", "[bracket", "with=equals:colon",
                                 " blank ", "",      "new\nline"};
    for (const std::string& name : names) {
        for (const std::string& text : texts) {
            // A new store for each of the 7 x 9 = 63 pairs, so a failure points to one name and
            // one text.
            SettingsData data;
            AddKey(data, kProductKey);
            data.keys[kProductKey][name] = SettingsValue{1, TextBytes(text)};
            // Texts without their terminator, or of another type, as bytes.
            data.keys[kProductKey][name + "-raw"] =
                SettingsValue{1, std::vector<std::uint8_t>(text.begin(), text.end())};
            const std::string written = FormatSettings(data);
            EXPECT_EQ(Reparsed(data), data) << written;
        }
    }
}

TEST(SettingsFileTest, TheFirstFormIsStillRead) {
    const std::string first =
        "skylift-settings 1\n"
        "key\tSoftware\\Other key\n"
        "value\tSoftware\\Telvora\\R5300X\tK204BTMacAddress\t1\t35463A34453A33443A32433A31423A30410"
        "0\n"
        "value\tSoftware\\Telvora\\R5300X\todd%09name%25%0A%FF\t3\t0001FF\n"
        "value\tSoftware\\Telvora\\R5300X\tempty\t4\t\n";
    const auto parsed = ParseSettings(first);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->problems.empty());
    // No line names the product key by itself; its value lines bring the key and its parents with
    // them, so the result still equals the sample.
    EXPECT_EQ(parsed->data, Sample());
}

TEST(SettingsFileTest, AMalformedLineIsNamedAndLeftOut) {
    struct Case {
        std::string line;
        std::string reason;
    };
    // Some rows sit just past a limit: 4294967296 is 2^32, one more than 32 bits can hold, a
    // single hexadecimal digit is half a byte, and February has no 30th day. Names and addresses
    // are compared without regard to case, so k204btmacaddress and 5f:4e:3d:2c:1b:0a count as
    // repeats.
    const Case cases[] = {
        {"no equals sign", "no '='"},
        {"[Software\\\\Twice]", "not a key path"},
        {"[\\Leading]", "not a key path"},
        {"[Unclosed", "not a key path"},
        {"[A%00B]", "not a key path"},
        {"K204BTMacAddress=other", "named twice"},
        {"k204btmacaddress:logger=5F:4E:3D:2C:1B:0A serial= release= seen=2025-12-19T16:05:00Z",
         "named twice"},
        {"bad%4=x", "name cannot be read"},
        {"bad%G0=x", "name cannot be read"},
        {"bad=text%", "text cannot be read"},
        {"bad=raw\ttab", "text cannot be read"},
        {"bad:-1=00", "type number"},
        {"bad:4294967296=00", "type number"},
        {"bad:x=00", "type number"},
        {"bad:4=0", "hexadecimal"},
        {"bad:4=ZZ", "hexadecimal"},
        {"L:logger=5F:4E:3D:2C:1B:0A", "not a logger"},
        {"L:logger=5F4E3D2C1B0A serial= release= seen=2025-12-19T16:05:00Z", "not a logger"},
        {"L:logger=5F:4E:3D:2C:1B:0A serial= release= seen=1766160300", "not a logger"},
        {"L:logger=5F:4E:3D:2C:1B:0A serial= release= seen=2025-02-30T16:05:00Z", "not a logger"},
        {"L:logger=5F:4E:3D:2C:1B:0A serial=a b release= seen=2025-12-19T16:05:00Z",
         "not a logger"},
        {"L:logger=5F:4E:3D:2C:1B:0A  serial= release= seen=2025-12-19T16:05:00Z", "not a logger"},
        {"L:logger=5F:4E:3D:2C:1B:0A serial= release= seen=2025-12-19T16:05:00Z ", "not a logger"},
        {"L:logger=5f:4e:3d:2c:1b:0a serial= release= seen=2025-12-19T16:05:00Z", "listed twice"},
    };
    // Six lines, which makes the row's own line the seventh, the number expected below.
    const std::string before =
        "skylift-settings 2\n"
        "# a comment\n"
        "\n"
        "[Software\\Telvora\\R5300X]\n"
        "K204BTMacAddress=5F:4E:3D:2C:1B:0A\n"
        "L:logger=5F:4E:3D:2C:1B:0A serial= release= seen=2025-12-19T16:05:00Z\n";
    // The key is named again because a row with a bad key line would otherwise take this value
    // down with it. The line ends in \r\n to check that the carriage return does not become part
    // of the value.
    const std::string after = "[Software\\Telvora\\R5300X]\nLast=kept\r\n";
    for (const Case& c : cases) {
        const auto parsed = ParseSettings(before + c.line + "\n" + after);
        ASSERT_TRUE(parsed) << c.line;
        ASSERT_EQ(parsed->problems.size(), 1u) << c.line;
        EXPECT_EQ(parsed->problems[0].line, 7u) << c.line;
        EXPECT_NE(parsed->problems[0].reason.find(c.reason), std::string::npos)
            << c.line << ": " << parsed->problems[0].reason;
        const SettingsKey& values = parsed->data.keys.at(kProductKey);
        // Where a name is repeated the first value stays, so "other" must not have replaced the
        // address.
        EXPECT_EQ(values.at("K204BTMacAddress").data, TextBytes("5F:4E:3D:2C:1B:0A")) << c.line;
        EXPECT_EQ(values.at("Last").data, TextBytes("kept")) << c.line;
        // The good logger line comes back as logger memory text, with the address without colons
        // and the time in seconds. No bad logger line may have added a second entry.
        EXPECT_EQ(values.at("L").data,
                  TextBytes("skylift-loggers 1\nlogger\t5F4E3D2C1B0A\t\t\t1766160300\n"))
            << c.line;
    }
    // Below a key that cannot be read, nothing is put in another key's place.
    const auto lost = ParseSettings("skylift-settings 2\n[A\\\\B]\nx=1\n");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->problems,
              (std::vector<SettingsProblem>{{2, "not a key path in brackets"},
                                            {3, "below a key line that cannot be read"}}));
    // The root key exists even when no key line could be read, and x must not have fallen into it.
    EXPECT_TRUE(lost->data.keys.at("").empty());
    // The first form's lines are named as well.
    const auto first = ParseSettings("skylift-settings 1\nkey\tA\nvalue\tA\tn\t1\tZZ\nkey\tB");
    // The third line's data is not hexadecimal and the fourth has no line end. Both are left out,
    // while key A from the second line stays.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->problems,
              (std::vector<SettingsProblem>{{3, "the value cannot be read"}, {4, "cut short"}}));
    EXPECT_TRUE(first->data.keys.count("A"));
}

TEST(SettingsFileTest, TextThatIsNoStoreIsRefused) {
    // The last text is wrong only in its length: the header's 19 characters and a comment of
    // kMaxSettingsFileSize characters together exceed the limit.
    const std::string notStores[] = {
        "",
        "skylift-settings 3\n",
        "skylift-settings 2",  // no line end
        "K204BTMacAddress=5F:4E:3D:2C:1B:0A\n",
        std::string("skylift-settings 2\n") + std::string(kMaxSettingsFileSize, '#'),
    };
    for (const std::string& text : notStores)
        EXPECT_FALSE(ParseSettings(text)) << text.substr(0, 40);
    // A header with nothing below it is a valid store without values, in either form.
    EXPECT_TRUE(ParseSettings("skylift-settings 2\n"));
    EXPECT_TRUE(ParseSettings("skylift-settings 1\n"));
}

}  // namespace
}  // namespace skylift::test
#endif
