/*
 * Runs a batch's children on POSIX systems: pipes are opened, a fork execs the program with their
 * write ends as its output, error and status descriptors, and the parent keeps the read ends in an
 * object it reads, signals and reaps. A stream ends only when every copy of its write end is
 * closed, so both sides take care which descriptors stay open. Readers drain the streams first,
 * then the child is waited for. The private folder and the child's opening of its status channel
 * are here too.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/batch/child.h"
#include "cli/batch/verdict.h"

namespace skylift::cli {

namespace {

// The descriptor the child's status channel is on (its --status-fd).
constexpr int kChildStatusFd = 3;

// -1 marks an end that is not open, so a half-filled set of pipes can be closed without tracking
// how far opening got.
struct Pipe {
    int read = -1;
    int write = -1;
};

bool OpenPipe(Pipe& pipe) {
    int ends[2];
    // Close-on-exec from birth keeps these ends out of children started later; a sibling holding a
    // write end would keep this pipe from ending.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    pipe.read = ends[0];
    pipe.write = ends[1];
    return true;
}

void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the child, between fork and exec: only async-signal-safe calls. The
// descriptor ends up at target and open across exec.
bool MoveTo(int fd, int target) {
    // dup2 clears close-on-exec on the copy it makes, but does nothing when both numbers are
    // equal, so there the flag is cleared by hand.
    if (fd == target) {
        const int flags = ::fcntl(fd, F_GETFD);
        return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    }
    return ::dup2(fd, target) == target;
}

class PosixChild final : public ChildProcess {
  public:
    PosixChild(pid_t pid, const std::array<int, kChildStreams>& reads)
        : m_pid(pid), m_reads(reads) {}
    ~PosixChild() override {
        for (int& fd : m_reads) Close(fd);
    }

    std::size_t Read(ChildStream stream, char* buffer, std::size_t size) override {
        const int fd = m_reads[static_cast<std::size_t>(stream)];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            // A signal that interrupts the read is no end of the stream; other errors are reported
            // as one, so the reader stops.
            if (errno != EINTR) return 0;
        }
    }

    int Wait() override {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0)
            if (errno != EINTR) return kExitKilled;
        // Once reaped, the pid may be given to another process; PassStop must not signal it.
        m_pid = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return kExitKilled;
    }

    void PassStop() override {
        // The check also matters because kill with -1 would signal every process this one may.
        if (m_pid > 0) ::kill(m_pid, SIGINT);
    }

  private:
    pid_t m_pid;
    std::array<int, kChildStreams> m_reads;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         std::string& error) {
    std::array<Pipe, kChildStreams> pipes;
    for (Pipe& pipe : pipes) {
        if (!OpenPipe(pipe)) {
            error = std::string("no pipe: ") + std::strerror(errno);
            for (Pipe& opened : pipes) {
                Close(opened.read);
                Close(opened.write);
            }
            return nullptr;
        }
    }
    // Built before the fork: the child may not allocate.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--status-fd", std::to_string(kChildStatusFd)});
    std::vector<char*> argv;
    // The pointers lead into words, which must not change or go away before the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // A process group of its own: the terminal's signals reach only the
        // batch, which passes them on.
        ::setpgid(0, 0);
        // Unblocked by the child's stop guard: a stop passed on earlier waits for it.
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
        ::sigprocmask(SIG_BLOCK, &stops, nullptr);
        const int input = ::open("/dev/null", O_RDONLY);
        // The pipes are in ChildStream's order: output 0, error 1, status 2.
        const bool moved =
            input >= 0 && MoveTo(input, STDIN_FILENO) && MoveTo(pipes[0].write, STDOUT_FILENO) &&
            MoveTo(pipes[1].write, STDERR_FILENO) && MoveTo(pipes[2].write, kChildStatusFd);
        // execv returns only on failure; the parent then sees exit code 127 from Wait, not an
        // error from StartChild.
        if (moved) ::execv(program.c_str(), argv.data());
        static constexpr char kFailed[] = "skylift: the batch could not start its child\n";
        const ssize_t ignored = ::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
        (void)ignored;
        ::_exit(127);
    }
    // Were the parent to keep a write end, Read would never return 0.
    for (Pipe& pipe : pipes) Close(pipe.write);
    if (pid < 0) {
        error = std::string("no process: ") + std::strerror(errno);
        for (Pipe& pipe : pipes) Close(pipe.read);
        return nullptr;
    }
    return std::make_unique<PosixChild>(
        pid, std::array<int, kChildStreams>{pipes[0].read, pipes[1].read, pipes[2].read});
}

std::optional<std::string> MakePrivateFolder(std::string& error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/skylift-batch-XXXXXX";
    // mkdtemp makes it 0700 and never takes a folder that is already there.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = pattern + ": " + std::error_code(errno, std::generic_category()).message();
        return std::nullopt;
    }
    return pattern;
}

bool CanRedrawInPlace(std::FILE*) { return true; }

bool OpenStatusChannel(int value, std::FILE*& stream, std::FILE* err) {
    if (value < 0) return true;
    // Descriptors 0 to 2 are the standard streams, so --status-fd 2 is refused even when open. The
    // caller passes stream as nullptr: still null afterwards means failure.
    if (value > 2 && ::fcntl(value, F_GETFD) >= 0) stream = ::fdopen(value, "w");
    if (stream == nullptr) std::fprintf(err, "skylift: --status-fd %d is not open\n", value);
    return stream != nullptr;
}

}  // namespace skylift::cli
