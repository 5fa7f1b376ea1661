#include "cli/batch_child.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace skylift::cli {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

bool OpenPipe(Pipe& pipe) {
    int ends[2];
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
    if (fd == target) {
        const int flags = ::fcntl(fd, F_GETFD);
        return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    }
    return ::dup2(fd, target) == target;
}

}  // namespace

std::optional<ChildProcess> StartChild(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       std::string& error) {
    std::array<Pipe, 3> pipes;
    for (Pipe& pipe : pipes) {
        if (!OpenPipe(pipe)) {
            error = std::string("no pipe: ") + std::strerror(errno);
            for (Pipe& opened : pipes) {
                Close(opened.read);
                Close(opened.write);
            }
            return std::nullopt;
        }
    }
    // Built before the fork: the child may not allocate.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // Unblocked by the child's stop guard: a stop passed on earlier waits for it.
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
        ::sigprocmask(SIG_BLOCK, &stops, nullptr);
        const int input = ::open("/dev/null", O_RDONLY);
        const bool moved =
            input >= 0 && MoveTo(input, STDIN_FILENO) && MoveTo(pipes[0].write, STDOUT_FILENO) &&
            MoveTo(pipes[1].write, STDERR_FILENO) && MoveTo(pipes[2].write, kChildStatusFd);
        if (moved) ::execv(program.c_str(), argv.data());
        static constexpr char kFailed[] = "skylift: the batch could not start its child\n";
        const ssize_t ignored = ::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
        (void)ignored;
        ::_exit(127);
    }
    for (Pipe& pipe : pipes) Close(pipe.write);
    if (pid < 0) {
        error = std::string("no process: ") + std::strerror(errno);
        for (Pipe& pipe : pipes) Close(pipe.read);
        return std::nullopt;
    }
    return ChildProcess{pid, pipes[0].read, pipes[1].read, pipes[2].read};
}

std::string OwnProgramPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "/proc/self/exe";
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace skylift::cli
