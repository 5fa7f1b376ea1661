// An earlier dump file as the incremental read takes it: any bytes, any length,
// against a write address taken from the input too. What it plans to keep,
// compare and read again must lie within the dump and the read, each span and
// sector within one sector; and a dump always holds itself.

#include <cstdint>
#include <cstring>
#include <vector>

#include "device/track_log_earlier_dump.h"
#include "device/track_log_sector_proof.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    if (size < 9) return 0;
    std::uint32_t writeAddress = 0;
    std::uint32_t length = 0;
    std::memcpy(&writeAddress, data, 4);
    std::memcpy(&length, data + 4, 4);
    writeAddress &= 0x7FFFF;
    length &= 0x7FFFF;
    const bool wrapped = (data[8] & 1) != 0;
    const std::uint32_t end = (writeAddress + 1) & ~1u;
    // The rest of the input, repeated to the length, so that dumps of several
    // sectors (and their headers' markers) are reached.
    std::vector<std::uint8_t> earlier(length);
    const std::size_t period = size - 9;
    for (std::uint32_t i = 0; i < length && period > 0; ++i) earlier[i] = data[9 + i % period];
    const EarlierDumpPlan plan = PlanEarlierDumpUse(earlier, writeAddress, wrapped, end);
    if (plan.keep > earlier.size() || plan.keep > end) __builtin_trap();
    for (const auto& [first, last] : plan.checks)
        if (first >= last || last > plan.keep || first / 0x10000 != (last - 1) / 0x10000)
            __builtin_trap();
    for (const std::uint32_t sector : plan.readAgain)
        if (sector % 0x10000 != 0 || sector + 0x10000 > plan.keep) __builtin_trap();
    for (std::uint32_t sector = 0; sector + 0x10000 <= earlier.size(); sector += 0x10000) {
        const SectorProof proof = ProveSector(earlier, sector);
        if (proof.checks == proof.readBack.empty()) __builtin_trap();
        for (const auto& [first, last] : proof.readBack)
            if (first < sector || first >= last || last > sector + 0x10000) __builtin_trap();
    }
    if (!DumpHoldsEarlier(earlier, earlier)) __builtin_trap();
    return 0;
}
