#include "framework/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace skylift {

namespace {

std::mutex g_traceMutex;
TraceSink g_traceSink;
std::atomic<bool> g_traceOn{false};

}  // namespace

void SetTraceSink(TraceSink sink) {
    std::lock_guard lock(g_traceMutex);
    g_traceSink = std::move(sink);
    g_traceOn = static_cast<bool>(g_traceSink);
}

bool TraceEnabled() { return g_traceOn.load(std::memory_order_relaxed); }

void Trace(std::string_view line) {
    if (!TraceEnabled()) return;
    std::lock_guard lock(g_traceMutex);
    if (g_traceSink) g_traceSink(line);
}

void TraceFormat(const char* format, ...) {
    if (!TraceEnabled()) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Trace(line);
}

std::string EscapeBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

}  // namespace skylift
