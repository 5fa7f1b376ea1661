#pragma once
// The program's own flash library: the thirteen operations of the vendor's
// library over the logger's boot ROM and a version 4 download agent. Used
// wherever the vendor's library is absent.
//
// Loads read and check their file at once (a bad file fails the load, nothing
// waits for the download to find out). The download reads its port number and
// handles from the records, resolves the callback tokens (flash/flash_tokens.h)
// and calls init and progress callbacks as the agent and the image go out.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/boot_session.h"
#include "engine/scatter_file.h"
#include "flash/flash_library.h"
#include "flash/serial_line.h"
#include "framework/clock.h"

namespace skylift {

// Bounds on the files the engine reads.
inline constexpr std::size_t kMaxAgentBytes = 64 * 1024;
inline constexpr std::size_t kMaxImageBytes = 819200;

// The agent and scatter files read and checked as LoadAgentFile and
// LoadScatterFile take them: 0, or the load result they would give.
std::int32_t CheckAgentFile(const char* path);
std::int32_t CheckScatterFile(const char* path);

class OpenFlashEngine final : public FlashLibrary {
  public:
    // lines opens the port of a download; clock carries the fixed waits.
    OpenFlashEngine(SerialLineFactory lines, Clock& clock, BootTimeouts timeouts = {});

    std::int32_t CreateAgentHandle(FlashHandle* agent) override;
    std::int32_t CreateDownloadHandle(FlashHandle* download) override;
    std::int32_t ConfigureAgent(FlashHandle agent, std::uint32_t value) override;
    std::int32_t LoadAgentFile(FlashHandle agent, const char* path) override;
    std::int32_t LoadScatterFile(FlashHandle download, const char* path) override;
    std::int32_t ConfigureDownload(FlashHandle download, std::uint32_t value) override;
    std::int32_t LoadImageFile(FlashHandle download, std::uint32_t index,
                               const char* path) override;
    std::int32_t ConfigureImage(FlashHandle download, std::uint32_t index,
                                std::uint32_t value) override;
    std::int32_t RunDownload(FlashPortSettings* port, FlashAgentArgs* agent, FlashImageArgs* image,
                             std::uint32_t* outWord, FlashOutRecord* outRecord) override;
    std::int32_t UnloadAgent(FlashHandle agent) override;
    std::int32_t UnloadImage(FlashHandle download, std::uint32_t index) override;
    std::int32_t DestroyAgentHandle(FlashHandle* agent) override;
    std::int32_t DestroyDownloadHandle(FlashHandle* download) override;
    std::optional<FlashReport> LastReport() const override;

  private:
    struct Agent {
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    struct Download {
        std::optional<ScatterRegion> region;
        std::optional<std::vector<std::uint8_t>> image;
    };
    // What one download needs, copied out so that no lock is held while it runs.
    struct Job {
        int portNumber = 0;
        std::vector<std::uint8_t> agent;
        ScatterRegion region;
        std::vector<std::uint8_t> image;  // padded to an even length
    };

    std::int32_t TakeJob(const FlashPortSettings& port, const FlashAgentArgs& agent,
                         const FlashImageArgs& image, Job& job);
    // The download itself; report says what it was doing when it ended.
    std::int32_t DownloadJob(const FlashPortSettings& port, const FlashAgentArgs& agent,
                             const FlashImageArgs& image, FlashReport& report);
    void KeepReport(FlashReport report);
    // use(record) under the lock for a known handle; kLoadBadHandle otherwise.
    template <class Record, class Use>
    std::int32_t WithRecord(std::map<FlashHandle, Record>& records, FlashHandle handle, Use use);
    FlashHandle NewHandle();

    mutable std::mutex m_reportMutex;
    std::optional<FlashReport> m_lastReport;
    SerialLineFactory m_lines;
    Clock& m_clock;
    BootTimeouts m_timeouts;
    std::mutex m_mutex;
    FlashHandle m_nextHandle = 0x0E10;
    std::map<FlashHandle, Agent> m_agents;
    std::map<FlashHandle, Download> m_downloads;
};

}  // namespace skylift
