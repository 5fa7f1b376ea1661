#include "cli/terminal_style.h"

#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define SKYLIFT_ISATTY _isatty
#define SKYLIFT_FILENO _fileno
#else
#include <unistd.h>
#define SKYLIFT_ISATTY isatty
#define SKYLIFT_FILENO fileno
#endif

namespace skylift::cli {

TerminalStyle::TerminalStyle(std::FILE* stream)
    : m_terminal(SKYLIFT_ISATTY(SKYLIFT_FILENO(stream)) != 0),
      m_colour(m_terminal && std::getenv("NO_COLOR") == nullptr) {}

std::string TerminalStyle::Wrap(const char* code, const std::string& text) const {
    if (!m_colour) return text;
    return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

}  // namespace skylift::cli
