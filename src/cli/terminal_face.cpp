#include "cli/terminal_face.h"

#include <algorithm>
#include <cstdlib>

#include "framework/stop_request.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace skylift::cli {

namespace {

constexpr int kBarWidth = 30;

bool Is(const std::string& text, int id) { return text == StringTableText(id); }

// The texts an update ends with, and its failures on the way.
bool IsVerdictOrFailure(const std::string& text) {
    for (const int id :
         {IDS_SUCCESS, IDS_FAILED, IDS_PORT_FAILED, IDS_PORT_IN_USE, IDS_BAD_IMAGE, IDS_NO_IMAGE,
          IDS_ADDRESS_FAILED, IDS_ADDRESS_NOT_RESTORED, IDS_FLASH_LIBRARY_REFUSED})
        if (Is(text, id)) return true;
    return false;
}

std::string FormatRate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    }
    return text;
}

}  // namespace

TerminalFace::TerminalFace(std::FILE* out, TerminalStyle style) : m_out(out), m_style(style) {}

void TerminalFace::SetTransferSizes(std::size_t agentBytes, std::size_t imageBytes) {
    std::lock_guard lock(m_mutex);
    m_agentBytes = agentBytes;
    m_imageBytes = imageBytes;
}

void TerminalFace::OnControlText(int id, const std::string& text) {
    if (id == IDC_STATUS_TEXT) {
        OnStatus(text);
    } else if (id == IDC_PERCENT_TEXT) {
        OnPercent(std::atoi(text.c_str()));
    }
}

void TerminalFace::SetPortFailureReason(std::function<std::string()> reason) {
    std::lock_guard lock(m_mutex);
    m_portFailureReason = std::move(reason);
}

void TerminalFace::SetQuiet(bool quiet) {
    std::lock_guard lock(m_mutex);
    m_quiet = quiet;
}

void TerminalFace::EndLine() {
    std::lock_guard lock(m_mutex);
    if (m_lineOpen) std::fputc('\n', m_out);
    m_lineOpen = false;
    std::fflush(m_out);
}

void TerminalFace::OnStatus(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // The flash callbacks set their text again on every progress step.
    if (text == m_lastStatus) return;
    m_lastStatus = text;
    if (Is(text, IDS_INIT_AGENT) || Is(text, IDS_DOWNLOAD_AGENT)) {
        if (m_phase != Phase::Agent) m_phaseStart = std::chrono::steady_clock::now();
        m_phase = Phase::Agent;
    } else if (Is(text, IDS_INIT_FIRMWARE) || Is(text, IDS_DOWNLOAD_FIRMWARE)) {
        if (m_phase != Phase::Image) m_phaseStart = std::chrono::steady_clock::now();
        m_phase = Phase::Image;
    } else {
        m_phase = Phase::None;
    }
    if (m_phase != Phase::None) m_lastPercent = -1;
    if (m_quiet && !IsVerdictOrFailure(text)) return;
    if (m_lineOpen) std::fputc('\n', m_out);
    m_lineOpen = false;

    std::string shown = text;
    if (Is(text, IDS_SUCCESS)) {
        shown = m_style.Green(text);
    } else if (Is(text, IDS_FAILED) || Is(text, IDS_PORT_FAILED) || Is(text, IDS_ADDRESS_FAILED)) {
        shown = m_style.Red(text);
    }
    std::fprintf(m_out, "%s\n", shown.c_str());
    if (Is(text, IDS_PORT_FAILED) && m_portFailureReason) {
        const std::string reason = m_portFailureReason();
        if (!reason.empty()) std::fprintf(m_out, "  %s\n", reason.c_str());
    }
    std::fflush(m_out);
}

std::string TerminalFace::ProgressLine(int percent) const {
    const int clamped = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    const int filled = clamped * kBarWidth / 100;
    std::string line = "  [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
    char number[16];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    line += number;
    const std::size_t total = m_phase == Phase::Agent ? m_agentBytes : m_imageBytes;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_phaseStart).count();
    if (total > 0 && seconds > 0.05) {
        line += "  " + FormatRate(static_cast<double>(total) * clamped / 100.0 / seconds);
    }
    return line;
}

void TerminalFace::OnPercent(int percent) {
    std::lock_guard lock(m_mutex);
    // A fall (100% back to 0%) is the next stage resetting the bar before its text.
    if (m_phase == Phase::None || percent == m_lastPercent || percent < m_lastPercent) return;
    const int previous = m_lastPercent;
    m_lastPercent = percent;
    if (m_quiet) return;
    if (m_style.IsTerminal()) {
        std::fprintf(m_out, "\r\x1b[K%s", ProgressLine(percent).c_str());
        m_lineOpen = true;
    } else if (previous < 0 || percent / 10 != previous / 10 || percent == 100) {
        // Not a terminal: a line at each tenth keeps logs readable.
        std::fprintf(m_out, "%s\n", ProgressLine(percent).c_str());
    }
    std::fflush(m_out);
}

void TerminalFace::ShowCountdown(std::uint32_t remainingSeconds) {
    std::lock_guard lock(m_mutex);
    if (!m_style.IsTerminal() || m_quiet) return;
    std::fprintf(m_out, "\r\x1b[K  waiting %u s", remainingSeconds);
    m_lineOpen = true;
    std::fflush(m_out);
}

void TerminalFace::EndCountdown() {
    std::lock_guard lock(m_mutex);
    if (!m_style.IsTerminal() || !m_lineOpen) return;
    std::fprintf(m_out, "\r\x1b[K");
    m_lineOpen = false;
    std::fflush(m_out);
}

void CountdownClock::SleepMs(std::uint32_t ms) {
    // A stop that is not held ends the wait at once; the sequence knows what follows.
    constexpr std::uint32_t kStopCheckMs = 50;
    const bool countdown = ms >= 2000;
    std::uint32_t left = ms;
    while (left > 0 && !StopActsNow()) {
        if (countdown) m_face.ShowCountdown((left + 999) / 1000);
        // Wake on whole seconds left, so the count steps evenly.
        std::uint32_t toNextSecond = left % 1000 == 0 ? 1000 : left % 1000;
        while (toNextSecond > 0 && !StopActsNow()) {
            const std::uint32_t step = std::min(toNextSecond, kStopCheckMs);
            const auto start = std::chrono::steady_clock::now();
            m_waits.SleepMs(step);
            // A late wake-up counts, so the steps add up to the time asked, no more.
            const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            const std::uint32_t passed = static_cast<std::uint32_t>(
                std::min<std::int64_t>(std::max<std::int64_t>(step, slept), toNextSecond));
            toNextSecond -= passed;
            left -= passed;
        }
    }
    if (countdown) m_face.EndCountdown();
}

}  // namespace skylift::cli
