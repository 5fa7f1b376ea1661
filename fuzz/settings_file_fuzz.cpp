// The Linux settings store's file, in either form: anything parses or is
// refused, and what parses is written back as a file that reads to the same
// data without a single line left out.

#include <string_view>

#include "platform/linux/settings_file.h"
#include "platform/linux/settings_logger_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)skylift::ParseLoggerLine(text);
    const auto parsed = skylift::ParseSettings(text);
    if (!parsed) return 0;
    const std::string written = skylift::FormatSettings(parsed->data);
    if (written.size() > skylift::kMaxSettingsFileSize) return 0;
    const auto again = skylift::ParseSettings(written);
    if (!again || !again->problems.empty() || !(again->data == parsed->data)) __builtin_trap();
    return 0;
}
