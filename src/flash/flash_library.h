#pragma once
// The boot-ROM flash library: the thirteen operations that the tool imports from
// "brom.dll" by ordinal. Bound to the vendor's library where it lies beside the
// 32-bit Windows program, otherwise to the program's own open flash engine.
//
// All arguments and results are 32 bits wide in the library; the create and
// destroy operations take the address of the handle field.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace skylift {

using FlashHandle = std::uint32_t;

// Argument records of the download operation, byte-exact and little-endian.
using FlashPortSettings = std::array<std::uint8_t, 16>;
using FlashAgentArgs = std::array<std::uint8_t, 348>;
using FlashImageArgs = std::array<std::uint8_t, 444>;
using FlashOutRecord = std::array<std::uint8_t, 24>;

// How the last load or download of an image ended, as far as the library can
// tell: what the program says to the owner when an update fails.
struct FlashReport {
    std::int32_t result = 0;
    std::string step;             // what the library was doing when it ended
    bool bootRomEntered = false;  // the logger was sent into its boot ROM and left there
    bool agentRan = false;        // the download agent ran (it restarts the logger on a refusal)
    bool erasing = false;         // the erase had begun: the old firmware may be gone
    std::uint32_t imageBytesSent = 0;
    std::uint32_t imageBytes = 0;
};

class FlashLibrary {
  public:
    virtual ~FlashLibrary() = default;

    virtual std::int32_t CreateAgentHandle(FlashHandle* agent) = 0;                    // ordinal 25
    virtual std::int32_t CreateDownloadHandle(FlashHandle* download) = 0;              // ordinal 13
    virtual std::int32_t ConfigureAgent(FlashHandle agent, std::uint32_t value) = 0;   // ordinal 29
    virtual std::int32_t LoadAgentFile(FlashHandle agent, const char* path) = 0;       // ordinal 31
    virtual std::int32_t LoadScatterFile(FlashHandle download, const char* path) = 0;  // ordinal 15
    virtual std::int32_t ConfigureDownload(FlashHandle download,
                                           std::uint32_t value) = 0;  // ordinal 47
    virtual std::int32_t LoadImageFile(FlashHandle download, std::uint32_t index,
                                       const char* path) = 0;  // ordinal 20
    virtual std::int32_t ConfigureImage(FlashHandle download, std::uint32_t index,
                                        std::uint32_t value) = 0;  // ordinal 50
    // Blocks until the download has ended; calls the records' callbacks meanwhile.
    virtual std::int32_t RunDownload(FlashPortSettings* port, FlashAgentArgs* agent,
                                     FlashImageArgs* image, std::uint32_t* outWord,
                                     FlashOutRecord* outRecord) = 0;                  // ordinal 10
    virtual std::int32_t UnloadAgent(FlashHandle agent) = 0;                          // ordinal 33
    virtual std::int32_t UnloadImage(FlashHandle download, std::uint32_t index) = 0;  // ordinal 22
    virtual std::int32_t DestroyAgentHandle(FlashHandle* agent) = 0;                  // ordinal 26
    virtual std::int32_t DestroyDownloadHandle(FlashHandle* download) = 0;            // ordinal 14

    // Not operations of the library: what the program itself can learn. Why this
    // library cannot flash at all (empty when it can), so that no update starts.
    virtual std::string Unavailability() const { return {}; }
    // The last image load or download; nothing where the library does not tell.
    virtual std::optional<FlashReport> LastReport() const { return std::nullopt; }
};

}  // namespace skylift
