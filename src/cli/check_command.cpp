#include "cli/check_command.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/image_open_check.h"
#include "cli/json_reports.h"
#include "cli/shared_options.h"
#include "cli/terminal_style.h"
#include "dialog/firmware_image.h"

namespace skylift::cli {
namespace {

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The check's object: what was read of the image and the verdict.
void PrintCheckJson(const std::string& image, const ImageReading* reading, int code,
                    std::FILE* out) {
    JsonObject object;
    object.String("command", "check").String("image", image);
    const bool sums = reading != nullptr && (reading->status == ImageStatus::Good ||
                                             reading->status == ImageStatus::CrcMismatch);
    if (reading != nullptr)
        object.Number("body_size", static_cast<std::int64_t>(reading->bodySize));
    else
        object.Null("body_size");
    object
        .StringOrNull("crc32",
                      sums ? std::optional<std::string>(Hex32(reading->bodyCrc)) : std::nullopt)
        .StringOrNull("trailer",
                      sums ? std::optional<std::string>(Hex32(reading->trailer)) : std::nullopt);
    const ImageStatus status =
        reading != nullptr ? FlashableStatus(*reading) : ImageStatus::CannotOpen;
    object
        .String("verdict", status == ImageStatus::Good ? "good"
                           : code == kExitNoInput      ? "unreadable"
                                                       : "refused")
        .String("reason", reading != nullptr
                              ? DescribeImageStatus(status)
                              : ImageOpenFailure(image).value_or(DescribeImageStatus(status)))
        .Number("exit_code", code);
    PrintJson(object, out);
}

int CheckImage(const std::string& imagePath, std::FILE* out, std::FILE* err,
               std::optional<ImageReading>& result) {
    std::error_code error;
    const std::string path = std::filesystem::absolute(imagePath, error).string();
    if (!ImageOpens(imagePath, error ? imagePath : path, err)) return kExitNoInput;
    std::unique_ptr<unsigned char[]> body(new unsigned char[kMaxImageBody]);
    const ImageReading& reading =
        result.emplace(ReadFirmwareImage(error ? imagePath.c_str() : path.c_str(), body.get()));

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

}  // namespace

int RunCheck(const std::string& imagePath, std::FILE* out, std::FILE* err, bool json) {
    std::optional<ImageReading> reading;
    if (!json) return CheckImage(imagePath, out, err, reading);
    const int code = CheckImage(imagePath, err, err, reading);
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(imagePath, error);
    PrintCheckJson(error ? imagePath : path.string(), reading ? &*reading : nullptr, code, out);
    return code;
}

Subcommand AddCheckCommand(CLI::App& app) {
    struct Parsed {
        std::string image;
        bool json = false;
    };
    const auto parsed = std::make_shared<Parsed>();
    CLI::App* command =
        app.add_subcommand("check", "Check an image's CRC-32 trailer; writes nothing");
    command->add_option("IMAGE", parsed->image, "Firmware image")->required()->type_name("IMAGE");
    command->add_flag("--json", parsed->json, kJsonHelp);
    return {command, [parsed] { return RunCheck(parsed->image, stdout, stderr, parsed->json); }};
}

}  // namespace skylift::cli
