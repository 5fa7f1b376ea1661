#include "cli/batch_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>

#include "cli/batch_child.h"
#include "cli/batch_status.h"
#include "cli/batch_table.h"
#include "cli/batch_verdict.h"
#include "cli/exit_codes.h"
#include "cli/terminal_style.h"
#include "framework/stop_request.h"

namespace skylift::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Child output lines longer than this are carried in pieces.
constexpr std::size_t kMaxOutputLine = 4096;
// On a terminal, what a child wrote to its standard output is kept to be shown
// if it did not succeed; this much of it, the latest.
constexpr std::size_t kKeptOutput = 64 * 1024;
constexpr int kPollMs = 200;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

struct Running {
    BatchLogger logger;
    ChildProcess child;
    Clock::time_point started;
    LineSplitter outLines{kMaxOutputLine, false};
    LineSplitter errLines{kMaxOutputLine, false};
    LineSplitter statusLines{kMaxStatusLine, true};
    std::string keptOutput;
};

class BatchScreen {
  public:
    BatchScreen(std::vector<Running>& children, std::FILE* out, std::FILE* err)
        : m_children(children),
          m_out(out),
          m_err(err),
          m_terminal(TerminalStyle(out).IsTerminal()) {}

    void OutLine(Running& child, std::string_view line) {
        if (!m_terminal) {
            Line(m_out, child, line);
            return;
        }
        child.keptOutput.append(line).push_back('\n');
        if (child.keptOutput.size() > kKeptOutput)
            child.keptOutput.erase(0, child.keptOutput.size() - kKeptOutput);
    }
    void ErrLine(Running& child, std::string_view line) {
        ClearBlock();
        Line(m_err, child, line);
        Draw(true);
    }
    void Draw(bool now) {
        if (!m_terminal) return;
        const auto time = Clock::now();
        if (!now && time - m_lastDraw < kRedrawEvery) {
            m_pending = true;
            return;
        }
        m_lastDraw = time;
        m_pending = false;
        if (m_drawn > 0) std::fprintf(m_out, "\x1b[%zuA", m_drawn);
        for (const Running& child : m_children)
            std::fprintf(m_out, "\r\x1b[K%s\n", FormatProgressLine(child.logger).c_str());
        m_drawn = m_children.size();
        std::fflush(m_out);
    }
    void DrawPending() {
        if (m_pending) Draw(false);
    }
    // What the children that did not succeed wrote, after the table.
    void KeptOutputOfFailures() {
        if (!m_terminal) return;
        for (Running& child : m_children) {
            if (child.logger.exitCode == kExitSuccess || child.keptOutput.empty()) continue;
            std::string_view rest = child.keptOutput;
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                Line(m_out, child, rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            }
        }
    }

  private:
    void ClearBlock() {
        if (!m_terminal || m_drawn == 0) return;
        std::fprintf(m_out, "\x1b[%zuA\r\x1b[J", m_drawn);
        std::fflush(m_out);
        m_drawn = 0;
    }
    static void Line(std::FILE* stream, const Running& child, std::string_view line) {
        // One write per line, so lines of several children never mix.
        std::string whole = child.logger.port + ": ";
        whole.append(line).push_back('\n');
        std::fwrite(whole.data(), 1, whole.size(), stream);
        std::fflush(stream);
    }

    std::vector<Running>& m_children;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_terminal;
    std::size_t m_drawn = 0;
    bool m_pending = false;
    Clock::time_point m_lastDraw;
};

// Reads what is there on fd; closes it at its end.
void Drain(int& fd, LineSplitter& lines, const std::function<void(std::string_view)>& onLine) {
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        lines.Add(buffer, static_cast<std::size_t>(got), onLine);
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    lines.Finish(onLine);
    ::close(fd);
    fd = -1;
}

bool Open(const ChildProcess& child) {
    return child.out >= 0 || child.err >= 0 || child.status >= 0;
}

// Waits for a child whose pipes all ended: its exit code, or kExitKilled.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return kExitKilled;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return kExitKilled;
}

}  // namespace

int RunBatchJobs(const std::vector<BatchJob>& jobs, std::FILE* out, std::FILE* err) {
    const std::string program = OwnProgramPath();
    std::vector<Running> children(jobs.size());
    BatchScreen screen(children, out, err);
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        Running& child = children[index];
        child.logger.port = jobs[index].port;
        child.started = Clock::now();
        std::string error;
        if (auto started = StartChild(program, jobs[index].arguments, error)) {
            child.child = *started;
        } else {
            std::fprintf(err, "skylift: %s: %s\n", jobs[index].port.c_str(), error.c_str());
            child.logger.exitCode = kExitSoftware;
        }
    }
    screen.Draw(true);

    bool stopPassedOn = false;
    for (;;) {
        if (StopRequested() && !stopPassedOn) {
            stopPassedOn = true;
            for (const Running& child : children)
                if (!child.logger.exitCode && child.child.pid > 0) ::kill(child.child.pid, SIGINT);
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<Running*, int*>> owners;
        for (Running& child : children) {
            for (int* fd : {&child.child.out, &child.child.err, &child.child.status}) {
                if (*fd < 0) continue;
                fds.push_back({*fd, POLLIN, 0});
                owners.emplace_back(&child, fd);
            }
        }
        if (fds.empty()) break;
        const int ready = ::poll(fds.data(), fds.size(), kPollMs);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t at = 0; ready > 0 && at < fds.size(); ++at) {
            if (fds[at].revents == 0) continue;
            Running& child = *owners[at].first;
            int& fd = *owners[at].second;
            if (&fd == &child.child.out) {
                Drain(fd, child.outLines,
                      [&](std::string_view line) { screen.OutLine(child, line); });
            } else if (&fd == &child.child.err) {
                Drain(fd, child.errLines,
                      [&](std::string_view line) { screen.ErrLine(child, line); });
            } else {
                Drain(fd, child.statusLines, [&](std::string_view line) {
                    if (const auto field = ParseStatusLine(line)) child.logger.Apply(*field);
                    screen.Draw(false);
                });
            }
            if (!Open(child.child) && child.child.pid > 0) {
                child.logger.exitCode = Reap(child.child.pid);
                child.logger.seconds =
                    std::chrono::duration<double>(Clock::now() - child.started).count();
                child.child.pid = -1;
                screen.Draw(true);
            }
        }
        screen.DrawPending();
    }
    // Never a child left behind, whatever ended the loop.
    for (Running& child : children) {
        if (child.child.pid <= 0) continue;
        for (int* fd : {&child.child.out, &child.child.err, &child.child.status})
            if (*fd >= 0) ::close(*fd), *fd = -1;
        child.logger.exitCode = Reap(child.child.pid);
        child.logger.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    }
    screen.Draw(true);

    std::vector<int> codes;
    for (const Running& child : children)
        codes.push_back(child.logger.exitCode.value_or(kExitSoftware));
    std::vector<BatchLogger> loggers;
    for (const Running& child : children) loggers.push_back(child.logger);
    std::fprintf(out, "\n%s", FormatBatchTable(loggers).c_str());
    screen.KeptOutputOfFailures();
    const int code = BatchExitCode(codes);
    if (code != kExitSuccess)
        std::fprintf(err, "skylift: not every logger succeeded; the table says which (exit %d)\n",
                     code);
    std::fflush(out);
    return code;
}

}  // namespace skylift::cli
