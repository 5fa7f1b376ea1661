// The simulated logger's boot ROM side fed any bytes, in the pieces the line
// hands it (never more than it wants), with every fault it offers.

#include <span>
#include <string>

#include "rom_side.h"

namespace {

class CountingLink : public skylift::sim::LoggerLink {
  public:
    bool Send(std::span<const std::uint8_t> bytes) override {
        sent += bytes.size();
        return true;
    }
    bool SendAt(std::span<const std::uint8_t> bytes, std::uint32_t speed) override {
        if (speed == 0) __builtin_trap();
        return Send(bytes);
    }
    void Vanish() override { vanished = true; }
    bool Restart(skylift::sim::LoggerMode, std::chrono::milliseconds) override {
        restarted = true;
        return true;
    }
    void LogReceived(std::span<const std::uint8_t>) override {}
    std::uint32_t LineSpeed() const override { return 115200; }
    void Note(const std::string&) override {}

    std::size_t sent = 0;
    bool vanished = false;
    bool restarted = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift::sim;
    RomSideOptions options;
    if (size > 0) {
        options.faults.noHandshake = data[0] & 1;
        options.faults.unknownFlash = data[0] & 2;
        if (data[0] & 4) options.faults.nakPacket = data[0] >> 5;
        if (data[0] & 8) options.faults.vanishAtPacket = data[0] >> 4;
        if (data[0] & 16) options.faults.badChecksumPiece = 0;
    }
    options.report.flashSize = 64 * 1024;
    BootRomSide side(options);
    CountingLink link;
    SimTime now{};
    side.OnEnter(link, now);
    std::size_t at = size > 0 ? 1 : 0;
    while (at < size && !link.vanished && !link.restarted) {
        const std::size_t wants = side.Wants();
        if (wants == 0) __builtin_trap();
        const std::size_t n = std::min(wants, size - at);
        side.OnBytes(link, std::span(data + at, n), now);
        at += n;
    }
    if (side.Model().Flash().size() != 64 * 1024) __builtin_trap();
    return 0;
}
