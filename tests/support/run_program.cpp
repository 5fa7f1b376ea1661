#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace skylift::test {

// One lock folder for every program a test starts: a pseudo-terminal number that
// a logger of another test had, and another program of that test still holds a
// lock on, is free here. Removed when the test ends.
const std::string& TestLockFolder() {
    static const struct Folder {
        std::string path = "/tmp/skylift-test-locks-" + std::to_string(getpid());
        Folder() { mkdir(path.c_str(), 0700); }
        ~Folder() {
            std::error_code code;
            std::filesystem::remove_all(path, code);
        }
    } folder;
    return folder.path;
}

void DieWithParent() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
}

namespace {

// In a child: the environment changes, then path with its arguments.
[[noreturn]] void Exec(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extraEnvironment) {
    DieWithParent();
    std::vector<std::string> argvStrings{path};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("SKYLIFT_LOCK_FOLDER", TestLockFolder().c_str(), 1);
    // Each program its own state unless a test shares one between programs.
    const std::string state = TestLockFolder() + "/state-" + std::to_string(getpid());
    setenv("SKYLIFT_STATE_FOLDER", state.c_str(), 1);
    for (const auto& entry : extraEnvironment) {
        const auto equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        const std::string value = entry.substr(equals + 1);
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    execv(path.c_str(), argv.data());
    _exit(127);
}

// Reads both pipes to their ends (or the deadline), sending the signal to
// target (a pid, or a negative process group) once out shows the text. The
// program pid is waited for; its exit code is the result's.
ProgramResult Collect(pid_t pid, pid_t target, int outFd, int errFd, int timeoutSeconds,
                      const SignalOnOutput& signalOn) {
    ProgramResult result;
    const int outPipe[2] = {outFd, -1};
    const int errPipe[2] = {errFd, -1};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    bool signalled = signalOn.signal == 0;
    std::optional<std::chrono::steady_clock::time_point> signalTime;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            if (target != pid) kill(target, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                if (!signalled && result.out.find(signalOn.text) != std::string::npos) {
                    kill(target, signalOn.signal);
                    signalled = true;
                    signalTime = std::chrono::steady_clock::now();
                }
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (signalTime)
        result.secondsAfterSignal =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *signalTime).count();
    return result;
}

}  // namespace

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds, const std::vector<std::string>& extraEnvironment,
                         const SignalOnOutput& signalOn) {
    TestLockFolder();  // made here, so that this process removes it
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return {};
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        Exec(path, arguments, extraEnvironment);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return {};
    }
    return Collect(pid, pid, outPipe[0], errPipe[0], timeoutSeconds, signalOn);
}

ProgramResult RunProgramThroughTee(const std::string& path,
                                   const std::vector<std::string>& arguments, int timeoutSeconds,
                                   const std::vector<std::string>& extraEnvironment,
                                   const SignalOnOutput& signalOn, const std::string& teeFile) {
    TestLockFolder();
    int outPipe[2], errPipe[2], teePipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return {};
    if (pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(teePipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    // tee leads the group, as the shell makes the pipeline one job.
    const pid_t tee = fork();
    if (tee == 0) {
        setpgid(0, 0);
        dup2(teePipe[0], 0);
        dup2(outPipe[1], 1);
        Exec("/usr/bin/tee", {teeFile}, {});
    }
    if (tee > 0) setpgid(tee, tee);
    const pid_t pid = tee > 0 ? fork() : -1;
    if (pid == 0) {
        setpgid(0, tee);
        dup2(teePipe[1], 1);
        dup2(errPipe[1], 2);
        Exec(path, arguments, extraEnvironment);
    }
    if (pid > 0) setpgid(pid, tee);
    close(teePipe[0]);
    close(teePipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        if (tee > 0) kill(tee, SIGKILL);
        close(outPipe[0]);
        close(errPipe[0]);
        return {};
    }
    ProgramResult result = Collect(pid, -tee, outPipe[0], errPipe[0], timeoutSeconds, signalOn);
    kill(tee, SIGKILL);
    waitpid(tee, nullptr, 0);
    return result;
}

}  // namespace skylift::test
