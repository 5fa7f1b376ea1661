#include "rom_side.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace skylift::sim {

namespace {
constexpr char kEnterBoot[] = "$PMTK180*3B\r\n";
}  // namespace

BootRomSide::BootRomSide(RomSideOptions options)
    : m_options(std::move(options)), m_model(m_options.faults, m_options.report) {}

void BootRomSide::OnEnter(LoggerLink& link, SimTime) {
    // The firmware side heard the sentence; the model takes it as its own door.
    m_model.Receive(reinterpret_cast<const std::uint8_t*>(kEnterBoot), sizeof kEnterBoot - 1);
    m_model.TakeOutput();
    link.Note("boot ROM listening at " + std::to_string(m_model.Speed()) + " bit/s");
}

std::size_t BootRomSide::Wants() const {
    // Idle, the next byte is a command: one at a time, so each answer is on time.
    return std::max<std::size_t>(1, m_model.Expecting());
}

void BootRomSide::OnBytes(LoggerLink& link, std::span<const std::uint8_t> bytes, SimTime) {
    const std::uint32_t speedBefore = m_model.Speed();
    m_model.Receive(bytes.data(), bytes.size());
    const std::vector<ModelByte> out = m_model.TakeOutput();
    // Bytes leave in runs of one speed: a speed change splits the answer.
    std::vector<std::uint8_t> run;
    std::uint32_t runSpeed = 0;
    for (const ModelByte& b : out) {
        if (!run.empty() && b.speed != runSpeed) {
            link.SendAt(run, runSpeed);
            run.clear();
        }
        runSpeed = b.speed;
        run.push_back(b.value);
    }
    if (!run.empty()) link.SendAt(run, runSpeed);
    if (m_model.Speed() != speedBefore)
        link.Note("line speed now " + std::to_string(m_model.Speed()) + " bit/s");

    if (m_model.WritesCompleted() != m_writesSaved) {
        m_writesSaved = m_model.WritesCompleted();
        link.Note("image written: " + std::to_string(m_model.PacketsAccepted()) +
                  " packets accepted in all");
        Save(link);
        if (m_options.onImageWritten) m_options.onImageWritten();
    }
    switch (m_model.CurrentMode()) {
        case BootRomModel::Mode::kVanished:
            Save(link);
            link.Vanish();
            return;
        case BootRomModel::Mode::kFirmware:
            link.Note("agent restarts the logger into its firmware");
            Save(link);
            link.Restart(LoggerMode::Firmware, m_options.firmwareStart);
            return;
        default:
            return;
    }
}

void BootRomSide::Save(LoggerLink& link) const {
    std::string error;
    if (!SaveFlash(error)) link.Note("flash file not written: " + error);
}

bool BootRomSide::SaveFlash(std::string& error) const {
    if (m_options.flashFile.empty()) return true;
    const auto& flash = m_model.Flash();
    return WriteFileAtomically(m_options.flashFile, flash.data(), flash.size(), error);
}

bool WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t size,
                         std::string& error) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = temporary + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace skylift::sim
