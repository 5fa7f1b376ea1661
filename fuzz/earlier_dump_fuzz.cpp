// An earlier dump file as the incremental read takes it: any bytes, any length,
// against a write address taken from the input too. What
// it plans to keep and compare must lie within the dump and the read.

#include <cstdint>
#include <cstring>
#include <vector>

#include "device/track_log_earlier_dump.h"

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
        if (first >= last || last > plan.keep) __builtin_trap();
    return 0;
}
