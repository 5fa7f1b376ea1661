// The Linux settings store's file: anything parses or is refused, and what
// parses is written back to the same data.

#include <string_view>

#include "platform/linux/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = skylift::ParseSettings(text);
    if (!parsed) return 0;
    const auto again = skylift::ParseSettings(skylift::FormatSettings(*parsed));
    if (!again || !(*again == *parsed)) __builtin_trap();
    return 0;
}
