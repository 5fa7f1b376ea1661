#pragma once
// The settings store on Windows: the registry itself.

#include "tool/registry_api.h"

namespace skylift {

class Win32Registry final : public RegistryApi {
  public:
    long OpenKey(RegKey root, const std::string& path, RegKey* key) override;
    long QueryValue(RegKey key, const std::string& name, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override;
    long CreateKey(RegKey root, const std::string& path, RegKey* key) override;
    long SetValue(RegKey key, const std::string& name, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override;
    long CloseKey(RegKey key) override;
    bool HoldForChange(const std::function<bool()>& change) override;
    void SetLastError(std::uint32_t code) override;
    std::uint32_t GetLastError() const override;
};

}  // namespace skylift
