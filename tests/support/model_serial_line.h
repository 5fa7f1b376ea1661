#pragma once
// The engine's serial line in memory, wired to the boot ROM model. A byte
// crosses only when both ends run at the same speed (otherwise it arrives
// garbled), and a port the model has lost fails every read and write.

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "boot_rom_model.h"
#include "flash/serial_line.h"

namespace skylift::test {

struct ModelLineState {
    sim::BootRomModel model;
    int portNumber = 5;  // the only port that exists
    std::set<std::uint32_t> hostSpeeds = {38400, 115200, 230400, 460800, 921600};
    std::uint32_t hostBaud = 0;
    bool open = false;
    int opens = 0, closes = 0;
    std::vector<std::uint32_t> bauds;  // every speed the host set
    std::deque<sim::ModelByte> incoming;
    std::size_t writes = 0, reads = 0;

    explicit ModelLineState(sim::BootFaults faults = {}, sim::BootReport report = {})
        : model(std::move(faults), report) {}
    bool Lost() const { return model.CurrentMode() == sim::BootRomModel::Mode::kVanished; }
};

class ModelSerialLine : public SerialLine {
  public:
    explicit ModelSerialLine(ModelLineState& state) : m_s(state) {}
    ~ModelSerialLine() override {
        if (m_s.open) Close();
    }

    bool Open(int portNumber) override {
        if (m_s.open || portNumber != m_s.portNumber || m_s.Lost()) return false;
        m_s.open = true;
        ++m_s.opens;
        m_s.hostBaud = 38400;
        return true;
    }
    bool SupportsBaud(std::uint32_t baud) const override { return m_s.hostSpeeds.count(baud) > 0; }
    bool SetBaud(std::uint32_t baud) override {
        if (!m_s.open || !SupportsBaud(baud)) return false;
        m_s.hostBaud = baud;
        m_s.bauds.push_back(baud);
        return true;
    }
    bool Write(const std::uint8_t* data, std::size_t count) override {
        if (!m_s.open || m_s.Lost()) return false;
        ++m_s.writes;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t byte = data[i];
            if (m_s.model.Speed() != m_s.hostBaud) byte = Garble(byte);
            m_s.model.Receive(&byte, 1);
            for (const sim::ModelByte& b : m_s.model.TakeOutput()) m_s.incoming.push_back(b);
        }
        return !m_s.Lost();
    }
    LineStatus ReadExact(std::uint8_t* data, std::size_t count, std::uint32_t) override {
        if (!m_s.open || m_s.Lost()) return LineStatus::kLost;
        ++m_s.reads;
        if (m_s.incoming.size() < count) {
            m_s.incoming.clear();  // what came is gone with the timeout
            return LineStatus::kTimeout;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const sim::ModelByte b = m_s.incoming.front();
            m_s.incoming.pop_front();
            data[i] = b.speed == m_s.hostBaud ? b.value : Garble(b.value);
        }
        return LineStatus::kOk;
    }
    void DiscardInput() override { m_s.incoming.clear(); }
    void Close() override {
        m_s.open = false;
        ++m_s.closes;
    }

  private:
    static std::uint8_t Garble(std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0x3C); }
    ModelLineState& m_s;
};

inline SerialLineFactory ModelLineFactory(ModelLineState& state) {
    return [&state] { return std::make_unique<ModelSerialLine>(state); };
}

}  // namespace skylift::test
