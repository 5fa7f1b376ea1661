#include "cli/program_folder.h"

#include <optional>
#include <random>
#include <system_error>

#include "framework/trace.h"
#include "platform/platform_set.h"

namespace skylift::cli {

namespace fs = std::filesystem;

namespace {

constexpr char kScatterName[] = "scat.txt";

bool MatchesAgentName(const std::string& name) {
    const std::string prefix = "DA_MT3329_";
    return name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - 4, 4, ".bin") == 0;
}

// The agent of a folder: of several, the first by name, so every run takes the same.
std::optional<fs::path> AgentIn(const fs::path& folder) {
    std::error_code code;
    std::optional<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder, code)) {
        const std::string name = entry.path().filename().string();
        if (!MatchesAgentName(name) || !entry.is_regular_file(code)) continue;
        if (!found || name < found->filename().string()) found = entry.path();
    }
    return found;
}

std::optional<fs::path> ScatterIn(const fs::path& folder) {
    std::error_code code;
    const fs::path file = folder / kScatterName;
    if (fs::is_regular_file(file, code)) return file;
    return std::nullopt;
}

template <typename Find>
std::optional<fs::path> FirstFound(const std::vector<fs::path>& places, Find find) {
    for (const fs::path& place : places) {
        if (auto file = find(place)) return file;
    }
    return std::nullopt;
}

// /usr outside /usr/local is the package manager's: looked in, never suggested,
// since files put there outlive the package's removal.
bool OwnedByPackageManager(const fs::path& folder) {
    const std::string text = folder.generic_string();
    return text.rfind("/usr/", 0) == 0 && text.rfind("/usr/local/", 0) != 0;
}

std::string Listed(const std::vector<fs::path>& folders, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) text += i + 1 == folders.size() ? last : ", ";
        text += folders[i].string();
    }
    return text;
}

std::string NotFoundText(const std::string& what, const std::vector<fs::path>& places,
                         const std::string& option) {
    std::vector<fs::path> suggested;
    for (const fs::path& place : places) {
        if (!OwnedByPackageManager(place)) suggested.push_back(place);
    }
    std::string text = "no " + what + " found; looked in " + Listed(places, " and ") + ". ";
    if (suggested.empty()) return text + "Name it with " + option + ".";
    return text + "Put it in " + Listed(suggested, " or ") + ", or name it with " + option + ".";
}

// A new folder in the temporary folder that only the owner may enter; empty
// when none can be made.
fs::path NewPrivateFolder() {
    std::error_code code;
    std::random_device random;
    fs::path folder;
    for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path(code) / ("skylift-program-" + std::to_string(random()));
        if (!code && fs::create_directory(candidate, code)) folder = candidate;
    }
    // The owner's alone before anything is copied in.
    if (!folder.empty()) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, code);
        if (code) {
            fs::remove_all(folder, code);
            folder.clear();
        }
    }
    return folder;
}

bool CopyOneFile(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code code;
    if (!fs::is_regular_file(from, code)) {
        *error = from.string() + ": not a readable file";
        return false;
    }
    if (!fs::copy_file(from, to, code)) {
        *error = from.string() + ": cannot be copied (" + code.message() + ")";
        return false;
    }
    return true;
}

}  // namespace

ProgramFolder::~ProgramFolder() {
    if (m_private.empty()) return;
    std::error_code error;
    fs::remove_all(m_private, error);
}

bool ProgramFolder::Prepare(const std::string& programPath, const std::string& agent,
                            const std::string& scatter, std::string* error) {
    return Prepare(programPath, agent, scatter, InstalledDataFolders(), error);
}

bool ProgramFolder::Prepare(const std::string& programPath, const std::string& agent,
                            const std::string& scatter, const std::vector<std::string>& dataFolders,
                            std::string* error) {
    m_programPath = programPath;
    const fs::path ownFolder = fs::path(programPath).parent_path();
    std::vector<fs::path> places = {ownFolder};
    places.insert(places.end(), dataFolders.begin(), dataFolders.end());

    const std::optional<fs::path> agentFrom =
        agent.empty() ? FirstFound(places, AgentIn) : std::optional<fs::path>(agent);
    if (!agentFrom) {
        *error = NotFoundText("download agent (DA_MT3329_*.bin)", places, "--agent");
        return false;
    }
    const std::optional<fs::path> scatterFrom =
        scatter.empty() ? FirstFound(places, ScatterIn) : std::optional<fs::path>(scatter);
    if (!scatterFrom) {
        *error =
            NotFoundText(std::string("scatter file (") + kScatterName + ")", places, "--scatter");
        return false;
    }
    Trace("download agent: " + agentFrom->string());
    Trace("scatter file: " + scatterFrom->string());
    m_agentPath = agentFrom->string();
    m_scatterPath = scatterFrom->string();
    // Both beside the program: the dialog finds them there itself.
    if (agent.empty() && scatter.empty() && agentFrom->parent_path() == ownFolder &&
        scatterFrom->parent_path() == ownFolder) {
        return true;
    }

    m_private = NewPrivateFolder();
    if (m_private.empty()) {
        *error = "cannot create a private folder for the agent and scatter files";
        return false;
    }
    const std::string agentName = agentFrom->filename().string();
    if (!CopyOneFile(*agentFrom,
                     m_private / (MatchesAgentName(agentName) ? agentName
                                                              : "DA_MT3329_" + agentName + ".bin"),
                     error))
        return false;
    if (!CopyOneFile(*scatterFrom, m_private / kScatterName, error)) return false;
    m_programPath = (m_private / fs::path(programPath).filename()).string();
    return true;
}

std::uintmax_t ProgramFolder::AgentSize() const {
    const std::optional<fs::path> agent = AgentIn(fs::path(m_programPath).parent_path());
    std::error_code code;
    const auto size = agent ? fs::file_size(*agent, code) : 0;
    return code ? 0 : size;
}

}  // namespace skylift::cli
