// The question the update asks on a terminal about a logger that does not tell
// its address: Ctrl-C there ends the update at once, nothing written, the
// logger's port free again.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sim_test_files.h"
#include "support/file_utils.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// skylift on a pseudo-terminal, as an owner runs it: input and output are the terminal.
class OnATerminal {
  public:
    explicit OnATerminal(const std::vector<std::string>& arguments) {
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            DieWithParent();
            std::vector<std::string> words{SKYLIFT_CLI_PATH};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (auto& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            ::setenv("SKYLIFT_LOCK_FOLDER", TestLockFolder().c_str(), 1);
            ::unsetenv("SKYLIFT_PORTS");
            ::execv(SKYLIFT_CLI_PATH, argv.data());
            ::_exit(127);
        }
    }
    ~OnATerminal() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) ::close(m_master);
    }
    bool Started() const { return m_pid > 0; }

    // Reads what it shows until text appears (true) or the program ends or the time is up.
    bool WaitFor(const std::string& text, std::chrono::seconds most) {
        const auto deadline = SteadyClock::now() + most;
        while (m_shown.find(text) == std::string::npos) {
            if (SteadyClock::now() > deadline || !ReadSome()) return false;
        }
        return true;
    }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // Its exit code once it ended within most; -1 otherwise.
    int Ended(std::chrono::seconds most) {
        const auto deadline = SteadyClock::now() + most;
        while (SteadyClock::now() < deadline) {
            int status = 0;
            ReadSome();
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                while (ReadSome()) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }
    const std::string& Shown() const { return m_shown; }

  private:
    bool ReadSome() {
        pollfd ready{m_master, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) return !m_ended;
        char buffer[512];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0) return false;
        m_shown.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int m_master = -1;
    pid_t m_pid = -1;
    bool m_ended = false;
    std::string m_shown;
};

TEST(QuestionOnATerminal, CtrlCAtTheQuestionEndsTheUpdateAtOnceWithThePortFree) {
    TempDir dir;
    ASSERT_TRUE(WriteSimTestFiles(dir.path(), "5000"));
    const std::string settings = (dir.path() / "settings").string();
    // One logger met here, its bridge without a serial number: the last address
    // is offered to a silent one, and the owner is asked.
    {
        SimProcess telling(SKYLIFT_SIM_PATH, {"--quiet", "--address", "0A1B2C3D4E5F"});
        const ProgramResult set = RunProgram(SKYLIFT_CLI_PATH,
                                             {"address", "--port", telling.DevicePath(), "--set",
                                              "0A1B2C3D4E5F", "--settings", settings},
                                             60, {"SKYLIFT_PORTS="});
        ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
    }
    const std::string log = (dir.path() / "sim.log").string();
    SimProcess silent(SKYLIFT_SIM_PATH, {"--quiet", "--no-answer", "--log", log});
    std::string device = fs::canonical(silent.DevicePath()).string().substr(5);
    std::replace(device.begin(), device.end(), '/', '_');
    const fs::path lockFile = fs::path(TestLockFolder()) / ("LCK.." + device);

    OnATerminal update({"update", (dir.path() / "test-image.bin").string(), "--port",
                        silent.DevicePath(), "--agent", (dir.path() / "DA_MT3329_SIM.bin").string(),
                        "--scatter", (dir.path() / "scat.txt").string(), "--settings", settings});
    ASSERT_TRUE(update.Started());
    ASSERT_TRUE(update.WaitFor("[y/N]", std::chrono::seconds(60))) << update.Shown();
    EXPECT_TRUE(fs::exists(lockFile)) << "held while the owner is asked";
    const auto asked = SteadyClock::now();
    update.Signal(SIGINT);
    const int code = update.Ended(std::chrono::seconds(20));
    EXPECT_EQ(code, 130) << update.Shown();
    EXPECT_LT(SteadyClock::now() - asked, std::chrono::seconds(3))
        << "at once, not at the next Enter";
    EXPECT_NE(update.Shown().find("stopped before the flash began"), std::string::npos)
        << update.Shown();
    EXPECT_FALSE(fs::exists(lockFile));
    silent.Stop();
    EXPECT_EQ(ReadFileBytes(log).value_or("").find("PMTK392"), std::string::npos);
}

}  // namespace
}  // namespace skylift::test
