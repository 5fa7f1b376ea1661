#pragma once
// Owners of what the enumeration strategies take from the system, so that every
// path out of a strategy, a throw included, gives it back.

#include "ports/port_platform.h"

namespace skylift {

class DeviceSetGuard {
  public:
    DeviceSetGuard(WindowsPortCalls& platform, DeviceSet set) : m_platform(platform), m_set(set) {}
    ~DeviceSetGuard() {
        if (m_set != kInvalidDeviceSet) m_platform.DestroyDeviceSet(m_set);
    }
    DeviceSetGuard(const DeviceSetGuard&) = delete;
    DeviceSetGuard& operator=(const DeviceSetGuard&) = delete;

    bool Valid() const { return m_set != kInvalidDeviceSet; }
    DeviceSet Get() const { return m_set; }

  private:
    WindowsPortCalls& m_platform;
    DeviceSet m_set;
};

class DetailBufferGuard {
  public:
    explicit DetailBufferGuard(WindowsPortCalls& platform)
        : m_platform(platform), m_buffer(platform.AllocInterfaceDetail()) {}
    ~DetailBufferGuard() {
        if (m_buffer != kNoDetailBuffer) m_platform.FreeInterfaceDetail(m_buffer);
    }
    DetailBufferGuard(const DetailBufferGuard&) = delete;
    DetailBufferGuard& operator=(const DetailBufferGuard&) = delete;

    DetailBuffer Get() const { return m_buffer; }

  private:
    WindowsPortCalls& m_platform;
    DetailBuffer m_buffer;
};

// Holds a key that opened successfully.
class RegKeyGuard {
  public:
    RegKeyGuard(WindowsPortCalls& platform, PortRegKey key) : m_platform(platform), m_key(key) {}
    ~RegKeyGuard() { m_platform.CloseRegKey(m_key); }
    RegKeyGuard(const RegKeyGuard&) = delete;
    RegKeyGuard& operator=(const RegKeyGuard&) = delete;

    PortRegKey Get() const { return m_key; }

  private:
    WindowsPortCalls& m_platform;
    PortRegKey m_key;
};

}  // namespace skylift
