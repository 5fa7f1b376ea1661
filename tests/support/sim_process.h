#pragma once
// Runs skylift-sim for a test: starts it with options, reads the device path it
// prints, and stops it (SIGTERM, then SIGKILL) when the test is done.

#include <string>
#include <vector>

namespace skylift::test {

class SimProcess {
  public:
    // Starts the simulator at simPath with these options; throws std::runtime_error
    // when it does not start or prints no path within a few seconds.
    SimProcess(const std::string& simPath, const std::vector<std::string>& options);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal that the simulated logger serves.
    const std::string& DevicePath() const { return m_devicePath; }

    // Stops it now; the exit status (as waitpid gives it), or -1.
    int Stop();

  private:
    int m_pid = -1;
    int m_stdout = -1;
    std::string m_devicePath;
};

}  // namespace skylift::test
