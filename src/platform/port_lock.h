#pragma once
// Holds the logger's port for a whole update or track-log save, between its
// steps too (the port itself still opens and closes step by step), with the
// lock the system's other serial programs honour: on Linux the UUCP lock file
// LCK..<device> in the lock folder, on Windows a named mutex per COM port. A
// second update or save of the same logger is refused and told who holds it.
// One implementation in each platform folder.

#include <memory>
#include <string>

namespace skylift {

class PortLock {
  public:
    virtual ~PortLock() = default;
};

// port: the device path (Linux) or the COMn name (Windows). nullptr, with holder
// saying who holds the port, when someone else does. Where the system offers
// no place for the lock (no writable lock folder) the port is not locked and
// the lock returned holds nothing: the exclusive open of each step still holds.
std::unique_ptr<PortLock> LockLoggerPort(const std::string& port, std::string* holder);

}  // namespace skylift
