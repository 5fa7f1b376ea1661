#ifndef _WIN32
// The UUCP lock of the logger's port: taken, refused while its holder lives,
// taken over from a holder that is gone, and removed again.
#include "platform/port_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/file_utils.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

struct LockRig {
    std::string device = "/dev/skylift-lock-test-" + std::to_string(getpid());
    fs::path file = fs::path("/var/lock") / ("LCK..skylift-lock-test-" + std::to_string(getpid()));

    ~LockRig() { fs::remove(file); }
    void WriteHolder(int pid) const {
        std::ofstream(file) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
    }
};

// A process id that no process has any more.
int GonePid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(PortLock, TakenInTheUucpFormAndRemovedAfter) {
    if (access("/var/lock", W_OK) != 0) GTEST_SKIP() << "/var/lock is not writable here";
    LockRig rig;
    {
        std::string holder;
        auto lock = LockLoggerPort(rig.device, &holder);
        ASSERT_TRUE(lock);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
        EXPECT_EQ(ReadFileBytes(rig.file), std::string(expected));
        // This process again (the log saved before the update): no conflict, no removal.
        auto again = LockLoggerPort(rig.device, &holder);
        ASSERT_TRUE(again);
        again.reset();
        EXPECT_TRUE(fs::exists(rig.file));
    }
    EXPECT_FALSE(fs::exists(rig.file));
}

TEST(PortLock, ALiveHolderIsNamedAndAGoneOneIsTakenOver) {
    if (access("/var/lock", W_OK) != 0) GTEST_SKIP() << "/var/lock is not writable here";
    LockRig rig;
    rig.WriteHolder(1);  // init lives as long as the system
    std::string holder;
    EXPECT_FALSE(LockLoggerPort(rig.device, &holder));
    EXPECT_NE(holder.find("process 1"), std::string::npos) << holder;

    rig.WriteHolder(GonePid());
    auto lock = LockLoggerPort(rig.device, &holder);
    ASSERT_TRUE(lock);
    EXPECT_NE(ReadFileBytes(rig.file)->find(std::to_string(getpid())), std::string::npos);
}

}  // namespace
}  // namespace skylift::test
#endif
