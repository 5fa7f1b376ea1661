// The command line a Windows batch gives its children: every argument comes
// back whole, whatever spaces, quotes and backslashes it holds.
#include "cli/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>
#endif

namespace skylift::cli {
namespace {

struct QuoteCase {
    std::string argument;
    std::string quoted;
};

// The C runtime's rules: backslashes are plain unless a quote follows them.
const std::vector<QuoteCase>& QuoteCases() {
    static const std::vector<QuoteCase> cases = {
        {"update", "update"},
        {"COM12", "COM12"},
        {"C:\\Temp\\image.bin", "C:\\Temp\\image.bin"},
        {"", "\"\""},
        {"C:\\Program Files\\Skylift\\image.bin", "\"C:\\Program Files\\Skylift\\image.bin\""},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"a\"b", "\"a\\\"b\""},
        // A folder with a space ending in a backslash: the closing quote stays a quote.
        {"C:\\My Logs\\", "\"C:\\My Logs\\\\\""},
        {"C:\\My Logs\\\\", "\"C:\\My Logs\\\\\\\\\""},
        // Backslashes before a quote inside: doubled, and one more for the quote.
        {"a\\\"b c", "\"a\\\\\\\"b c\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        // Backslashes before anything else stay as they are.
        {"\\\\server\\share\\x y", "\"\\\\server\\share\\x y\""},
        {"--port", "--port"},
        {"\" --force \"", "\"\\\" --force \\\"\""},
    };
    return cases;
}

TEST(WindowsCommandLine, EachArgumentIsQuotedByTheRuntimesRules) {
    for (const QuoteCase& c : QuoteCases())
        EXPECT_EQ(QuoteWindowsArgument<char>(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, TheProgramIsQuotedWholeAndNothingCanEndTheLineEarly) {
    EXPECT_EQ(WindowsCommandLine<char>("C:\\Program Files\\Skylift\\skylift-cli.exe",
                                       {"update", "C:\\My Logs\\", ""}),
              "\"C:\\Program Files\\Skylift\\skylift-cli.exe\" update \"C:\\My Logs\\\\\" \"\"");
    EXPECT_EQ(WindowsCommandLine<char>("a\"b.exe", {}), std::nullopt);
    EXPECT_EQ(WindowsCommandLine<char>("", {}), std::nullopt);
    EXPECT_EQ(WindowsCommandLine<char>("skylift.exe", {std::string("a\0b", 3)}), std::nullopt);
    EXPECT_EQ(WindowsCommandLine<char>(std::string_view("sky\0lift.exe", 12), {}), std::nullopt);
}

#ifdef _WIN32
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(WindowsCommandLine, Win32SplitsTheLineBackIntoTheSameArguments) {
    std::vector<std::wstring> arguments;
    for (const QuoteCase& c : QuoteCases()) arguments.push_back(Wide(c.argument));
    const std::wstring program = L"C:\\Program Files\\Sky lift\\skylift-cli.exe";
    const std::optional<std::wstring> line = WindowsCommandLine<wchar_t>(program, arguments);
    ASSERT_TRUE(line);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line->c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::wstring> back(split, split + count);
    LocalFree(split);
    ASSERT_EQ(back.size(), arguments.size() + 1);
    EXPECT_EQ(back[0], program);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(back[i + 1], arguments[i]) << "argument " << i;
}
#endif

}  // namespace
}  // namespace skylift::cli
