#pragma once
// The folder in which the dialog looks for the download agent and the scatter
// file. The program's own when both lie there, or else a private folder holding
// copies of the files the command line names or the search finds (removed again
// at the end). Each file is looked for beside the program first (the Windows
// layout), then in the folders an installed program's data lies in.

#include <filesystem>
#include <string>
#include <vector>

namespace skylift::cli {

class ProgramFolder {
  public:
    ProgramFolder() = default;
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // False, with error set, when a named file cannot be read or copied, or a
    // file not named is nowhere to be found (error names the places looked at).
    // dataFolders are looked at after the program's own folder, in their order.
    bool Prepare(const std::string& programPath, const std::string& agent,
                 const std::string& scatter, const std::vector<std::string>& dataFolders,
                 std::string* error);
    // The same with this machine's installed data folders.
    bool Prepare(const std::string& programPath, const std::string& agent,
                 const std::string& scatter, std::string* error);

    // What the dialog takes for the program's own path.
    const std::string& ProgramPath() const { return m_programPath; }
    // Size of the download agent the dialog will find (0: none).
    std::uintmax_t AgentSize() const;
    // Where the agent and the scatter file were found (set by Prepare).
    const std::string& AgentPath() const { return m_agentPath; }
    const std::string& ScatterPath() const { return m_scatterPath; }

  private:
    std::string m_programPath;
    std::string m_agentPath;
    std::string m_scatterPath;
    std::filesystem::path m_private;
};

}  // namespace skylift::cli
