// What a batch hands its updates about the address memory at its start, as any
// program could have left the file: read, and what reads is written back the
// same; the stored copy in it is always an address or none.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tool/logger_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto address = skylift::ParseStoredAddressText(text)) {
        if (text.size() != 17) std::abort();
    }
    const auto snapshot = skylift::ParseRememberedAtStart(text);
    if (!snapshot) return 0;
    if (!snapshot->storedCopy.empty() && !skylift::ParseStoredAddressText(snapshot->storedCopy))
        std::abort();
    const std::string written = skylift::FormatRememberedAtStart(*snapshot);
    if (written.size() > skylift::kMaxMemoryAtStartText) std::abort();
    const auto again = skylift::ParseRememberedAtStart(written);
    if (!again || skylift::FormatRememberedAtStart(*again) != written) std::abort();
    for (const auto& entry : snapshot->memory) {
        const skylift::PortIdentity port{entry.portSerial, std::string(), 0};
        const auto given = skylift::CertainRememberedAddress(snapshot->memory, port);
        if (given && skylift::EntryOf(snapshot->memory, *given)->portSerial != entry.portSerial)
            std::abort();
    }
    return 0;
}
