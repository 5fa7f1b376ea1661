#ifndef _WIN32
#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"

namespace skylift::test {

namespace {
constexpr int kStartTimeoutMs = 5000;
constexpr auto kStopGrace = std::chrono::seconds(3);
}  // namespace

SimProcess::SimProcess(const std::string& simPath, const std::vector<std::string>& options) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {simPath};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        DieWithParent();
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(simPath.c_str(), argv.data());
        _exit(127);
    }
    const int forkError = errno;
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + simPath + ": " + std::strerror(forkError));
    }
    m_pid = pid;
    m_stdout = out[0];

    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd p = {m_stdout, POLLIN, 0};
        char c = 0;
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            ::read(m_stdout, &c, 1) != 1) {
            Stop();
            throw std::runtime_error("skylift-sim printed no device path");
        }
        line += c;
    }
    line.pop_back();
    m_devicePath = line;
}

SimProcess::~SimProcess() { Stop(); }

int SimProcess::Stop() {
    if (m_pid < 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    if (m_stdout >= 0) ::close(m_stdout);
    m_stdout = -1;
    return status;
}

}  // namespace skylift::test
#endif
