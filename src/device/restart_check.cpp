#include "device/restart_check.h"

#include <algorithm>
#include <vector>

#include "device/sentence_assembler.h"
#include "device/sentences.h"
#include "tool/logger_sentences.h"

namespace skylift {

namespace {

constexpr std::uint32_t kPollMs = 100;
constexpr std::uint32_t kAskAgainMs = 2000;
constexpr int kMaxQueries = 3;

bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7E && c != ',' && c != '*'; });
}

// Counts the wait down in steps of the clock, whatever the listening does.
class WaitBudget {
  public:
    WaitBudget(Clock& clock, std::uint32_t total, const std::function<void(std::uint32_t)>& shown)
        : m_clock(clock), m_left(total), m_shown(shown) {}

    std::uint32_t Left() const { return m_left; }
    void Sleep(std::uint32_t ms) {
        ms = std::min(ms, m_left);
        if (ms == 0) return;
        m_clock.SleepMs(ms);
        m_left -= ms;
        const std::uint32_t seconds = (m_left + 999) / 1000;
        if (m_shown && seconds != m_lastShown) {
            m_lastShown = seconds;
            m_shown(seconds);
        }
    }

  private:
    Clock& m_clock;
    std::uint32_t m_left;
    const std::function<void(std::uint32_t)>& m_shown;
    std::uint32_t m_lastShown = ~0u;
};

}  // namespace

std::optional<FirmwareRelease> ParseReleaseReply(std::string_view body) {
    constexpr std::string_view kTag = "PMTK705,";
    if (body.substr(0, kTag.size()) != kTag) return std::nullopt;
    const auto fields = SentenceFields(body.substr(kTag.size()));
    if (fields.size() < 2 || fields.size() > 4 || fields[0].empty()) return std::nullopt;
    for (auto field : fields)
        if (!Printable(field)) return std::nullopt;
    FirmwareRelease release;
    release.release = fields[0];
    release.buildId = fields[1];
    if (fields.size() > 2) release.model = fields[2];
    if (fields.size() > 3) release.sdk = fields[3];
    return release;
}

std::string DescribeRelease(const FirmwareRelease& release) {
    std::string text = release.release;
    std::string details;
    if (!release.buildId.empty()) details += "build " + release.buildId;
    if (!release.model.empty())
        details += (details.empty() ? "" : ", ") + ("model " + release.model);
    if (!release.sdk.empty()) details += (details.empty() ? "" : ", ") + ("SDK " + release.sdk);
    if (!details.empty()) text += " (" + details + ")";
    return text;
}

RestartReport ListenForRestart(SerialPortApi& serial, const std::string& portName,
                               std::uint32_t baud, Clock& clock, std::uint32_t waitMs,
                               const std::function<void(std::uint32_t)>& secondsLeft) {
    RestartReport report;
    WaitBudget budget(clock, waitMs, secondsLeft);

    PortHandle port = kInvalidPortHandle;
    while (budget.Left() > 0) {
        port = serial.Open(portName);
        if (port != kInvalidPortHandle) break;
        budget.Sleep(kPollMs);
    }
    if (port != kInvalidPortHandle) {
        serial.ConfigureLine(port, baud);
        serial.SetNonWaitingTimeouts(port);
        SentenceAssembler lines;
        int queries = 0;
        std::uint32_t sinceQuery = 0;
        while (budget.Left() > 0 && !report.release) {
            budget.Sleep(kPollMs);
            sinceQuery += kPollMs;
            const std::span<std::uint8_t> room = lines.Room();
            std::uint32_t got = 0;
            const auto want =
                static_cast<std::uint32_t>(std::min<std::size_t>(room.size(), kReadCount));
            if (!serial.Read(port, room.data(), want, &got)) got = 0;
            lines.Commit(std::min(got, want));
            while (const auto line = lines.Next()) {
                if (line->overlong) continue;
                const auto body = CheckedSentenceBodyAfterNoise(line->text);
                if (!body) continue;
                report.spoke = true;
                if (auto release = ParseReleaseReply(*body)) report.release = std::move(release);
            }
            if (report.spoke && !report.release && queries < kMaxQueries &&
                (queries == 0 || sinceQuery >= kAskAgainMs)) {
                std::uint32_t written = 0;
                serial.Write(port, kReleaseQuery.Bytes(), kReleaseQuery.Size(), &written);
                ++queries;
                sinceQuery = 0;
            }
        }
        serial.Purge(port);
        serial.Close(port);
    }
    // The rest of the wait: the logger may still be tidying its memory.
    budget.Sleep(budget.Left());
    return report;
}

}  // namespace skylift
