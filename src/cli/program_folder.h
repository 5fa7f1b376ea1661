#pragma once
// The folder in which the dialog looks for the download agent and the scatter
// file. The program's own, or, when the command line names other files, a private
// folder holding copies of them (removed again at the end).

#include <filesystem>
#include <string>

namespace skylift::cli {

class ProgramFolder {
  public:
    ProgramFolder() = default;
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // False, with error set, when a named file cannot be read or copied.
    bool Prepare(const std::string& programPath, const std::string& agent,
                 const std::string& scatter, std::string* error);

    // What the dialog takes for the program's own path.
    const std::string& ProgramPath() const { return m_programPath; }
    // Size of the download agent the dialog will find (0: none).
    std::uintmax_t AgentSize() const;

  private:
    std::string m_programPath;
    std::filesystem::path m_private;
};

}  // namespace skylift::cli
