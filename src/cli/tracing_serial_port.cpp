#include "cli/tracing_serial_port.h"

#include "framework/trace.h"

namespace skylift::cli {

std::string TracingSerialPort::NameOf(PortHandle port) {
    std::lock_guard lock(m_mutex);
    auto it = m_names.find(port);
    return it == m_names.end() ? std::string("?") : it->second;
}

PortHandle TracingSerialPort::Open(const std::string& name) {
    const PortHandle port = m_inner.Open(name);
    if (port == kInvalidPortHandle) {
        Trace("port " + name + ": cannot be opened");
    } else {
        {
            std::lock_guard lock(m_mutex);
            m_names[port] = name;
        }
        Trace("port " + name + ": opened");
    }
    return port;
}

bool TracingSerialPort::ConfigureLine(PortHandle port, std::uint32_t baud) {
    const bool ok = m_inner.ConfigureLine(port, baud);
    Trace("port " + NameOf(port) + ": " + std::to_string(baud) + " 8N1" +
          (ok ? "" : " refused (" + m_inner.DescribeLastFailure() + ")"));
    return ok;
}

bool TracingSerialPort::SetupQueues(PortHandle port, std::uint32_t inQueue,
                                    std::uint32_t outQueue) {
    return m_inner.SetupQueues(port, inQueue, outQueue);
}

bool TracingSerialPort::SetNonWaitingTimeouts(PortHandle port) {
    return m_inner.SetNonWaitingTimeouts(port);
}

bool TracingSerialPort::Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
                             std::uint32_t* got) {
    const bool ok = m_inner.Read(port, buffer, count, got);
    if (ok && *got > 0) Trace("port " + NameOf(port) + " <- " + EscapeBytes(buffer, *got));
    if (!ok)
        Trace("port " + NameOf(port) + ": read failed (" + m_inner.DescribeLastFailure() + ")");
    return ok;
}

bool TracingSerialPort::Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
                              std::uint32_t* written) {
    const bool ok = m_inner.Write(port, buffer, count, written);
    Trace("port " + NameOf(port) + " -> " + EscapeBytes(buffer, count) +
          (ok ? "" : " (failed: " + m_inner.DescribeLastFailure() + ")"));
    return ok;
}

bool TracingSerialPort::Purge(PortHandle port) { return m_inner.Purge(port); }

std::string TracingSerialPort::DescribeLastFailure() { return m_inner.DescribeLastFailure(); }

bool TracingSerialPort::Close(PortHandle port) {
    const std::string name = NameOf(port);
    const bool ok = m_inner.Close(port);
    Trace("port " + name + ": closed");
    std::lock_guard lock(m_mutex);
    m_names.erase(port);
    return ok;
}

}  // namespace skylift::cli
