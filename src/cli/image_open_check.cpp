#include "cli/image_open_check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace skylift::cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<std::string> ImageOpenFailure(const std::string& path) {
    // A folder opens for reading on some systems, and fails as "Permission denied" on others.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return std::string(std::strerror(EISDIR));
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::string(std::strerror(errno != 0 ? errno : ENOENT));
    unsigned char first = 0;
    errno = 0;
    if (std::fread(&first, 1, 1, file.get()) != 1 && std::ferror(file.get()))
        return std::string(std::strerror(errno != 0 ? errno : EIO));
    return std::nullopt;
}

bool ImageOpens(const std::string& shown, const std::string& path, std::FILE* err) {
    const std::optional<std::string> failure = ImageOpenFailure(path);
    if (!failure) return true;
    std::fprintf(err, "skylift: cannot open %s: %s\n", shown.c_str(), failure->c_str());
    return false;
}

}  // namespace skylift::cli
