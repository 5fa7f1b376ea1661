#pragma once
// The dialog as a terminal shows it: every status text on its own line, a live
// progress bar with percent and speed while the flash runs, and a countdown
// during the long fixed waits.

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "cli/terminal_style.h"
#include "framework/clock.h"

namespace skylift::cli {

class TerminalFace {
  public:
    TerminalFace(std::FILE* out, TerminalStyle style);

    // Sizes that turn the percentages into a speed.
    void SetTransferSizes(std::size_t agentBytes, std::size_t imageBytes);

    // Called with every text a control of the dialog receives.
    void OnControlText(int id, const std::string& text);

    // The countdown of a fixed wait: shown on a terminal only.
    void ShowCountdown(std::uint32_t remainingSeconds);
    void EndCountdown();

    // Asked, when the port could not be opened, why: its answer (if any) follows
    // the status line.
    void SetPortFailureReason(std::function<std::string()> reason);

    // For scripts: only the verdict and the failures are shown, no progress,
    // countdown or passing status.
    void SetQuiet(bool quiet);

    // Ends an open line so that what follows starts on a fresh one.
    void EndLine();

  private:
    enum class Phase { None, Agent, Image };
    void OnStatus(const std::string& text);
    void OnPercent(int percent);
    std::string ProgressLine(int percent) const;

    std::FILE* m_out;
    TerminalStyle m_style;
    mutable std::mutex m_mutex;
    std::string m_lastStatus;
    bool m_lineOpen = false;
    bool m_quiet = false;
    Phase m_phase = Phase::None;
    std::size_t m_agentBytes = 0;
    std::size_t m_imageBytes = 0;
    int m_lastPercent = -1;
    std::chrono::steady_clock::time_point m_phaseStart;
    std::function<std::string()> m_portFailureReason;
};

// Each wait through waits (the system's clock in the program) in short steps,
// so that a stop ends it, with a countdown on the face for waits of two seconds
// or more.
class CountdownClock : public Clock {
  public:
    CountdownClock(TerminalFace& face, Clock& waits) : m_face(face), m_waits(waits) {}
    void SleepMs(std::uint32_t ms) override;

  private:
    TerminalFace& m_face;
    Clock& m_waits;
};

}  // namespace skylift::cli
