#include "cli/stop_signals.h"

#include <atomic>

#include "cli/stop_signals_platform.h"

namespace skylift::cli {

namespace {

constexpr char kHeld[] =
    "\nskylift: the flash must finish: stopping now would leave the logger without firmware\n";
constexpr char kFinished[] =
    "\nskylift: stopping: the flash has finished; the remaining waits are skipped\n";

// The guard's own text for a stop that acts at once, and how deep guards nest.
std::atomic<const char*> g_stopText{nullptr};
int g_depth = 0;

}  // namespace

const char* CurrentStopAnswer() {
    const char* text = g_stopText.load();
    return StopAnswer(CurrentStopPhase(), text != nullptr ? text : "\nskylift: stopping\n");
}

const char* StopAnswer(StopPhase phase, const char* stopText) {
    switch (phase) {
        case StopPhase::kHeld:
            return kHeld;
        case StopPhase::kFinished:
            return kFinished;
        case StopPhase::kFree:
            break;
    }
    return stopText;
}

StopSignals::StopSignals(const char* stopText) : m_previousText(g_stopText.load()) {
    g_stopText.store(stopText);
    if (g_depth++ > 0) return;
    ClearStopRequest();
    ResetStopPhase();
    InstallStopHandlers();
}

StopSignals::~StopSignals() {
    g_stopText.store(m_previousText);
    if (--g_depth > 0) return;
    ResetStopPhase();
    RemoveStopHandlers();
}

}  // namespace skylift::cli
