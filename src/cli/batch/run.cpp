#include "cli/batch/run.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/batch/status.h"
#include "cli/batch/table.h"
#include "cli/batch/verdict.h"
#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/terminal_style.h"
#include "framework/stop_request.h"
#include "platform/platform_set.h"

namespace skylift::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Child output lines longer than this are carried in pieces.
constexpr std::size_t kMaxOutputLine = 4096;
// On a terminal, what a child wrote to its standard output is kept to be shown
// if it did not succeed; this much of it, the latest.
constexpr std::size_t kKeptOutput = 64 * 1024;
// How long the loop waits for the children's bytes before it looks for a stop
// request again (a signal handler cannot wake it).
constexpr auto kStopLookEvery = std::chrono::milliseconds(200);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// Bytes read from the children and not yet shown; their readers wait beyond it.
constexpr std::size_t kMostQueued = 1024 * 1024;

struct Running {
    BatchLogger logger;
    std::unique_ptr<ChildProcess> child;
    std::size_t openStreams = 0;
    SteadyClock::time_point started;
    LineSplitter outLines{kMaxOutputLine, false};
    LineSplitter errLines{kMaxOutputLine, false};
    LineSplitter statusLines{kMaxStatusLine, true};
    std::string keptOutput;
    // --json: all the child wrote to its standard output, up to kKeptOutput.
    bool keepsReport = false;
    std::string report;
};

class BatchScreen {
  public:
    BatchScreen(std::vector<Running>& children, std::FILE* out, std::FILE* err)
        : m_children(children),
          m_out(out),
          m_err(err),
          m_terminal(TerminalStyle(out).IsTerminal() && CanRedrawInPlace(out)) {}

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
        const auto time = SteadyClock::now();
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
    SteadyClock::time_point m_lastDraw;
};

// Some bytes of one child's stream; none at the stream's end.
struct Piece {
    std::size_t child = 0;
    ChildStream stream = ChildStream::kOut;
    std::string bytes;
};

// What the reader threads hand the loop, in the order read.
class PieceQueue {
  public:
    void Push(Piece piece) {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_bytes < kMostQueued; });
        m_bytes += piece.bytes.size();
        m_pieces.push_back(std::move(piece));
        m_ready.notify_one();
    }
    // All there is, waiting at most this long for the first.
    std::deque<Piece> Take(std::chrono::milliseconds most) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, most, [&] { return !m_pieces.empty(); });
        m_bytes = 0;
        m_room.notify_all();
        return std::exchange(m_pieces, {});
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<Piece> m_pieces;
    std::size_t m_bytes = 0;
};

// One stream of one child, read to its end.
void ReadStream(ChildProcess& child, std::size_t index, ChildStream stream, PieceQueue& queue) {
    char buffer[4096];
    for (;;) {
        const std::size_t got = child.Read(stream, buffer, sizeof buffer);
        queue.Push({index, stream, std::string(buffer, got)});
        if (got == 0) return;
    }
}

// A Windows child's text output ends its lines with "\r\n"; the batch writes
// its own line ends.
std::string_view WithoutReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A piece's whole lines to where its stream goes; the rest at the stream's end.
void Carry(Running& child, const Piece& piece, BatchScreen& screen) {
    if (piece.stream == ChildStream::kOut && child.keepsReport) {
        // Longer than any report: not one, and never kept whole.
        if (child.report.size() <= kKeptOutput)
            child.report.append(piece.bytes, 0, kKeptOutput + 1 - child.report.size());
        return;
    }
    LineSplitter* lines = &child.statusLines;
    std::function<void(std::string_view)> onLine = [&](std::string_view line) {
        if (const auto field = ParseStatusLine(line)) child.logger.Apply(*field);
        screen.Draw(false);
    };
    if (piece.stream == ChildStream::kOut) {
        lines = &child.outLines;
        onLine = [&](std::string_view line) { screen.OutLine(child, WithoutReturn(line)); };
    } else if (piece.stream == ChildStream::kErr) {
        lines = &child.errLines;
        onLine = [&](std::string_view line) { screen.ErrLine(child, WithoutReturn(line)); };
    }
    if (piece.bytes.empty())
        lines->Finish(onLine);
    else
        lines->Add(piece.bytes.data(), piece.bytes.size(), onLine);
}

// Loggers telling one address (a clone leaves that behind) are marked "(shared)"
// in the table; the ports of each such group, "P, Q".
std::vector<std::string> MarkSharedAddresses(std::vector<BatchLogger>& loggers) {
    std::vector<std::string> groups;
    std::vector<bool> marked(loggers.size(), false);
    for (std::size_t first = 0; first < loggers.size(); ++first) {
        if (marked[first] || loggers[first].address.empty()) continue;
        std::string ports = loggers[first].port;
        const std::string address = loggers[first].address;
        for (std::size_t other = first + 1; other < loggers.size(); ++other) {
            if (loggers[other].address != address) continue;
            marked[first] = marked[other] = true;
            ports += ", " + loggers[other].port;
            loggers[other].address += " (shared)";
        }
        if (!marked[first]) continue;
        loggers[first].address += " (shared)";
        groups.push_back(ports);
    }
    return groups;
}

// The child's report: one line holding one object, as the child prints it.
// Anything else (a child that died first, or wrote more) is replaced.
std::string ReportOf(const Running& child, const BatchJob& job) {
    std::string_view text = child.report;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const bool oneObject = text.size() >= 2 && text.front() == '{' && text.back() == '}' &&
                           text.find_first_of("\r\n") == std::string_view::npos;
    if (oneObject) return std::string(text);
    JsonObject made;
    made.String("command", job.arguments.empty() ? "" : job.arguments.front())
        .String("port", job.port)
        .String("verdict", "no-report")
        .Number("exit_code", child.logger.exitCode.value_or(kExitSoftware));
    return made.Text();
}

// Each job's child started, with a reader thread for each of its streams.
void StartChildren(const std::vector<BatchJob>& jobs, const ChildStarter& start, bool keepReports,
                   std::vector<Running>& children, PieceQueue& queue,
                   std::vector<std::thread>& readers, std::FILE* err) {
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        Running& child = children[index];
        child.logger.port = jobs[index].port;
        child.keepsReport = keepReports;
        child.started = SteadyClock::now();
        std::string error;
        child.child = start(jobs[index], error);
        if (!child.child) {
            std::fprintf(err, "skylift: %s: %s\n", jobs[index].port.c_str(), error.c_str());
            child.logger.exitCode = kExitSoftware;
            continue;
        }
        for (const ChildStream stream :
             {ChildStream::kOut, ChildStream::kErr, ChildStream::kStatus}) {
            try {
                readers.emplace_back(ReadStream, std::ref(*child.child), index, stream,
                                     std::ref(queue));
                ++child.openStreams;
            } catch (const std::system_error& failure) {
                // Unread, its pipe fills: the child is stopped while it is still small.
                std::fprintf(err, "skylift: %s: no thread to read it: %s\n",
                             jobs[index].port.c_str(), failure.what());
                child.child->PassStop();
                break;
            }
        }
        if (child.openStreams == 0) child.logger.exitCode = child.child->Wait();
    }
}

// The children's bytes carried to the screen until every stream has ended; a
// stop request passed on to the children once.
void CarryUntilAllEnded(std::vector<Running>& children, PieceQueue& queue, BatchScreen& screen) {
    const auto anyOpen = [&] {
        for (const Running& child : children)
            if (child.openStreams > 0) return true;
        return false;
    };
    bool stopPassedOn = false;
    while (anyOpen()) {
        if (StopRequested() && !stopPassedOn) {
            stopPassedOn = true;
            for (Running& child : children)
                if (child.child && !child.logger.exitCode) child.child->PassStop();
        }
        for (Piece& piece : queue.Take(kStopLookEvery)) {
            Running& child = children[piece.child];
            Carry(child, piece, screen);
            if (!piece.bytes.empty()) continue;
            // Its streams all ended: the child is ending, or has.
            if (--child.openStreams == 0) {
                child.logger.exitCode = child.child->Wait();
                child.logger.seconds =
                    std::chrono::duration<double>(SteadyClock::now() - child.started).count();
                screen.Draw(true);
            }
        }
        screen.DrawPending();
    }
}

// The table, the warnings, the failures' output and the children's reports,
// once all have ended; the batch's exit code.
int ReportEnds(const std::vector<Running>& children, const std::vector<BatchJob>& jobs,
               BatchScreen& screen, std::FILE* out, std::FILE* err,
               std::vector<std::string>* reports) {
    std::vector<int> codes;
    for (const Running& child : children)
        codes.push_back(child.logger.exitCode.value_or(kExitSoftware));
    std::vector<BatchLogger> loggers;
    for (const Running& child : children) loggers.push_back(child.logger);
    const std::vector<std::string> shared = MarkSharedAddresses(loggers);
    std::fprintf(out, "\n%s", FormatBatchTable(loggers).c_str());
    for (const std::string& ports : shared)
        std::fprintf(err,
                     "skylift: warning: the loggers on %s tell the same Bluetooth address; each "
                     "log went to a file of its own\n",
                     ports.c_str());
    screen.KeptOutputOfFailures();
    if (reports != nullptr)
        for (std::size_t index = 0; index < children.size(); ++index)
            reports->push_back(ReportOf(children[index], jobs[index]));
    const int code = BatchExitCode(codes);
    if (code != kExitSuccess)
        std::fprintf(err, "skylift: not every logger succeeded; the table says which (exit %d)\n",
                     code);
    std::fflush(out);
    return code;
}

}  // namespace

int RunBatchJobs(const std::vector<BatchJob>& jobs, std::FILE* out, std::FILE* err,
                 std::vector<std::string>* reports) {
    const std::string program = CurrentProgramPath();
    return RunBatchJobs(
        jobs,
        [&program](const BatchJob& job, std::string& error) {
            return StartChild(program, job.arguments, error);
        },
        out, err, reports);
}

int RunBatchJobs(const std::vector<BatchJob>& jobs, const ChildStarter& start, std::FILE* out,
                 std::FILE* err, std::vector<std::string>* reports) {
    std::vector<Running> children(jobs.size());
    BatchScreen screen(children, out, err);
    PieceQueue queue;
    std::vector<std::thread> readers;
    StartChildren(jobs, start, reports != nullptr, children, queue, readers, err);
    screen.Draw(true);
    CarryUntilAllEnded(children, queue, screen);
    for (std::thread& reader : readers) reader.join();
    screen.Draw(true);
    return ReportEnds(children, jobs, screen, out, err, reports);
}

}  // namespace skylift::cli
