// TODO(integration): placeholders until the Win32 serial channel, registry store
// and flash binding provide their factories (platform_factories.h).
// Each one fails every operation the way the real call fails when the thing is
// absent, so the dialog starts and reports honestly; delete this file when the
// real pieces are linked.

#include "app/platform_factories.h"

namespace skylift {

namespace {

class PendingSerialPortApi final : public SerialPortApi {
  public:
    PortHandle Open(const std::string&) override { return kInvalidPortHandle; }
    bool ConfigureLine(PortHandle, std::uint32_t) override { return false; }
    bool SetupQueues(PortHandle, std::uint32_t, std::uint32_t) override { return false; }
    bool SetNonWaitingTimeouts(PortHandle) override { return false; }
    bool Read(PortHandle, std::uint8_t*, std::uint32_t, std::uint32_t* got) override {
        *got = 0;
        return false;
    }
    bool Write(PortHandle, const std::uint8_t*, std::uint32_t, std::uint32_t* written) override {
        *written = 0;
        return false;
    }
    bool Purge(PortHandle) override { return false; }
    bool Close(PortHandle) override { return false; }
};

class PendingRegistryApi final : public RegistryApi {
  public:
    long OpenKey(RegKey, const std::string&, RegKey*) override { return kErrorFileNotFound; }
    long QueryValue(RegKey, const std::string&, std::uint32_t*, std::uint8_t*,
                    std::uint32_t*) override {
        return kErrorFileNotFound;
    }
    long CreateKey(RegKey, const std::string&, RegKey*) override { return kErrorAccessDenied; }
    long SetValue(RegKey, const std::string&, std::uint32_t, const std::uint8_t*,
                  std::uint32_t) override {
        return kErrorAccessDenied;
    }
    long CloseKey(RegKey) override { return kErrorFileNotFound; }
    void SetLastError(std::uint32_t code) override { m_lastError = code; }
    std::uint32_t GetLastError() const override { return m_lastError; }

  private:
    std::uint32_t m_lastError = 0;
};

// Every load fails (bits 8 to 15 set) and the download reports an error.
class PendingFlashLibrary final : public FlashLibrary {
  public:
    static constexpr std::int32_t kFailed = 0x0100;
    std::int32_t CreateAgentHandle(FlashHandle* agent) override { return Fail(agent); }
    std::int32_t CreateDownloadHandle(FlashHandle* download) override { return Fail(download); }
    std::int32_t ConfigureAgent(FlashHandle, std::uint32_t) override { return kFailed; }
    std::int32_t LoadAgentFile(FlashHandle, const char*) override { return kFailed; }
    std::int32_t LoadScatterFile(FlashHandle, const char*) override { return kFailed; }
    std::int32_t ConfigureDownload(FlashHandle, std::uint32_t) override { return kFailed; }
    std::int32_t LoadImageFile(FlashHandle, std::uint32_t, const char*) override { return kFailed; }
    std::int32_t ConfigureImage(FlashHandle, std::uint32_t, std::uint32_t) override {
        return kFailed;
    }
    std::int32_t RunDownload(FlashPortSettings*, FlashAgentArgs*, FlashImageArgs*, std::uint32_t*,
                             FlashOutRecord*) override {
        return kFailed;
    }
    std::int32_t UnloadAgent(FlashHandle) override { return kFailed; }
    std::int32_t UnloadImage(FlashHandle, std::uint32_t) override { return kFailed; }
    std::int32_t DestroyAgentHandle(FlashHandle* agent) override { return Fail(agent); }
    std::int32_t DestroyDownloadHandle(FlashHandle* download) override { return Fail(download); }

  private:
    static std::int32_t Fail(FlashHandle* handle) {
        if (handle) *handle = 0;
        return kFailed;
    }
};

}  // namespace

std::unique_ptr<SerialPortApi> CreateWin32SerialPortApi() {
    return std::make_unique<PendingSerialPortApi>();
}
std::unique_ptr<RegistryApi> CreateWin32RegistryApi() {
    return std::make_unique<PendingRegistryApi>();
}
std::unique_ptr<FlashLibrary> CreateFlashLibrary(const std::string&) {
    return std::make_unique<PendingFlashLibrary>();
}

}  // namespace skylift
