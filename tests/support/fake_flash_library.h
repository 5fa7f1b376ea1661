#pragma once
// A flash library whose results are scripted; it logs every call with its
// arguments, and runs a test-given action while the download "runs".

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "flash/flash_library.h"

namespace skylift::test {

class FakeFlashLibrary : public FlashLibrary {
  public:
    std::int32_t agentLoadResult = 0;
    std::int32_t imageLoadResult = 0;
    std::int32_t downloadResult = 0;
    // Runs inside RunDownload with the records as the library got them.
    std::function<void(FlashPortSettings&, FlashAgentArgs&, FlashImageArgs&)> onDownload;
    std::string agentPath, scatterPath, imagePath;
    // What LastReport tells; nothing, as the vendor's library tells nothing.
    std::optional<FlashReport> lastReport;

    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::int32_t CreateAgentHandle(FlashHandle* agent) override {
        *agent = m_next++;
        Log("create-agent " + std::to_string(*agent));
        return 0;
    }
    std::int32_t CreateDownloadHandle(FlashHandle* download) override {
        *download = m_next++;
        Log("create-download " + std::to_string(*download));
        return 0;
    }
    std::int32_t ConfigureAgent(FlashHandle agent, std::uint32_t value) override {
        Log("configure-agent " + std::to_string(agent) + " " + std::to_string(value));
        return 0;
    }
    std::int32_t LoadAgentFile(FlashHandle agent, const char* path) override {
        agentPath = path;
        Log("load-agent " + std::to_string(agent) + " " + path);
        return agentLoadResult;
    }
    std::int32_t LoadScatterFile(FlashHandle download, const char* path) override {
        scatterPath = path;
        Log("load-scatter " + std::to_string(download) + " " + path);
        return 0;
    }
    std::int32_t ConfigureDownload(FlashHandle download, std::uint32_t value) override {
        Log("configure-download " + std::to_string(download) + " " + std::to_string(value));
        return 0;
    }
    std::int32_t LoadImageFile(FlashHandle download, std::uint32_t index,
                               const char* path) override {
        imagePath = path;
        Log("load-image " + std::to_string(download) + " " + std::to_string(index) + " " + path);
        return imageLoadResult;
    }
    std::int32_t ConfigureImage(FlashHandle download, std::uint32_t index,
                                std::uint32_t value) override {
        Log("configure-image " + std::to_string(download) + " " + std::to_string(index) + " " +
            std::to_string(value));
        return 0;
    }
    std::int32_t RunDownload(FlashPortSettings* port, FlashAgentArgs* agent, FlashImageArgs* image,
                             std::uint32_t*, FlashOutRecord*) override {
        Log("run-download port " + std::to_string((*port)[0]));
        if (onDownload) onDownload(*port, *agent, *image);
        return downloadResult;
    }
    std::int32_t UnloadAgent(FlashHandle agent) override {
        Log("unload-agent " + std::to_string(agent));
        return 0;
    }
    std::int32_t UnloadImage(FlashHandle download, std::uint32_t index) override {
        Log("unload-image " + std::to_string(download) + " " + std::to_string(index));
        return 0;
    }
    std::int32_t DestroyAgentHandle(FlashHandle* agent) override {
        Log("destroy-agent " + std::to_string(*agent));
        return 0;
    }
    std::int32_t DestroyDownloadHandle(FlashHandle* download) override {
        Log("destroy-download " + std::to_string(*download));
        return 0;
    }
    std::optional<FlashReport> LastReport() const override { return lastReport; }

  private:
    void Log(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    FlashHandle m_next = 1;
};

}  // namespace skylift::test
