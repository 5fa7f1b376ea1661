#include "engine/open_flash_engine.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/agent_report.h"
#include "engine/engine_result.h"
#include "flash/flash_callbacks.h"
#include "flash/flash_records.h"
#include "flash/flash_tokens.h"
#include "framework/trace.h"

namespace skylift {

namespace {

// Reads a whole file of at most limit bytes.
std::int32_t ReadBounded(const char* path, std::size_t limit, std::vector<std::uint8_t>& out) {
    if (path == nullptr || *path == '\0') return kLoadFileMissing;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kLoadFileMissing;
    out.clear();
    char buffer[4096];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        if (out.size() + static_cast<std::size_t>(n) > limit) return kLoadFileTooLarge;
        out.insert(out.end(), buffer, buffer + n);
    }
    if (in.bad()) return kLoadFileMissing;
    return out.empty() ? kLoadFileEmpty : kLoadOk;
}

std::size_t Padded(std::size_t size) { return size + size % 2; }

bool FitsRegion(const ScatterRegion& region, std::size_t imageSize) {
    return !region.maxLength || Padded(imageSize) <= *region.maxLength;
}

// The callbacks of a record; a token the program did not register calls nothing.
struct Callbacks {
    FlashInitCallback init = nullptr;
    FlashProgressCallback progress = nullptr;
    std::uint32_t initCompanion = 0;
    std::uint32_t progressCompanion = 0;

    void Init() const {
        if (init) init(initCompanion);
    }
    void Progress(std::uint32_t done, std::uint32_t total) const {
        if (!progress || total == 0) return;
        const auto percent = static_cast<std::uint32_t>(std::uint64_t{done} * 100 / total);
        progress(percent, done, total, progressCompanion);
    }
};

Callbacks ResolveCallbacks(const std::uint8_t* record, std::size_t initAt, std::size_t progressAt) {
    Callbacks c;
    if (const std::uintptr_t a = ResolveFlashToken(ReadRecordWord(record, initAt)))
        c.init = reinterpret_cast<FlashInitCallback>(a);
    if (const std::uintptr_t a = ResolveFlashToken(ReadRecordWord(record, progressAt)))
        c.progress = reinterpret_cast<FlashProgressCallback>(a);
    c.initCompanion = ReadRecordWord(record, initAt + 4);
    c.progressCompanion = ReadRecordWord(record, progressAt + 4);
    return c;
}

// From the boot ROM to a running agent that has reported a flash fit for the
// image; agentRuns tells whether the agent got as far as running.
std::int32_t StartAgent(BootSession& session, const std::vector<std::uint8_t>& agent,
                        std::uint32_t imageStart, const Callbacks& callbacks, FlashReport& report,
                        bool& agentRuns) {
    report.step = "entering the boot ROM";
    callbacks.Init();
    // Stop requests are the caller's: it holds them for the whole download.
    if (const std::int32_t r = session.EnterBootRom()) return r;
    report.bootRomEntered = true;
    report.step = "handshake";
    if (const std::int32_t r = session.Handshake()) return r;
    AgentReport agentReport;
    const auto progress = [&](std::uint32_t done, std::uint32_t total) {
        callbacks.Progress(done, total);
    };
    report.step = "agent upload";
    if (const std::int32_t r = session.LoadAgent(agent, progress, agentReport)) return r;
    agentRuns = true;
    report.agentRan = true;
    report.step = "agent report check";
    return CheckAgentReport(agentReport, imageStart, report.imageBytes);
}

// From the speed switch through the erase and the image to the restart into the
// new firmware.
std::int32_t WriteFlash(BootSession& session, const std::vector<std::uint8_t>& image,
                        std::uint32_t imageStart, const Callbacks& callbacks, FlashReport& report) {
    std::uint32_t baud = 0;
    report.step = "speed switch";
    if (const std::int32_t r = session.SwitchToFastestSpeed(baud)) return r;
    callbacks.Init();
    report.step = "memory block";
    const auto length = static_cast<std::uint32_t>(image.size());
    if (const std::int32_t r = session.SetMemoryBlock(imageStart, length)) return r;
    report.erasing = true;
    std::uint32_t lastPercent = 101;
    const auto progress = [&](std::uint32_t done, std::uint32_t total) {
        report.imageBytesSent = done;
        const auto percent = static_cast<std::uint32_t>(std::uint64_t{done} * 100 / total);
        if (percent == lastPercent) return;
        lastPercent = percent;
        callbacks.Progress(done, total);
    };
    report.step = "image write";
    if (const std::int32_t r = session.WriteImage(image, progress)) return r;
    report.step = "restart";
    return session.Restart();
}

}  // namespace

OpenFlashEngine::OpenFlashEngine(SerialLineFactory lines, Clock& clock, BootTimeouts timeouts)
    : m_lines(std::move(lines)), m_clock(clock), m_timeouts(timeouts) {}

template <class Record, class Use>
std::int32_t OpenFlashEngine::WithRecord(std::map<FlashHandle, Record>& records, FlashHandle handle,
                                         Use use) {
    std::lock_guard lock(m_mutex);
    const auto it = records.find(handle);
    if (it == records.end()) return kLoadBadHandle;
    return use(it->second);
}

FlashHandle OpenFlashEngine::NewHandle() {
    FlashHandle h = m_nextHandle++;
    if (h == 0) h = m_nextHandle++;
    return h;
}

std::int32_t OpenFlashEngine::CreateAgentHandle(FlashHandle* agent) {
    if (agent == nullptr) return kLoadBadHandle;
    std::lock_guard lock(m_mutex);
    *agent = NewHandle();
    m_agents[*agent] = Agent{};
    return 0;
}

std::int32_t OpenFlashEngine::CreateDownloadHandle(FlashHandle* download) {
    if (download == nullptr) return kLoadBadHandle;
    std::lock_guard lock(m_mutex);
    *download = NewHandle();
    m_downloads[*download] = Download{};
    return 0;
}

std::int32_t OpenFlashEngine::ConfigureAgent(FlashHandle agent, std::uint32_t) {
    return WithRecord(m_agents, agent, [](Agent&) { return 0; });
}

namespace {

// The first region of a scatter file, or the load result that refuses it.
std::int32_t ReadScatterRegion(const char* path, std::optional<ScatterRegion>& region) {
    std::vector<std::uint8_t> bytes;
    std::int32_t r = ReadBounded(path, kMaxScatterBytes, bytes);
    if (r == kLoadFileEmpty) r = kLoadScatterNoRegion;
    if (r != kLoadOk) return r;
    const ScatterParse parsed = ParseScatterFile(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed.file)
        return parsed.error == ScatterError::kNoRegion ? kLoadScatterNoRegion : kLoadScatterInvalid;
    region = parsed.file->regions.front();
    return kLoadOk;
}

}  // namespace

std::int32_t CheckAgentFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    return ReadBounded(path, kMaxAgentBytes, bytes);
}

std::int32_t CheckScatterFile(const char* path) {
    std::optional<ScatterRegion> region;
    return ReadScatterRegion(path, region);
}

std::int32_t OpenFlashEngine::LoadAgentFile(FlashHandle agent, const char* path) {
    std::vector<std::uint8_t> bytes;
    const std::int32_t r = ReadBounded(path, kMaxAgentBytes, bytes);
    return WithRecord(m_agents, agent, [&](Agent& a) -> std::int32_t {
        a.bytes.reset();
        if (r != kLoadOk) return r;
        a.bytes = std::move(bytes);
        return 0;
    });
}

std::int32_t OpenFlashEngine::LoadScatterFile(FlashHandle download, const char* path) {
    std::optional<ScatterRegion> region;
    const std::int32_t r = ReadScatterRegion(path, region);
    return WithRecord(m_downloads, download, [&](Download& d) -> std::int32_t {
        d.region = region;
        return r;
    });
}

std::int32_t OpenFlashEngine::ConfigureDownload(FlashHandle download, std::uint32_t) {
    return WithRecord(m_downloads, download, [](Download&) { return 0; });
}

std::int32_t OpenFlashEngine::LoadImageFile(FlashHandle download, std::uint32_t index,
                                            const char* path) {
    if (index != 0) return kLoadBadIndex;
    std::vector<std::uint8_t> bytes;
    const std::int32_t r = ReadBounded(path, kMaxImageBytes, bytes);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const std::int32_t result = WithRecord(m_downloads, download, [&](Download& d) -> std::int32_t {
        d.image.reset();
        if (r != kLoadOk) return r;
        if (d.region && !FitsRegion(*d.region, bytes.size())) return kLoadImageTooLargeForRegion;
        d.image = std::move(bytes);
        return 0;
    });
    FlashReport report;
    report.result = result;
    report.step = "image load";
    report.imageBytes = size;
    KeepReport(report);
    return result;
}

std::int32_t OpenFlashEngine::ConfigureImage(FlashHandle download, std::uint32_t index,
                                             std::uint32_t) {
    if (index != 0) return kLoadBadIndex;
    return WithRecord(m_downloads, download, [](Download&) { return 0; });
}

std::int32_t OpenFlashEngine::TakeJob(const FlashPortSettings& port, const FlashAgentArgs& agent,
                                      const FlashImageArgs& image, Job& job) {
    std::lock_guard lock(m_mutex);
    const auto a = m_agents.find(ReadRecordWord(agent.data(), flash_field::kAgentHandle));
    const auto d = m_downloads.find(ReadRecordWord(image.data(), flash_field::kImageHandle));
    if (a == m_agents.end() || d == m_downloads.end()) return kDownloadBadRecords;
    if (!a->second.bytes) return kDownloadNoAgent;
    if (!d->second.region) return kDownloadNoScatter;
    if (!d->second.image) return kDownloadNoImage;
    if (!FitsRegion(*d->second.region, d->second.image->size()))
        return kDownloadImageTooLargeForRegion;
    job.portNumber = port[flash_field::kPortNumber];
    job.agent = *a->second.bytes;
    job.region = *d->second.region;
    job.image = *d->second.image;
    // The block must be whole 16-bit words; 0xFF is what erased flash holds.
    if (job.image.size() % 2 != 0) job.image.push_back(0xFF);
    return 0;
}

std::int32_t OpenFlashEngine::RunDownload(FlashPortSettings* port, FlashAgentArgs* agent,
                                          FlashImageArgs* image, std::uint32_t*, FlashOutRecord*) {
    if (port == nullptr || agent == nullptr || image == nullptr) return kDownloadBadRecords;
    FlashReport report;
    report.step = "preparing the download";
    report.result = DownloadJob(*port, *agent, *image, report);
    if (report.result != 0) {
        TraceFormat("engine: %s failed: 0x%04X (%s)%s", report.step.c_str(),
                    static_cast<unsigned>(report.result), DescribeEngineResult(report.result),
                    report.erasing ? "; the flash may be partly written" : "");
    }
    const std::int32_t result = report.result;
    KeepReport(std::move(report));
    return result;
}

void OpenFlashEngine::KeepReport(FlashReport report) {
    std::lock_guard lock(m_reportMutex);
    m_lastReport = std::move(report);
}

std::optional<FlashReport> OpenFlashEngine::LastReport() const {
    std::lock_guard lock(m_reportMutex);
    return m_lastReport;
}

std::int32_t OpenFlashEngine::DownloadJob(const FlashPortSettings& port,
                                          const FlashAgentArgs& agent, const FlashImageArgs& image,
                                          FlashReport& report) {
    Job job;
    if (const std::int32_t r = TakeJob(port, agent, image, job)) return r;
    const Callbacks agentCallbacks =
        ResolveCallbacks(agent.data(), flash_field::kAgentInit, flash_field::kAgentProgress);
    const Callbacks imageCallbacks =
        ResolveCallbacks(image.data(), flash_field::kImageInit, flash_field::kImageProgress);

    report.step = "opening COM" + std::to_string(job.portNumber);
    std::unique_ptr<SerialLine> line = m_lines ? m_lines() : nullptr;
    if (!line || !line->Open(job.portNumber)) return kDownloadPortOpenFailed;

    BootSession session(*line, m_clock, m_timeouts);
    report.imageBytes = static_cast<std::uint32_t>(job.image.size());
    TraceFormat("engine: COM%d open; agent %u bytes, image %u bytes at 0x%08X", job.portNumber,
                static_cast<unsigned>(job.agent.size()), static_cast<unsigned>(report.imageBytes),
                static_cast<unsigned>(job.region.start));
    bool agentRuns = false;
    std::int32_t result =
        StartAgent(session, job.agent, job.region.start, agentCallbacks, report, agentRuns);
    if (result == 0)
        result = WriteFlash(session, job.image, job.region.start, imageCallbacks, report);
    // Refused before the erase: the firmware is intact, so bring the logger back to it.
    if (result != 0 && agentRuns && !report.erasing) session.Restart();
    line->Close();
    return result;
}

std::int32_t OpenFlashEngine::UnloadAgent(FlashHandle agent) {
    return WithRecord(m_agents, agent, [](Agent& a) -> std::int32_t {
        a.bytes.reset();
        return 0;
    });
}

std::int32_t OpenFlashEngine::UnloadImage(FlashHandle download, std::uint32_t index) {
    if (index != 0) return kLoadBadIndex;
    return WithRecord(m_downloads, download, [](Download& d) -> std::int32_t {
        d.image.reset();
        return 0;
    });
}

std::int32_t OpenFlashEngine::DestroyAgentHandle(FlashHandle* agent) {
    if (agent == nullptr) return kLoadBadHandle;
    std::lock_guard lock(m_mutex);
    return m_agents.erase(*agent) ? 0 : kLoadBadHandle;
}

std::int32_t OpenFlashEngine::DestroyDownloadHandle(FlashHandle* download) {
    if (download == nullptr) return kLoadBadHandle;
    std::lock_guard lock(m_mutex);
    return m_downloads.erase(*download) ? 0 : kLoadBadHandle;
}

}  // namespace skylift
