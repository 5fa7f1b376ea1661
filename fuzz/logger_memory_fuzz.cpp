// The address memory's stored text, as any program could have left it in the
// settings store: read, and what reads is written back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tool/logger_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto memory = skylift::ParseLoggerMemory(text);
    if (!memory) return 0;
    if (memory->size() > skylift::kMaxRememberedLoggers) std::abort();
    const std::string written = skylift::FormatLoggerMemory(*memory);
    if (written.size() > skylift::kMaxLoggerMemoryText) std::abort();
    const auto again = skylift::ParseLoggerMemory(written);
    if (!again || skylift::FormatLoggerMemory(*again) != written) std::abort();
    for (const auto& entry : *memory) {
        if (skylift::EntriesWithSerial(*memory, entry.portSerial).empty() &&
            !entry.portSerial.empty())
            std::abort();
    }
    return 0;
}
