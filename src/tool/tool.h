#pragma once
// CTool: the registry helpers of the Tool module. It keeps no state of its own;
// it holds only the settings store it works on and the tool's key path.

#include <string>
#include <utility>

#include "tool/registry_api.h"

namespace skylift {

class CTool {
  public:
    // keyPath: the tool's key under the root, string-table text 17.
    CTool(RegistryApi& registry, std::string keyPath)
        : m_registry(&registry), m_keyPath(std::move(keyPath)) {}
    virtual ~CTool() = default;

    // Reads the string value named by valuePath under the tool's key. 1 and text
    // set; or 0, text unchanged, the reason left as the thread's last error.
    int ReadRegString(RegKey root, const std::string& valuePath, std::string& text);

    // Writes text as a string value, creating keys as needed. 1, or 0 with the
    // reason as the thread's last error.
    int WriteRegString(RegKey root, const std::string& valuePath, const std::string& text);

  private:
    RegistryApi* m_registry;
    std::string m_keyPath;
};

// Splits valuePath at its last backslash: the key part is appended to keyPath,
// the rest becomes valueName.
void SplitValuePath(std::string& keyPath, const std::string& valuePath, std::string& valueName);

}  // namespace skylift
