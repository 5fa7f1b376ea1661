// Test-only stand-in for the flash library: the thirteen operations, exported by
// ordinal only, in the Windows API calling convention. Every call is logged (file
// named by SKYLIFT_FAKE_BROM_LOG, one line each); the download calls the four
// callbacks of its records. SKYLIFT_FAKE_BROM_LOAD_RESULT and
// SKYLIFT_FAKE_BROM_DOWNLOAD_RESULT script the results (default 0);
// SKYLIFT_FAKE_BROM_STEP_MS holds each callback back that long, so a watcher of
// the program's window sees every text the callbacks set. The image is opened
// as a strict library would, reading only and sharing only reading, and kept
// open until it is unloaded.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using InitCallback = std::int32_t(__stdcall*)(std::uint32_t);
using ProgressCallback = std::int32_t(__stdcall*)(std::uint32_t, std::uint32_t, std::uint32_t,
                                                  std::uint32_t);

constexpr std::uint32_t kAgentHandle = 0xA6E0;
constexpr std::uint32_t kDownloadHandle = 0xD0D0;

HANDLE g_image = INVALID_HANDLE_VALUE;

void Log(const char* format, ...) {
    char path[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("SKYLIFT_FAKE_BROM_LOG", path, sizeof path)) return;
    std::FILE* file = std::fopen(path, "a");
    if (!file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

std::int32_t Scripted(const char* name) {
    char value[32] = {};
    if (!GetEnvironmentVariableA(name, value, sizeof value)) return 0;
    return static_cast<std::int32_t>(std::strtol(value, nullptr, 0));
}

std::uint32_t Word(const std::uint8_t* record, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

const char* Text(const char* text) { return text ? text : "(null)"; }

void Step() {
    const std::int32_t ms = Scripted("SKYLIFT_FAKE_BROM_STEP_MS");
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

}  // namespace

extern "C" {

std::int32_t __stdcall FakeCreateAgentHandle(std::uint32_t* agent) {
    Log("25 CreateAgentHandle was=%u", agent ? *agent : 0xFFFFFFFFu);
    if (agent) *agent = kAgentHandle;
    return 0;
}

std::int32_t __stdcall FakeCreateDownloadHandle(std::uint32_t* download) {
    Log("13 CreateDownloadHandle was=%u", download ? *download : 0xFFFFFFFFu);
    if (download) *download = kDownloadHandle;
    return 0;
}

std::int32_t __stdcall FakeConfigureAgent(std::uint32_t agent, std::uint32_t value) {
    Log("29 ConfigureAgent handle=%#x value=%u", agent, value);
    return 0;
}

std::int32_t __stdcall FakeLoadAgentFile(std::uint32_t agent, const char* path) {
    Log("31 LoadAgentFile handle=%#x path=%s", agent, Text(path));
    return Scripted("SKYLIFT_FAKE_BROM_LOAD_RESULT");
}

std::int32_t __stdcall FakeLoadScatterFile(std::uint32_t download, const char* path) {
    Log("15 LoadScatterFile handle=%#x path=%s", download, Text(path));
    return Scripted("SKYLIFT_FAKE_BROM_LOAD_RESULT");
}

std::int32_t __stdcall FakeConfigureDownload(std::uint32_t download, std::uint32_t value) {
    Log("47 ConfigureDownload handle=%#x value=%u", download, value);
    return 0;
}

std::int32_t __stdcall FakeLoadImageFile(std::uint32_t download, std::uint32_t index,
                                         const char* path) {
    if (g_image != INVALID_HANDLE_VALUE) CloseHandle(g_image);
    g_image = path ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)
                   : INVALID_HANDLE_VALUE;
    if (g_image == INVALID_HANDLE_VALUE) {
        Log("20 LoadImageFile handle=%#x index=%u path=%s open failed: error %lu", download, index,
            Text(path), GetLastError());
        return 1;
    }
    // Read whole, as the library takes the image in before the download.
    unsigned long total = 0;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(g_image, chunk, sizeof chunk, &got, nullptr) && got > 0) total += got;
    Log("20 LoadImageFile handle=%#x index=%u path=%s bytes=%lu", download, index, Text(path),
        total);
    return Scripted("SKYLIFT_FAKE_BROM_LOAD_RESULT");
}

std::int32_t __stdcall FakeConfigureImage(std::uint32_t download, std::uint32_t index,
                                          std::uint32_t value) {
    Log("50 ConfigureImage handle=%#x index=%u value=%u", download, index, value);
    return 0;
}

std::int32_t __stdcall FakeRunDownload(const std::uint8_t* port, const std::uint8_t* agent,
                                       const std::uint8_t* image, std::uint32_t* outWord,
                                       std::uint8_t* outRecord) {
    if (!port || !agent || !image) {
        Log("10 RunDownload with a missing record");
        return -1;
    }
    Log("10 RunDownload port=%u agent=%#x image=%#x out=%d,%d", Word(port, 0), Word(agent, 16),
        Word(image, 0), outWord != nullptr, outRecord != nullptr);
    const auto agentInit = reinterpret_cast<InitCallback>(Word(agent, 20));
    const auto agentProgress = reinterpret_cast<ProgressCallback>(Word(agent, 28));
    const auto imageInit = reinterpret_cast<InitCallback>(Word(image, 4));
    const auto imageProgress = reinterpret_cast<ProgressCallback>(Word(image, 16));
    // High bits above the percentage must be ignored by the callee.
    Step();
    if (agentInit) Log("callback agentInit -> %d", agentInit(0x5A5A5A5A));
    for (std::uint32_t percent : {0u, 50u, 100u}) {
        if (agentProgress) {
            Step();
            Log("callback agentProgress %u -> %d", percent,
                agentProgress(0xAB00 | percent, 1, 2, 3));
        }
    }
    Step();
    if (imageInit) Log("callback imageInit -> %d", imageInit(0));
    for (std::uint32_t percent : {0u, 45u, 100u}) {
        if (imageProgress) {
            Step();
            Log("callback imageProgress %u -> %d", percent,
                imageProgress(0xCD00 | percent, 4, 5, 6));
        }
    }
    Step();
    if (outWord) *outWord = 0;
    return Scripted("SKYLIFT_FAKE_BROM_DOWNLOAD_RESULT");
}

std::int32_t __stdcall FakeUnloadAgent(std::uint32_t agent) {
    Log("33 UnloadAgent handle=%#x", agent);
    return 0;
}

std::int32_t __stdcall FakeUnloadImage(std::uint32_t download, std::uint32_t index) {
    Log("22 UnloadImage handle=%#x index=%u", download, index);
    if (g_image != INVALID_HANDLE_VALUE) CloseHandle(g_image);
    g_image = INVALID_HANDLE_VALUE;
    return 0;
}

std::int32_t __stdcall FakeDestroyAgentHandle(std::uint32_t* agent) {
    Log("26 DestroyAgentHandle handle=%#x", agent ? *agent : 0xFFFFFFFFu);
    if (agent) *agent = 0;
    return 0;
}

std::int32_t __stdcall FakeDestroyDownloadHandle(std::uint32_t* download) {
    Log("14 DestroyDownloadHandle handle=%#x", download ? *download : 0xFFFFFFFFu);
    if (download) *download = 0;
    return 0;
}

}  // extern "C"
