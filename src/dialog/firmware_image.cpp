#include "dialog/firmware_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "dialog/crc32.h"
#include "platform/owned_file.h"

namespace skylift {

ImageReading ReadFirmwareImage(const char* path, unsigned char* body) {
    ImageReading reading;
    std::error_code error;
    // A folder or a device opens for reading on some systems; only plain files are images.
    if (!std::filesystem::is_regular_file(path, error)) {
        if (error) reading.failure = error.message();
        return reading;
    }
    OwnedFile image(std::fopen(path, "rb"));
    if (!image) {
        reading.failure = std::strerror(errno);
        return reading;
    }

    if (std::fseek(image.get(), 0, SEEK_END) != 0) return reading;
    const long length = std::ftell(image.get());
    if (length < 0 || std::fseek(image.get(), 0, SEEK_SET) != 0) return reading;
    if (length < 4) {
        reading.status = ImageStatus::TooShort;
        return reading;
    }
    reading.bodySize = static_cast<std::size_t>(length - 4);
    if (reading.bodySize > kMaxImageBody) {
        reading.status = ImageStatus::TooLong;
        return reading;
    }

    unsigned char trailer[4] = {};
    if (std::fread(body, 1, reading.bodySize, image.get()) != reading.bodySize ||
        std::fread(trailer, 1, 4, image.get()) != 4) {
        reading.status = ImageStatus::ReadFailed;
        if (std::ferror(image.get())) reading.failure = std::strerror(errno);
        return reading;
    }
    reading.trailer =
        static_cast<std::uint32_t>(trailer[0]) | static_cast<std::uint32_t>(trailer[1]) << 8 |
        static_cast<std::uint32_t>(trailer[2]) << 16 | static_cast<std::uint32_t>(trailer[3]) << 24;
    reading.bodyCrc = Crc32(static_cast<std::uint32_t>(reading.bodySize), body);
    reading.status =
        reading.bodyCrc == reading.trailer ? ImageStatus::Good : ImageStatus::CrcMismatch;
    return reading;
}

ImageStatus FlashableStatus(const ImageReading& reading) {
    if (reading.status == ImageStatus::Good && reading.bodySize == 0) return ImageStatus::EmptyBody;
    return reading.status;
}

const char* DescribeImageStatus(ImageStatus status) {
    switch (status) {
        case ImageStatus::Good:
            return "the CRC-32 trailer matches the body";
        case ImageStatus::CannotOpen:
            return "the file cannot be opened as a plain file";
        case ImageStatus::TooShort:
            return "the file is shorter than its 4-byte trailer";
        case ImageStatus::EmptyBody:
            return "the file holds only its trailer: there is no firmware to flash";
        case ImageStatus::TooLong:
            return "the body is longer than 819,200 bytes";
        case ImageStatus::ReadFailed:
            return "the file could not be read whole";
        case ImageStatus::CrcMismatch:
            return "the CRC-32 trailer does not match the body";
    }
    return "unknown";
}

const char* DescribeImageRefusal(ImageRefusal refusal) {
    switch (refusal) {
        case ImageRefusal::None:
            return "the image was accepted";
        case ImageRefusal::PathTooLong:
            return "the image's path is longer than 255 characters: move the image to a "
                   "folder with a shorter path";
        case ImageRefusal::NoFolder:
            return "the image's path names no folder: give its full path";
        case ImageRefusal::StagingPathTooLong:
            return "the working copy Telvora_FW_Temp.bin beside the image would have a path "
                   "longer than 255 characters: move the image to a folder with a shorter path";
        case ImageRefusal::ImageIsStaging:
            return "the image is named Telvora_FW_Temp.bin, the name of the working copy the "
                   "update makes beside it: rename the image";
        case ImageRefusal::ImageNotGood:
            return "the image itself was refused";
        case ImageRefusal::StagingNotCreated:
            return "the working copy Telvora_FW_Temp.bin cannot be made in the image's folder "
                   "(no right to write there, or a folder of that name): copy the image to a "
                   "folder you can write to";
        case ImageRefusal::StagingNotWritten:
            return "the working copy Telvora_FW_Temp.bin could not be written whole in the "
                   "image's folder (is the disk full?)";
        case ImageRefusal::StagingInUse:
            return "another update is using the working copy Telvora_FW_Temp.bin in the "
                   "image's folder; nothing was touched (try again when it has finished)";
        case ImageRefusal::NameNotInCodePage:
            return "the image's path holds characters outside the system's code page: move "
                   "the image to a folder whose path has plain letters only";
    }
    return "unknown";
}

}  // namespace skylift
