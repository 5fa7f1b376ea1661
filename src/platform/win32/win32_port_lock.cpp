#include <windows.h>

#include "framework/trace.h"
#include "platform/port_lock.h"
#include "ports/logger_port.h"

namespace skylift {

namespace {

// The mutex is a marker: it exists while a handle to it is open, so it needs
// no owning thread (the dialog takes it on one thread and its worker ends on another).
class NamedMutexLock final : public PortLock {
  public:
    explicit NamedMutexLock(HANDLE mutex) : m_mutex(mutex) {}
    ~NamedMutexLock() override {
        if (m_mutex != nullptr) CloseHandle(m_mutex);
    }

  private:
    HANDLE m_mutex;
};

}  // namespace

std::unique_ptr<PortLock> LockLoggerPort(const std::string& port, std::string* holder) {
    const std::string name = "Local\\Skylift.Port." + std::string(PortNameInOpenName(port));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        Trace("port lock: " + name +
              " cannot be made; the port is held only while each step "
              "has it open");
        return std::make_unique<NamedMutexLock>(nullptr);
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        if (holder) *holder = "another Skylift update or track-log save";
        return nullptr;
    }
    return std::make_unique<NamedMutexLock>(mutex);
}

}  // namespace skylift
