// Test-only: binds brom.dll beside it by ordinal, the way the program binds the
// flash library, and calls all thirteen operations in the Windows API calling
// convention, with callbacks in the download records. Exit code 0 when every
// result and callback came back as the stand-in library promises.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using CreateFn = std::int32_t(__stdcall*)(std::uint32_t*);
using HandleValueFn = std::int32_t(__stdcall*)(std::uint32_t, std::uint32_t);
using HandlePathFn = std::int32_t(__stdcall*)(std::uint32_t, const char*);
using ImagePathFn = std::int32_t(__stdcall*)(std::uint32_t, std::uint32_t, const char*);
using ImageValueFn = std::int32_t(__stdcall*)(std::uint32_t, std::uint32_t, std::uint32_t);
using HandleFn = std::int32_t(__stdcall*)(std::uint32_t);
using RunFn = std::int32_t(__stdcall*)(std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint32_t*,
                                       std::uint8_t*);

int g_failures = 0;
std::vector<unsigned> g_percentages;
int g_inits = 0;

void Expect(bool condition, const char* what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what);
    if (!condition) ++g_failures;
}

std::int32_t __stdcall InitCallback(std::uint32_t) {
    ++g_inits;
    return 0;
}

std::int32_t __stdcall ProgressCallback(std::uint32_t percent, std::uint32_t, std::uint32_t,
                                        std::uint32_t) {
    g_percentages.push_back(percent & 0xFF);
    return 0;
}

void PutWord(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}

template <typename Fn>
Fn Bind(HMODULE library, int ordinal) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

int main() {
    HMODULE library = LoadLibraryA("brom.dll");
    Expect(library != nullptr, "brom.dll loads");
    if (!library) return 1;
    Expect(GetProcAddress(library, "FakeRunDownload") == nullptr,
           "no operation is exported by name");
    for (int ordinal : {10, 13, 14, 15, 20, 22, 25, 26, 29, 31, 33, 47, 50}) {
        if (!GetProcAddress(library, MAKEINTRESOURCEA(ordinal))) {
            std::printf("FAIL ordinal %d is missing\n", ordinal);
            ++g_failures;
        }
    }
    if (g_failures) return 1;

    std::uint32_t agent = 0;
    std::uint32_t download = 0;
    Expect(Bind<CreateFn>(library, 25)(&agent) == 0 && agent != 0, "25 creates the agent handle");
    Expect(Bind<CreateFn>(library, 13)(&download) == 0 && download != 0,
           "13 creates the download handle");
    Expect(Bind<HandleValueFn>(library, 29)(agent, 3072) == 0, "29 configures the agent");
    Expect(Bind<HandlePathFn>(library, 31)(agent, "C:\\p\\DA_MT3329_x.bin") == 0,
           "31 loads the agent");
    Expect(Bind<HandlePathFn>(library, 15)(download, "C:\\p\\scat.txt") == 0,
           "15 loads the scatter file");
    Expect(Bind<HandleValueFn>(library, 47)(download, 256) == 0, "47 configures the download");
    // The stand-in reads the image as the maker's library would: it must exist.
    char image[MAX_PATH] = {};
    GetTempPathA(MAX_PATH - 32, image);
    std::strcat(image, "Telvora_FW_Temp.bin");
    if (std::FILE* file = std::fopen(image, "wb")) {
        std::fputs("BODY", file);
        std::fclose(file);
    }
    Expect(Bind<ImagePathFn>(library, 20)(download, 0, image) == 0, "20 loads the image");
    Expect(Bind<ImageValueFn>(library, 50)(download, 0, 1) == 0, "50 configures the image");

    std::uint8_t port[16] = {};
    std::uint8_t agentArgs[348] = {};
    std::uint8_t imageArgs[444] = {};
    std::uint8_t outRecord[24] = {};
    std::uint32_t outWord = 0xFFFFFFFF;
    PutWord(port, 0, 7);
    PutWord(agentArgs, 16, agent);
    PutWord(agentArgs, 20, reinterpret_cast<std::uintptr_t>(&InitCallback));
    PutWord(agentArgs, 28, reinterpret_cast<std::uintptr_t>(&ProgressCallback));
    PutWord(imageArgs, 0, download);
    PutWord(imageArgs, 4, reinterpret_cast<std::uintptr_t>(&InitCallback));
    PutWord(imageArgs, 16, reinterpret_cast<std::uintptr_t>(&ProgressCallback));
    Expect(Bind<RunFn>(library, 10)(port, agentArgs, imageArgs, &outWord, outRecord) == 0,
           "10 runs the download");
    Expect(g_inits == 2, "both init callbacks ran");
    Expect(g_percentages == std::vector<unsigned>({0, 50, 100, 0, 45, 100}),
           "progress callbacks got the percentages in order");

    Expect(Bind<HandleFn>(library, 33)(agent) == 0, "33 unloads the agent");
    Expect(Bind<HandleValueFn>(library, 22)(download, 0) == 0, "22 unloads the image");
    Expect(DeleteFileA(image) != 0, "the image is let go once unloaded");
    Expect(Bind<CreateFn>(library, 26)(&agent) == 0 && agent == 0, "26 destroys the agent handle");
    Expect(Bind<CreateFn>(library, 14)(&download) == 0 && download == 0,
           "14 destroys the download handle");
    FreeLibrary(library);
    return g_failures ? 1 : 0;
}
