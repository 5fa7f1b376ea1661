// What a batch's child writes on its status pipe, as any process could: split
// into bounded lines, each field checked, what is taken shown and written back
// the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/batch/status.h"
#include "cli/batch/table.h"

using namespace skylift::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte cuts the rest into pieces, as reads from a pipe come.
    const std::size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t count = size - 1;
    BatchLogger logger;
    logger.port = "COM21";
    LineSplitter lines(kMaxStatusLine, true);
    const auto onLine = [&logger](std::string_view line) {
        if (line.size() > kMaxStatusLine) std::abort();
        const auto field = ParseStatusLine(line);
        if (!field) return;
        if (field->kind == StatusKind::kPercent && (field->percent < 0 || field->percent > 100))
            std::abort();
        const std::string written = FormatStatusLine(*field);
        if (std::string_view(written).substr(0, written.size() - 1) != line) std::abort();
        logger.Apply(*field);
    };
    for (std::size_t at = 0; at < count; at += piece)
        lines.Add(bytes + at, count - at < piece ? count - at : piece, onLine);
    lines.Finish(onLine);
    if (FormatProgressLine(logger).size() > 4 * kMaxStatusLine) std::abort();
    if (FormatBatchTable({logger}).empty()) std::abort();
    return 0;
}
