#ifndef _WIN32
#include "platform/linux/settings_file.h"

#include <gtest/gtest.h>

namespace skylift::test {
namespace {

SettingsData Sample() {
    SettingsData data;
    AddKey(data, "Software\\Telvora\\R5300X");
    const std::string text = "5F:4E:3D:2C:1B:0A";
    SettingsValue value{1, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    data.keys["Software\\Telvora\\R5300X"]["K204BTMacAddress"] = value;
    data.keys["Software\\Telvora\\R5300X"]["odd\tname%\n\xff"] = SettingsValue{3, {0, 1, 0xFF}};
    data.keys["Software\\Telvora\\R5300X"]["empty"] = SettingsValue{4, {}};
    AddKey(data, "Software\\Other key");
    return data;
}

TEST(SettingsFileTest, RoundTrip) {
    const SettingsData data = Sample();
    const std::string text = FormatSettings(data);
    EXPECT_EQ(text.rfind("skylift-settings 1\n", 0), 0u);
    EXPECT_NE(text.find("key\tSoftware\\Telvora\\R5300X\n"), std::string::npos);
    EXPECT_NE(text.find("odd%09name%25%0A%FF"), std::string::npos);
    const auto parsed = ParseSettings(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, data);
    // Parents exist as keys of their own.
    EXPECT_TRUE(parsed->keys.count("Software"));
    EXPECT_TRUE(parsed->keys.count("software\\telvora"));
}

TEST(SettingsFileTest, MalformedTextIsRejected) {
    const std::string good = FormatSettings(Sample());
    const char* bad[] = {
        "",
        "skylift-settings 2\n",
        "skylift-settings 1",                                            // no line end
        "skylift-settings 1\nkey\tA\\B",                                 // cut short
        "skylift-settings 1\nkey\t\\A\n",                                // leading backslash
        "skylift-settings 1\nkey\tA\\\\B\n",                             // empty part
        "skylift-settings 1\nkey\tA\\\n",                                // trailing backslash
        "skylift-settings 1\nkey\tA\tB\n",                               // extra field
        "skylift-settings 1\nvalue\tA\tn\t1\t0\n",                       // odd hex
        "skylift-settings 1\nvalue\tA\tn\t1\tZZ\n",                      // not hex
        "skylift-settings 1\nvalue\tA\tn\t-1\t00\n",                     // bad type
        "skylift-settings 1\nvalue\tA\tn\t4294967296\t00\n",             // type too large
        "skylift-settings 1\nvalue\tA\tn%4\t1\t00\n",                    // escape cut short
        "skylift-settings 1\nvalue\tA\tn%G0\t1\t00\n",                   // escape not hex
        "skylift-settings 1\nvalue\tA\tn\xff\t1\t00\n",                  // raw byte
        "skylift-settings 1\nvalue\tA\tn\t1\t00\nvalue\tA\tN\t1\t00\n",  // named twice
        "skylift-settings 1\nunknown\n",
        "skylift-settings 1\nkey\tA%00B\n",  // zero byte in a path
    };
    for (const char* text : bad) EXPECT_FALSE(ParseSettings(text)) << text;
    EXPECT_FALSE(ParseSettings(good + std::string(kMaxSettingsFileSize, 'x')));
    EXPECT_TRUE(ParseSettings("skylift-settings 1\n"));
}

}  // namespace
}  // namespace skylift::test
#endif
