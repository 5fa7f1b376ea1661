// Any bytes from the logger during a whole download: the session ends, with a
// failure unless the bytes were exactly right, and never hangs or overruns.

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/boot_session.h"

namespace {

class FuzzLine : public skylift::SerialLine {
  public:
    FuzzLine(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Open(int) override { return true; }
    bool SupportsBaud(std::uint32_t) const override { return true; }
    bool SetBaud(std::uint32_t) override { return true; }
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
    skylift::LineStatus ReadExact(std::uint8_t* data, std::size_t count, std::uint32_t) override {
        if (m_size - m_at < count) {
            m_at = m_size;
            return skylift::LineStatus::kTimeout;
        }
        std::memcpy(data, m_data + m_at, count);
        m_at += count;
        return skylift::LineStatus::kOk;
    }
    void DiscardInput() override {}
    void Close() override {}

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

class NoClock : public skylift::Clock {
  public:
    void SleepMs(std::uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    FuzzLine line(data, size);
    NoClock clock;
    BootTimeouts timeouts;
    timeouts.handshakeTotal = 100;
    BootSession session(line, clock, timeouts);
    const std::vector<std::uint8_t> agent(300, 0x11), image(600, 0x22);
    AgentReport report;
    std::uint32_t baud = 0;
    if (session.EnterBootRom() == 0 && session.Handshake() == 0 &&
        session.LoadAgent(agent, nullptr, report) == 0 && session.SwitchToFastestSpeed(baud) == 0 &&
        session.SetMemoryBlock(0, 600) == 0) {
        session.WriteImage(image, nullptr);
    }
    return 0;
}
