#include "platform/win32/brom_library.h"

#include <windows.h>

#include <cstdint>

namespace skylift {

namespace {

// The library's operations take 32-bit values and pointers and clean their
// own arguments off the stack.
using CreateFn = std::int32_t(__stdcall*)(FlashHandle*);
using ConfigureFn = std::int32_t(__stdcall*)(FlashHandle, std::uint32_t);
using LoadFn = std::int32_t(__stdcall*)(FlashHandle, const char*);
using LoadImageFn = std::int32_t(__stdcall*)(FlashHandle, std::uint32_t, const char*);
using ConfigureImageFn = std::int32_t(__stdcall*)(FlashHandle, std::uint32_t, std::uint32_t);
using RunFn = std::int32_t(__stdcall*)(void*, void*, void*, std::uint32_t*, void*);
using UnloadAgentFn = std::int32_t(__stdcall*)(FlashHandle);
using UnloadImageFn = std::int32_t(__stdcall*)(FlashHandle, std::uint32_t);

class BromLibrary final : public FlashLibrary {
  public:
    explicit BromLibrary(HMODULE module) : m_module(module) {}
    ~BromLibrary() override { FreeLibrary(m_module); }
    BromLibrary(const BromLibrary&) = delete;
    BromLibrary& operator=(const BromLibrary&) = delete;

    // Binds every ordinal; the number of the first one missing, or 0.
    int Bind() {
        int missing = 0;
        const auto get = [&](int ordinal, auto& function) {
            if (missing == 0) missing = Get(ordinal, function);
        };
        get(25, m_createAgent);
        get(13, m_createDownload);
        get(29, m_configureAgent);
        get(31, m_loadAgent);
        get(15, m_loadScatter);
        get(47, m_configureDownload);
        get(20, m_loadImage);
        get(50, m_configureImage);
        get(10, m_run);
        get(33, m_unloadAgent);
        get(22, m_unloadImage);
        get(26, m_destroyAgent);
        get(14, m_destroyDownload);
        return missing;
    }

    std::int32_t CreateAgentHandle(FlashHandle* agent) override { return m_createAgent(agent); }
    std::int32_t CreateDownloadHandle(FlashHandle* download) override {
        return m_createDownload(download);
    }
    std::int32_t ConfigureAgent(FlashHandle agent, std::uint32_t value) override {
        return m_configureAgent(agent, value);
    }
    std::int32_t LoadAgentFile(FlashHandle agent, const char* path) override {
        return m_loadAgent(agent, path);
    }
    std::int32_t LoadScatterFile(FlashHandle download, const char* path) override {
        return m_loadScatter(download, path);
    }
    std::int32_t ConfigureDownload(FlashHandle download, std::uint32_t value) override {
        return m_configureDownload(download, value);
    }
    std::int32_t LoadImageFile(FlashHandle download, std::uint32_t index,
                               const char* path) override {
        return m_loadImage(download, index, path);
    }
    std::int32_t ConfigureImage(FlashHandle download, std::uint32_t index,
                                std::uint32_t value) override {
        return m_configureImage(download, index, value);
    }
    std::int32_t RunDownload(FlashPortSettings* port, FlashAgentArgs* agent, FlashImageArgs* image,
                             std::uint32_t* outWord, FlashOutRecord* outRecord) override {
        return m_run(port->data(), agent->data(), image->data(), outWord, outRecord->data());
    }
    std::int32_t UnloadAgent(FlashHandle agent) override { return m_unloadAgent(agent); }
    std::int32_t UnloadImage(FlashHandle download, std::uint32_t index) override {
        return m_unloadImage(download, index);
    }
    std::int32_t DestroyAgentHandle(FlashHandle* agent) override { return m_destroyAgent(agent); }
    std::int32_t DestroyDownloadHandle(FlashHandle* download) override {
        return m_destroyDownload(download);
    }

  private:
    template <class F>
    int Get(int ordinal, F& function) {
        const FARPROC p = GetProcAddress(m_module, MAKEINTRESOURCEA(ordinal));
        if (p == nullptr) return ordinal;
        function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
        return 0;
    }

    HMODULE m_module;
    CreateFn m_createAgent = nullptr, m_createDownload = nullptr;
    ConfigureFn m_configureAgent = nullptr, m_configureDownload = nullptr;
    LoadFn m_loadAgent = nullptr, m_loadScatter = nullptr;
    LoadImageFn m_loadImage = nullptr;
    ConfigureImageFn m_configureImage = nullptr;
    RunFn m_run = nullptr;
    UnloadAgentFn m_unloadAgent = nullptr;
    UnloadImageFn m_unloadImage = nullptr;
    CreateFn m_destroyAgent = nullptr, m_destroyDownload = nullptr;
};

}  // namespace

std::unique_ptr<FlashLibrary> LoadBromLibrary(const std::string& fullPath, std::string* error) {
    // The library's own dependencies are looked for beside it first, not in the
    // current folder.
    const HMODULE module = LoadLibraryExA(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        if (error) *error = "brom.dll does not load: " + fullPath;
        return nullptr;
    }
    auto library = std::make_unique<BromLibrary>(module);
    if (const int missing = library->Bind()) {
        if (error) *error = "brom.dll lacks ordinal " + std::to_string(missing);
        return nullptr;
    }
    return library;
}

}  // namespace skylift
