#pragma once
// The flash library of a program whose brom.dll was refused: handles can be made
// and released, but every load fails the load test and every download fails,
// so the update ends with the failure verdict instead of a crash.

#include "flash/flash_library.h"

namespace skylift {

class UnavailableFlashLibrary final : public FlashLibrary {
  public:
    explicit UnavailableFlashLibrary(std::string reason = "the flash library is unavailable")
        : m_reason(std::move(reason)) {}
    std::string Unavailability() const override { return m_reason; }

    // Fails the load test (bits 8 to 15) and is not 0 for the download.
    static constexpr std::int32_t kUnavailable = 0x01FF;

    std::int32_t CreateAgentHandle(FlashHandle* agent) override { return Zero(agent); }
    std::int32_t CreateDownloadHandle(FlashHandle* download) override { return Zero(download); }
    std::int32_t ConfigureAgent(FlashHandle, std::uint32_t) override { return kUnavailable; }
    std::int32_t LoadAgentFile(FlashHandle, const char*) override { return kUnavailable; }
    std::int32_t LoadScatterFile(FlashHandle, const char*) override { return kUnavailable; }
    std::int32_t ConfigureDownload(FlashHandle, std::uint32_t) override { return kUnavailable; }
    std::int32_t LoadImageFile(FlashHandle, std::uint32_t, const char*) override {
        return kUnavailable;
    }
    std::int32_t ConfigureImage(FlashHandle, std::uint32_t, std::uint32_t) override {
        return kUnavailable;
    }
    std::int32_t RunDownload(FlashPortSettings*, FlashAgentArgs*, FlashImageArgs*, std::uint32_t*,
                             FlashOutRecord*) override {
        return kUnavailable;
    }
    std::int32_t UnloadAgent(FlashHandle) override { return kUnavailable; }
    std::int32_t UnloadImage(FlashHandle, std::uint32_t) override { return kUnavailable; }
    std::int32_t DestroyAgentHandle(FlashHandle*) override { return 0; }
    std::int32_t DestroyDownloadHandle(FlashHandle*) override { return 0; }

  private:
    std::string m_reason;
    static std::int32_t Zero(FlashHandle* handle) {
        if (handle) *handle = 0;
        return kUnavailable;
    }
};

}  // namespace skylift
