#pragma once
// Help that fits a terminal of 80 columns: each description wrapped in the
// column beside its option, arguments shown by name alone.

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace skylift::cli {

inline constexpr std::size_t kHelpWidth = 80;

class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter();
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* subcommand) const override;

  private:
    std::string Wrapped(const std::string& description) const;
};

// The text's words in lines of at most width columns, joined by '\n'; a word
// longer than a line stands alone on its own.
std::string WrapWords(const std::string& text, std::size_t width);

// The name a user typed the program by, without its folder or ".exe".
std::string ProgramName(const char* argv0);

}  // namespace skylift::cli
