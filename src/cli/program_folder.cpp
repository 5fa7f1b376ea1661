#include "cli/program_folder.h"

#include <random>
#include <system_error>

namespace skylift::cli {

namespace fs = std::filesystem;

namespace {

bool MatchesAgentName(const std::string& name) {
    const std::string prefix = "DA_MT3329_";
    return name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - 4, 4, ".bin") == 0;
}

}  // namespace

ProgramFolder::~ProgramFolder() {
    if (m_private.empty()) return;
    std::error_code error;
    fs::remove_all(m_private, error);
}

bool ProgramFolder::Prepare(const std::string& programPath, const std::string& agent,
                            const std::string& scatter, std::string* error) {
    m_programPath = programPath;
    if (agent.empty() && scatter.empty()) return true;

    std::error_code code;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_private.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path(code) / ("skylift-program-" + std::to_string(random()));
        if (!code && fs::create_directory(candidate, code)) m_private = candidate;
    }
    if (m_private.empty()) {
        *error = "cannot create a private folder for the agent and scatter files";
        return false;
    }
    const fs::path ownFolder = fs::path(programPath).parent_path();
    auto copy = [&](const fs::path& from, const std::string& name) {
        if (!fs::is_regular_file(from, code)) {
            *error = from.string() + ": not a readable file";
            return false;
        }
        if (!fs::copy_file(from, m_private / name, code)) {
            *error = from.string() + ": cannot be copied (" + code.message() + ")";
            return false;
        }
        return true;
    };

    if (!agent.empty()) {
        const std::string name = fs::path(agent).filename().string();
        if (!copy(agent, MatchesAgentName(name) ? name : "DA_MT3329_" + name + ".bin"))
            return false;
    } else {
        // Only the scatter file was named: the agent still comes from the program folder.
        for (const auto& entry : fs::directory_iterator(ownFolder, code)) {
            const std::string name = entry.path().filename().string();
            if (MatchesAgentName(name)) {
                if (!copy(entry.path(), name)) return false;
                break;
            }
        }
    }
    const fs::path scatterFrom = scatter.empty() ? ownFolder / "scat.txt" : fs::path(scatter);
    if (!scatter.empty() || fs::exists(scatterFrom, code)) {
        if (!copy(scatterFrom, "scat.txt")) return false;
    }
    m_programPath = (m_private / fs::path(programPath).filename()).string();
    return true;
}

std::uintmax_t ProgramFolder::AgentSize() const {
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(fs::path(m_programPath).parent_path(), code)) {
        if (MatchesAgentName(entry.path().filename().string())) {
            const auto size = fs::file_size(entry.path(), code);
            return code ? 0 : size;
        }
    }
    return 0;
}

}  // namespace skylift::cli
