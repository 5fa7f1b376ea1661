#include "platform/linux/data_folders.h"

#include <algorithm>
#include <string_view>

namespace skylift {

namespace {

void Add(std::vector<std::string>& folders, std::string_view base, const std::string& sub) {
    if (base.empty() || base.front() != '/') return;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    std::string folder(base);
    if (folder != "/") folder += '/';
    folder += sub;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
}

}  // namespace

std::vector<std::string> XdgDataFolders(const char* dataHome, const char* home,
                                        const char* dataDirs, const std::string& sub) {
    std::vector<std::string> folders;
    if (dataHome != nullptr && *dataHome != '\0') {
        Add(folders, dataHome, sub);
    } else if (home != nullptr && *home == '/') {
        Add(folders, std::string(home) + "/.local/share", sub);
    }
    std::string_view dirs = dataDirs != nullptr && *dataDirs != '\0'
                                ? std::string_view(dataDirs)
                                : std::string_view("/usr/local/share:/usr/share");
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        Add(folders, dirs.substr(0, colon), sub);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return folders;
}

}  // namespace skylift
