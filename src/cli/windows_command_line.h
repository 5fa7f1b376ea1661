#pragma once
// The command line of a Windows child, built so that its C runtime splits it
// back into exactly the arguments given: whatever spaces, quotes or backslashes
// a path holds, it stays one argument and cannot make another. Plain code, so
// that Linux tests it too; Char is wchar_t for CreateProcessW.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skylift::cli {

// One argument as the C runtime reads it back: as it is when it needs no
// quotes; otherwise in quotes, a quote inside as \", and the backslashes in
// front of a quote (or of the closing one) doubled.
template <class Char>
std::basic_string<Char> QuoteWindowsArgument(std::basic_string_view<Char> argument) {
    static constexpr Char kNeedQuotes[] = {' ', '\t', '\n', '\v', '"', '\0'};
    if (!argument.empty() && argument.find_first_of(kNeedQuotes) == argument.npos)
        return std::basic_string<Char>(argument);
    std::basic_string<Char> quoted(1, Char('"'));
    std::size_t backslashes = 0;
    for (const Char c : argument) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        // Backslashes count only in front of a quote: there each stands for two.
        quoted.append(c == Char('"') ? backslashes * 2 + 1 : backslashes, Char('\\'));
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, Char('\\'));
    quoted.push_back(Char('"'));
    return quoted;
}

// The program in quotes (its name is read up to the next quote, backslashes
// as they are), then every argument quoted. Nothing for a program name with a
// quote in it, which no Windows path holds, or a NUL anywhere, which would end
// the line early.
template <class Char>
std::optional<std::basic_string<Char>> WindowsCommandLine(
    std::basic_string_view<Char> program, const std::vector<std::basic_string<Char>>& arguments) {
    static constexpr Char kNotInProgram[] = {'"', '\0'};
    if (program.empty() ||
        program.find_first_of(std::basic_string_view<Char>(kNotInProgram, 2)) != program.npos)
        return std::nullopt;
    std::basic_string<Char> line(1, Char('"'));
    line.append(program).push_back(Char('"'));
    for (const std::basic_string<Char>& argument : arguments) {
        if (argument.find(Char('\0')) != argument.npos) return std::nullopt;
        line.push_back(Char(' '));
        line.append(QuoteWindowsArgument(std::basic_string_view<Char>(argument)));
    }
    return line;
}

}  // namespace skylift::cli
