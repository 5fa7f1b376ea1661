// Any bytes as a scatter file: a bounded answer, never a crash.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/scatter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    const ScatterParse parsed =
        ParseScatterFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.file) {
        if (parsed.file->regions.empty() || parsed.file->regions.size() > kMaxScatterRegions)
            std::abort();
        for (const ScatterRegion& r : parsed.file->regions) {
            if (r.name.empty() || r.name.size() > kMaxRegionName) std::abort();
            if (r.maxLength &&
                (*r.maxLength == 0 || std::uint64_t{r.start} + *r.maxLength > 0x100000000ull))
                std::abort();
        }
    } else if (parsed.error == ScatterError::kNone) {
        std::abort();
    }
    return 0;
}
