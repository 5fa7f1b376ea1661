#include "cli/trace_output.h"

#include <chrono>
#include <string_view>

#include "framework/trace.h"

namespace skylift::cli {

void InstallTraceOutput(std::FILE* err) {
    const auto start = std::chrono::steady_clock::now();
    SetTraceSink([err, start](std::string_view line) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(err, "[%9.3f] %.*s\n", seconds, static_cast<int>(line.size()), line.data());
        std::fflush(err);
    });
}

}  // namespace skylift::cli
