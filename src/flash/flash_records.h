#pragma once
// Builds the three argument records of the download operation byte-exact:
// zeroed over their whole length, then the named fields, little-endian. Pointer
// fields take tokens (flash/flash_tokens.h); the readers give the engine the
// fields back.

#include <cstddef>
#include <cstdint>

#include "flash/flash_library.h"
#include "flash/flash_tokens.h"

namespace skylift {

// Offsets of the named fields.
namespace flash_field {
inline constexpr std::size_t kPortNumber = 0;
inline constexpr std::size_t kAgentHandle = 16;
inline constexpr std::size_t kAgentInit = 20;
inline constexpr std::size_t kAgentInitCompanion = 24;
inline constexpr std::size_t kAgentProgress = 28;
inline constexpr std::size_t kAgentProgressCompanion = 32;
inline constexpr std::size_t kAgentSelf = 336;
inline constexpr std::size_t kImageHandle = 0;
inline constexpr std::size_t kImageInit = 4;
inline constexpr std::size_t kImageInitCompanion = 8;
inline constexpr std::size_t kImageProgress = 16;
inline constexpr std::size_t kImageProgressCompanion = 20;
}  // namespace flash_field

struct FlashCallbackTokens {
    FlashToken init = 0;
    FlashToken progress = 0;
    FlashToken companion = 0;  // goes with both callbacks
};

void BuildFlashPortSettings(FlashPortSettings& record, int portNumber);
void BuildFlashAgentArgs(FlashAgentArgs& record, FlashHandle agent,
                         const FlashCallbackTokens& callbacks, FlashToken self);
void BuildFlashImageArgs(FlashImageArgs& record, FlashHandle download,
                         const FlashCallbackTokens& callbacks);

// A little-endian 32-bit field of a record; offset + 4 must lie inside it.
std::uint32_t ReadRecordWord(const std::uint8_t* record, std::size_t offset);
void WriteRecordWord(std::uint8_t* record, std::size_t offset, std::uint32_t value);

}  // namespace skylift
