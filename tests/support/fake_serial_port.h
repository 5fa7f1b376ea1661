#pragma once
// An in-memory serial driver: named ports that exist or not, are busy or not,
// with scripted incoming bytes and a log of everything written and done.

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/serial_port_api.h"

namespace skylift::test {

class FakeSerialPortApi : public SerialPortApi {
  public:
    struct Port {
        bool busy = false;
        // Each entry is what one read finds queued (at most the read's count is taken;
        // the rest stays for the next read).
        std::deque<std::vector<std::uint8_t>> incoming;
        std::vector<std::uint8_t> written;
        std::uint32_t baud = 0;
        bool configured = false;
        bool refusesSpeed = false;  // ConfigureLine fails
        std::uint32_t inQueue = 0, outQueue = 0;
        bool nonWaiting = false;
    };

    // Makes a port of that name exist.
    Port& AddPort(const std::string& name) {
        std::lock_guard lock(m_mutex);
        return m_ports[name];
    }
    Port& PortNamed(const std::string& name) {
        std::lock_guard lock(m_mutex);
        return m_ports.at(name);
    }
    // Queues bytes that one later read will find.
    void QueueRead(const std::string& name, const std::string& bytes) {
        std::lock_guard lock(m_mutex);
        m_ports.at(name).incoming.emplace_back(bytes.begin(), bytes.end());
    }
    std::string Written(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        const auto& w = m_ports.at(name).written;
        return std::string(w.begin(), w.end());
    }
    // Names in the order they were opened (failed attempts included).
    std::vector<std::string> OpenAttempts() const {
        std::lock_guard lock(m_mutex);
        return m_openAttempts;
    }
    std::vector<std::string> Log() const {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    int OpenHandles() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_open.size());
    }

    PortHandle Open(const std::string& name) override {
        std::lock_guard lock(m_mutex);
        m_openAttempts.push_back(name);
        auto it = m_ports.find(name);
        if (it == m_ports.end() || it->second.busy) {
            m_log.push_back("open-failed " + name);
            return kInvalidPortHandle;
        }
        it->second.busy = true;
        const PortHandle handle = m_nextHandle++;
        m_open[handle] = name;
        m_log.push_back("open " + name);
        return handle;
    }
    bool ConfigureLine(PortHandle port, std::uint32_t baud) override {
        std::lock_guard lock(m_mutex);
        Port* p = Find(port);
        if (!p || p->refusesSpeed) return false;
        p->baud = baud;
        p->configured = true;
        return true;
    }
    bool SetupQueues(PortHandle port, std::uint32_t in, std::uint32_t out) override {
        std::lock_guard lock(m_mutex);
        Port* p = Find(port);
        if (!p) return false;
        p->inQueue = in;
        p->outQueue = out;
        return true;
    }
    bool SetNonWaitingTimeouts(PortHandle port) override {
        std::lock_guard lock(m_mutex);
        Port* p = Find(port);
        if (!p) return false;
        p->nonWaiting = true;
        return true;
    }
    bool Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
              std::uint32_t* got) override {
        std::lock_guard lock(m_mutex);
        *got = 0;
        Port* p = Find(port);
        if (!p) return false;
        if (p->incoming.empty()) return true;
        auto& chunk = p->incoming.front();
        const std::uint32_t n =
            std::min<std::uint32_t>(count, static_cast<std::uint32_t>(chunk.size()));
        std::copy(chunk.begin(), chunk.begin() + n, buffer);
        chunk.erase(chunk.begin(), chunk.begin() + n);
        if (chunk.empty()) p->incoming.pop_front();
        *got = n;
        return true;
    }
    bool Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t* written) override {
        std::lock_guard lock(m_mutex);
        *written = 0;
        Port* p = Find(port);
        if (!p) return false;
        p->written.insert(p->written.end(), buffer, buffer + count);
        m_log.push_back("write " + std::string(buffer, buffer + count));
        *written = count;
        return true;
    }
    bool Purge(PortHandle port) override {
        std::lock_guard lock(m_mutex);
        Port* p = Find(port);
        if (!p) return false;
        m_log.push_back("purge");
        return true;
    }
    bool Close(PortHandle port) override {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(port);
        if (it == m_open.end()) return false;
        m_ports[it->second].busy = false;
        m_log.push_back("close " + it->second);
        m_open.erase(it);
        return true;
    }

  private:
    Port* Find(PortHandle handle) {
        auto it = m_open.find(handle);
        return it == m_open.end() ? nullptr : &m_ports[it->second];
    }

    mutable std::mutex m_mutex;
    std::map<std::string, Port> m_ports;
    std::map<PortHandle, std::string> m_open;
    std::vector<std::string> m_openAttempts;
    std::vector<std::string> m_log;
    PortHandle m_nextHandle = 0x100;
};

}  // namespace skylift::test
