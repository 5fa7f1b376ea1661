#include "flash/bind_flash_library.h"

#include <windows.h>

#include "engine/open_flash_engine.h"
#include "platform/win32/brom_library.h"

namespace skylift {

#ifndef _WIN64
namespace {

// "C:\..." or "\\server\...": a library is only ever loaded by such a path.
bool IsAbsolute(const std::string& path) {
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

}  // namespace
#endif

std::unique_ptr<FlashLibrary> BindFlashLibrary(const std::string& programDir, Clock& clock,
                                               SerialLineFactory lines, std::string* note) {
#ifndef _WIN64
    const std::string path = programDir + "\\brom.dll";
    const DWORD attributes =
        IsAbsolute(programDir) ? GetFileAttributesA(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::string error;
        std::unique_ptr<FlashLibrary> library = LoadBromLibrary(path, &error);
        if (note) *note = library ? "brom.dll: " + path : error;
        return library;
    }
#else
    (void)programDir;  // a 64-bit program cannot load the 32-bit brom.dll
#endif
    if (note) *note = "open flash engine";
    return std::make_unique<OpenFlashEngine>(std::move(lines), clock);
}

}  // namespace skylift
