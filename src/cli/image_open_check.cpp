#include "cli/image_open_check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/owned_file.h"

namespace skylift::cli {

std::optional<std::string> ImageOpenFailure(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code unknown;  // then the open below says why
    const fs::file_status status = fs::status(path, unknown);
    // A folder opens for reading on some systems, and fails as "Permission denied" on others.
    if (fs::is_directory(status)) return std::string(std::strerror(EISDIR));
    // A pipe's open would wait for a writer; a device is no image either.
    if (fs::exists(status) && !fs::is_regular_file(status))
        return std::string("not a plain file (a device, pipe or socket)");
    errno = 0;
    const OwnedFile file(std::fopen(path.c_str(), "rb"));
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
