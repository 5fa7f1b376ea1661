#include "device/logging_off_notes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace skylift {

namespace fs = std::filesystem;

namespace {

// Where no state folder exists nothing is noted, and nothing found.
class NoNotes : public LoggingOffNotes {
  public:
    bool Note(const std::string&) override { return false; }
    bool Noted(const std::string&) const override { return false; }
    void Clear(const std::string&) override {}
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string FolderLoggingOffNotes::PathFor(const std::string& port) const {
    // "COM3", "/dev/ttyUSB0": every byte that is no letter or digit becomes '_',
    // so a port name never leaves the folder.
    std::string name;
    for (const char c : port) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    if (name.size() > 120) name.resize(120);
    return (fs::path(m_folder) / ("port-" + name)).string();
}

bool FolderLoggingOffNotes::Note(const std::string& port) {
    std::error_code code;
    fs::create_directories(m_folder, code);
    if (code) return false;
    std::ofstream out(PathFor(port), std::ios::trunc);
    out << port << '\n';
    out.flush();
    return static_cast<bool>(out);
}

bool FolderLoggingOffNotes::Noted(const std::string& port) const {
    std::error_code code;
    return fs::is_regular_file(PathFor(port), code);
}

void FolderLoggingOffNotes::Clear(const std::string& port) {
    std::error_code code;
    fs::remove(PathFor(port), code);
}

std::string LoggingOffNotesFolder() {
    fs::path base;
    if (const std::string chosen = Environment("SKYLIFT_STATE_FOLDER"); !chosen.empty()) {
        base = chosen;
    } else {
#ifdef _WIN32
        const std::string local = Environment("LOCALAPPDATA");
        if (local.empty()) return "";
        base = fs::path(local) / "skylift";
#else
        const std::string state = Environment("XDG_STATE_HOME");
        const std::string home = Environment("HOME");
        if (!state.empty() && fs::path(state).is_absolute()) {
            base = fs::path(state) / "skylift";
        } else if (!home.empty()) {
            base = fs::path(home) / ".local" / "state" / "skylift";
        } else {
            return "";
        }
#endif
    }
    return (base / "logging-off").string();
}

std::unique_ptr<LoggingOffNotes> UserLoggingOffNotes() {
    const std::string folder = LoggingOffNotesFolder();
    if (folder.empty()) return std::make_unique<NoNotes>();
    return std::make_unique<FolderLoggingOffNotes>(folder);
}

}  // namespace skylift
