/*
 * Reads and writes string values below the tool's key. Both methods copy the base key path, let
 * SplitValuePath extend it and part off the value name, then open the key, do one transfer and
 * close it. A failing store call leaves its code as the thread's last error and returns 0.
 */
#include "tool/tool.h"

#include <algorithm>
#include <cstring>

namespace skylift {

namespace {
constexpr std::uint32_t kValueBufferSize = 256;
}  // namespace

void SplitValuePath(std::string& keyPath, const std::string& valuePath, std::string& valueName) {
    const std::size_t cut = valuePath.rfind('\\');
    if (cut == std::string::npos) {
        valueName = valuePath;
        return;
    }
    // Adds the separator only where it is needed: key "A" or "A\" with the path "B\C" gives the
    // key "A\B" and the name "C". A path without a backslash leaves the key as it was.
    if (!keyPath.empty() && keyPath.back() != '\\') keyPath += '\\';
    keyPath.append(valuePath, 0, cut);
    valueName = valuePath.substr(cut + 1);
}

int CTool::ReadRegString(RegKey root, const std::string& valuePath, std::string& text) {
    std::string keyPath = m_keyPath;
    std::string valueName;
    SplitValuePath(keyPath, valuePath, valueName);

    RegKey key = 0;
    long error = m_registry->OpenKey(root, keyPath, &key);
    if (error != kErrorSuccess) {
        m_registry->SetLastError(static_cast<std::uint32_t>(error));
        return 0;
    }
    std::uint8_t data[kValueBufferSize] = {};
    std::uint32_t size = kValueBufferSize;
    std::uint32_t type = 0;
    error = m_registry->QueryValue(key, valueName, &type, data, &size);
    // Closed before the result is looked at, so the failing paths release the key too.
    m_registry->CloseKey(key);
    if (error != kErrorSuccess) {
        m_registry->SetLastError(static_cast<std::uint32_t>(error));
        return 0;
    }
    // The query itself succeeded here, so there is no store error to pass on and one is set by
    // hand.
    if (type != kRegSz) {
        m_registry->SetLastError(static_cast<std::uint32_t>(kErrorInvalidData));
        return 0;
    }
    if (size > kValueBufferSize) size = kValueBufferSize;
    // The text ends at the first zero byte, or at size when the value was stored without a
    // terminator.
    const std::uint8_t* end = std::find(data, data + size, std::uint8_t{0});
    text.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(end - data));
    return 1;
}

int CTool::WriteRegString(RegKey root, const std::string& valuePath, const std::string& text) {
    std::string keyPath = m_keyPath;
    std::string valueName;
    SplitValuePath(keyPath, valuePath, valueName);

    RegKey key = 0;
    long error = m_registry->CreateKey(root, keyPath, &key);
    if (error != kErrorSuccess) {
        m_registry->SetLastError(static_cast<std::uint32_t>(error));
        return 0;
    }
    // Up to the first terminator, and the terminator itself is stored too.
    const auto length = static_cast<std::uint32_t>(std::strlen(text.c_str()) + 1);
    error = m_registry->SetValue(key, valueName, kRegSz,
                                 reinterpret_cast<const std::uint8_t*>(text.c_str()), length);
    m_registry->CloseKey(key);
    if (error != kErrorSuccess) {
        m_registry->SetLastError(static_cast<std::uint32_t>(error));
        return 0;
    }
    return 1;
}

}  // namespace skylift
