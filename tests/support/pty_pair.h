#pragma once
// A pseudo-terminal pair held by the test, closed at its end: a serial device
// that never answers (POSIX; Linux tests only).

#include <pty.h>
#include <unistd.h>

#include <string>

namespace skylift::test {

class PtyPair {
  public:
    PtyPair() {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) m_name = name;
    }
    ~PtyPair() {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The device path of the slave side; empty when openpty failed.
    const std::string& name() const { return m_name; }

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

}  // namespace skylift::test
