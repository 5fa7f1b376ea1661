// The simulated logger's firmware side fed any bytes, in pieces of any size.

#include <span>
#include <string>

#include "nmea.h"
#include "nmea_side.h"

namespace {

class SilentLink : public skylift::sim::LoggerLink {
  public:
    bool Send(std::span<const std::uint8_t>) override { return true; }
    bool Restart(skylift::sim::LoggerMode, std::chrono::milliseconds) override { return true; }
    void LogReceived(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > skylift::sim::NmeaSide::kMaxLine + 1) __builtin_trap();
    }
    std::uint32_t LineSpeed() const override { return 38400; }
    void Note(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift::sim;
    SilentLink link;
    NmeaOptions options;
    options.splitReply = size > 0 && (data[0] & 1);
    options.noise = size > 0 && (data[0] & 2);
    NmeaSide side(options);
    SimTime now{};
    side.OnEnter(link, now);
    std::size_t at = 0;
    while (at < size) {
        const std::size_t piece = 1 + (data[at] % 64);
        const std::size_t n = std::min(piece, size - at);
        side.OnBytes(link, std::span(data + at, n), now);
        now += std::chrono::milliseconds(10);
        side.OnTick(link, now);
        at += n;
    }
    if (!NormalizedAddress(side.Address())) __builtin_trap();
    return 0;
}
