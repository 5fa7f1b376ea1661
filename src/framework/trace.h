#pragma once
// A trace of every sentence and protocol step, for the command line's -v. Off
// (and nearly free) unless a sink is installed.

#include <functional>
#include <string>
#include <string_view>

namespace skylift {

using TraceSink = std::function<void(std::string_view line)>;

// Installs the sink (nothing: tracing off). Call before any worker starts.
void SetTraceSink(TraceSink sink);
bool TraceEnabled();
void Trace(std::string_view line);

// A line formatted as by printf (cut at 255 characters); nothing is formatted
// while tracing is off.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void TraceFormat(const char* format, ...);

// Bytes as text with control and non-ASCII bytes escaped (\r, \n, \xNN).
std::string EscapeBytes(const void* data, std::size_t size);

}  // namespace skylift
