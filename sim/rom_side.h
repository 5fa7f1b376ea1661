#pragma once
// The logger's boot ROM and download agent on the simulated line: the boot ROM
// model behind the side interface. The firmware side restarts the logger into
// it; the agent's restart command brings the firmware back. The flash memory
// is saved to a file when a write ends, when the port vanishes and on exit.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "boot_rom_model.h"
#include "logger_side.h"

namespace skylift::sim {

struct RomSideOptions {
    BootFaults faults;
    BootReport report;
    std::string flashFile;                         // empty: not saved
    std::chrono::milliseconds firmwareStart{500};  // silence after the agent's restart
    std::function<void()> onImageWritten;          // a download has ended
};

class BootRomSide final : public LoggerSide {
  public:
    explicit BootRomSide(RomSideOptions options);

    void OnEnter(LoggerLink& link, SimTime now) override;
    void OnBytes(LoggerLink& link, std::span<const std::uint8_t> bytes, SimTime now) override;
    void OnTick(LoggerLink&, SimTime) override {}
    std::optional<SimTime> NextDeadline() const override { return std::nullopt; }
    std::uint32_t Speed() const override { return m_model.Speed(); }
    std::size_t Wants() const override;

    const BootRomModel& Model() const { return m_model; }
    // Writes the flash memory to the flash file (if any); false with error set.
    bool SaveFlash(std::string& error) const;

  private:
    void Save(LoggerLink& link) const;

    RomSideOptions m_options;
    BootRomModel m_model;
    int m_writesSaved = 0;
};

// Replaces path with bytes in one step (a reader sees the old or the new file).
bool WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t size,
                         std::string& error);

}  // namespace skylift::sim
