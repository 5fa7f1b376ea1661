#include "cli/check_command.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/image_open_check.h"
#include "cli/terminal_style.h"
#include "dialog/firmware_image.h"

namespace skylift::cli {

int RunCheck(const std::string& imagePath, std::FILE* out, std::FILE* err) {
    std::error_code error;
    const std::string path = std::filesystem::absolute(imagePath, error).string();
    if (!ImageOpens(imagePath, error ? imagePath : path, err)) return kExitNoInput;
    std::unique_ptr<unsigned char[]> body(new unsigned char[kMaxImageBody]);
    const ImageReading reading =
        ReadFirmwareImage(error ? imagePath.c_str() : path.c_str(), body.get());

    if (reading.status == ImageStatus::CannotOpen || reading.status == ImageStatus::ReadFailed) {
        std::fprintf(err, "skylift: %s: %s\n", imagePath.c_str(),
                     DescribeImageStatus(reading.status));
        return kExitNoInput;
    }
    const TerminalStyle style(out);
    std::fprintf(out, "image:    %s\n", error ? imagePath.c_str() : path.c_str());
    std::fprintf(out, "body:     %zu bytes\n", reading.bodySize);
    if (reading.status == ImageStatus::Good || reading.status == ImageStatus::CrcMismatch) {
        std::fprintf(out, "CRC-32:   0x%08X\n", reading.bodyCrc);
        std::fprintf(out, "trailer:  0x%08X\n", reading.trailer);
    }
    const ImageStatus status = FlashableStatus(reading);
    const bool good = status == ImageStatus::Good;
    const std::string verdict =
        std::string(good ? "good: " : "refused: ") + DescribeImageStatus(status);
    std::fprintf(out, "verdict:  %s\n", (good ? style.Green(verdict) : style.Red(verdict)).c_str());
    return good ? kExitSuccess : kExitDataError;
}

}  // namespace skylift::cli
