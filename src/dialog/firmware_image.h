#pragma once
// Reading a firmware image: a body of at most 819,200 bytes followed by the body's
// CRC-32, least significant byte first.

#include <cstddef>
#include <cstdint>
#include <string>

namespace skylift {

inline constexpr std::size_t kMaxImageBody = 819200;

enum class ImageStatus {
    Good,         // the trailer matches the body
    CannotOpen,   // missing, unreadable, or not a plain file
    TooShort,     // fewer than 4 bytes
    EmptyBody,    // only a trailer: good for the check, nothing to flash (FlashableStatus)
    TooLong,      // a body over 819,200 bytes
    ReadFailed,   // the file changed or failed while being read
    CrcMismatch,  // the trailer does not match
};

struct ImageReading {
    ImageStatus status = ImageStatus::CannotOpen;
    std::size_t bodySize = 0;
    std::uint32_t bodyCrc = 0;  // valid from TooLong on: computed when the body was read
    std::uint32_t trailer = 0;
    // The system's words for a file that cannot be opened or read; empty when
    // it gave none (a folder, a device).
    std::string failure;
};

// Reads the image at path into body (kMaxImageBody bytes) and checks its trailer.
// Never writes anything.
ImageReading ReadFirmwareImage(const char* path, unsigned char* body);

// The command line's own rule on top of the check: an image of its trailer alone
// passes the check but carries no firmware, and is refused before any port opens.
ImageStatus FlashableStatus(const ImageReading& reading);

// A short English description of a status, for the command line.
const char* DescribeImageStatus(ImageStatus status);

// Why the image check refused an image, beyond what reading the image tells.
enum class ImageRefusal {
    None,
    PathTooLong,         // the image's path does not fit the dialog's buffers
    NoFolder,            // the path names no folder
    StagingPathTooLong,  // the staging file's path would not fit
    ImageIsStaging,      // the image is the staging file itself
    ImageNotGood,        // see the reading's status
    StagingNotCreated,   // the staging file cannot be made in the image's folder
    StagingNotWritten,   // it could be made but not written whole (a full disk)
    StagingInUse,        // another update holds the staging file of this folder
    NameNotInCodePage,   // the system could hand over the path only with '?' in place
                         // of what its code page lacks
};

// What the owner can do about a refusal, for the command line and the trace.
const char* DescribeImageRefusal(ImageRefusal refusal);

}  // namespace skylift
