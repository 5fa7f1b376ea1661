#pragma once
// The vendor's "brom.dll", bound by export ordinal as the flash library. Only a
// 32-bit program can load it.

#include <memory>
#include <string>

#include "flash/flash_library.h"

namespace skylift {

// Loads the library from its full path and binds the thirteen ordinals; nothing
// when it does not load or lacks an ordinal (error says which).
std::unique_ptr<FlashLibrary> LoadBromLibrary(const std::string& fullPath, std::string* error);

}  // namespace skylift
