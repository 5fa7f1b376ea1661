#pragma once
// Colours and line handling for a terminal; plain text when the output is not one.

#include <cstdio>
#include <string>

namespace skylift::cli {

class TerminalStyle {
  public:
    // Colour and in-place redrawing only when the stream is a terminal.
    explicit TerminalStyle(std::FILE* stream);
    bool IsTerminal() const { return m_terminal; }
    std::string Green(const std::string& text) const { return Wrap("32", text); }
    std::string Red(const std::string& text) const { return Wrap("31", text); }

  private:
    std::string Wrap(const char* code, const std::string& text) const;
    bool m_terminal;
    bool m_colour;
};

}  // namespace skylift::cli
