#include "cli/help_formatter.h"

#include <filesystem>
#include <sstream>

namespace skylift::cli {

namespace {

constexpr std::size_t kOptionColumn = 30;

}  // namespace

HelpFormatter::HelpFormatter() { column_width(kOptionColumn); }

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    // A positional's name is its argument's name already.
    if (option->get_positional()) return option->get_required() ? " REQUIRED" : "";
    return CLI::Formatter::make_option_opts(option);
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    return Wrapped(option->get_description());
}

std::string HelpFormatter::make_subcommand(const CLI::App* subcommand) const {
    std::stringstream out;
    CLI::detail::format_help(out, subcommand->get_display_name(),
                             Wrapped(subcommand->get_description()), get_column_width());
    return out.str();
}

std::string HelpFormatter::Wrapped(const std::string& description) const {
    return WrapWords(description, kHelpWidth - get_column_width());
}

std::string WrapWords(const std::string& text, std::size_t width) {
    std::string wrapped;
    std::size_t lineLength = 0;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            wrapped += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            wrapped += ' ';
            ++lineLength;
        }
        wrapped += word;
        lineLength += word.size();
    }
    return wrapped;
}

std::string ProgramName(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0') return "skylift";
    std::filesystem::path path(argv0);
    if (path.extension() == ".exe" || path.extension() == ".EXE") path.replace_extension();
    const std::string name = path.filename().string();
    return name.empty() ? "skylift" : name;
}

}  // namespace skylift::cli
